/*
 * Prints into whichever window door.currentWindow names at the time of the call. The window
 * functions' results are discarded, so a caller never learns that a print or colour change failed.
 */
#include "common/local_screen.h"

#include <cmath>
#include <string>

#include "common/door_state.h"
#include "platform/pc/whole_numbers.h"
#include "screen/windows.h"

void localPrint(std::string_view text, int newLine) {
  if (newLine == 1) {
    std::string line(text);
    line += "\r\n";
    (void)windowPrint(door.currentWindow, line);
  } else {
    (void)windowPrint(door.currentWindow, text);
  }
}

void localPrintGlyphs(std::string_view text) { (void)windowPrintCells(door.currentWindow, text); }

void setLocalColour(double foreground, double background) {
  // Both colours are rounded, not truncated, before they are combined.
  int attribute = makeAttribute(static_cast<int>(pc::roundedWhole(foreground)), static_cast<int>(pc::roundedWhole(background)));
  (void)setWindowAttribute(door.currentWindow, attribute);
}
