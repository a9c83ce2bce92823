#include "call/status_line.h"

#include <cmath>
#include <string>

#include "call/colour_codes.h"
#include "call/display.h"
#include "common/clock.h"
#include "common/door_state.h"
#include "common/local_screen.h"
#include "platform/pc/machine.h"
#include "screen/windows.h"

namespace {

constexpr int STATUS_WINDOW = 2;
constexpr int CALLER_WINDOW = 1;
constexpr uint16_t HIDDEN_CURSOR = 0x2000;  // start line with bit 5 set: no cursor
constexpr uint16_t STANDARD_CURSOR = 0x0607;
constexpr int LAST_STATUS_COLUMN = 79;

// A number as the door turns numbers into text: a blank before a number that
// is not negative.
std::string numberText(long value) {
  std::string text = std::to_string(value);
  return value >= 0 ? " " + text : text;
}

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

uint16_t cursorShape() {
  pc::Registers r;
  r.ax = 0x0300;
  pc::machine().callInterrupt(0x10, r);
  return r.cx;
}

void setCursorShape(uint16_t shape) {
  pc::Registers r;
  r.ax = 0x0100;
  r.cx = shape;
  pc::machine().callInterrupt(0x10, r);
}

// Prints into the status window, cut so that nothing reaches column 80: a
// character there would wrap the row, and on row 25 scroll both rows away.
// Each byte takes one cell: the caller's name comes from the drop file, and a
// control character or ESC in it would otherwise move the cursor or start an
// escape sequence and scatter the rest of the rows.
void statusPrint(const std::string& text) {
  int row = 0, column = 0;
  (void)getWindowCursor(door.currentWindow, row, column);
  const int room = LAST_STATUS_COLUMN + 1 - column;
  if (room <= 0) return;
  (void)windowPrintCells(door.currentWindow, std::string_view(text).substr(0, static_cast<size_t>(room)));
}

}  // namespace

void drawStatusLine() {
  // Where the cursor was, to put it back at the end.
  int savedRow = 1, savedColumn = 1;
  (void)getWindowCursor(door.currentWindow, savedRow, savedColumn);
  // The shape is put back as found, unless it was hidden already.
  uint16_t shape = cursorShape();
  if (shape & HIDDEN_CURSOR) shape = STANDARD_CURSOR;
  setCursorShape(HIDDEN_CURSOR);
  door.currentWindow = STATUS_WINDOW;

  // The speed, or "Local"; a one-digit node number is padded to two.
  std::string speed = door.baudRate == 1 ? std::string("Local") : trimmed(std::to_string(door.baudRate));
  std::string node = trimmed(std::to_string(door.nodeNumber));
  if (node.size() == 1) node += " ";

  // Row 24 opens with the node number, highlighted, when files are shared.
  moveCursor(24, 1);
  if (door.sharingMode == 1) {
    setLocalColour(14, 4);
    statusPrint(node);
  } else {
    setLocalColour(0, 7);
    statusPrint("  ");
  }
  // The speed and the caller's name.
  setLocalColour(0, 7);
  statusPrint(" (" + speed + ") " + door.fullName);
  // The sysop's toggles: printer, page bell, caller alarm.
  padToColumn(40);
  std::string flags = "(";
  if (door.printerFlag == -1) flags += "P";
  if (door.pageBell == -1) flags += "B";
  if (door.callerAlarm == -1) flags += "A";
  statusPrint(flags + ")");
  // The caller's graphics mode.
  padToColumn(46);
  std::string mode = door.ansiGraphics == 2 ? "AVT" : door.ansiGraphics == 1 ? "GR" : door.ansiGraphics == 0 ? "NGR" : "";
  statusPrint("(" + mode + ")");
  padToColumn(62);
  statusPrint("Timeleft : " + numberText(door.minutesLeft));
  padToColumn(80);

  // Row 25: the board software, then the door's name and version roughly
  // centred in the 48 columns after it.
  moveCursor(25, 1);
  setLocalColour(1, 7);
  statusPrint(" Lintelworks 4.0");
  setLocalColour(0, 7);
  std::string title = door.doorName + " " + door.doorVersion;
  long blanks = (48 - static_cast<long>(title.size())) / 2;
  if (blanks > 0) statusPrint(std::string(static_cast<size_t>(blanks), ' '));
  statusPrint(title);
  // When the caller entered the door.
  padToColumn(68);
  statusPrint(door.timeEnteredDoor);
  // Blinking X or N: the sysop asked to leave to DOS or to be on next.
  setLocalColour(23, 0);
  std::string letters;
  if (door.exitToDosFlag == -1) letters += "X";
  if (door.sysopNextFlag == -1) letters += "N";
  statusPrint(letters);
  // The clock, after a blank when no letter is shown.
  setLocalColour(0, 7);
  if (door.exitToDosFlag == 0 && door.sysopNextFlag == 0) statusPrint(" ");
  statusPrint(hourMinuteNow());
  padToColumn(80);

  // Cursor shape, window and position as they were.
  setCursorShape(shape);
  door.currentWindow = CALLER_WINDOW;
  moveCursor(savedRow, savedColumn);
}

void moveCursor(int row, int column) {
  (void)setWindowCursor(door.currentWindow, row, column);
}

void padToColumn(int column) {
  int row = 0, current = 0;
  (void)getWindowCursor(door.currentWindow, row, current);
  int n = column - current;
  if (n < 0) n = 0;
  if (n > 0) localPrint(std::string(static_cast<size_t>(n), ' '), 0);
}

void clearCallerScreen() {
  door.currentWindow = CALLER_WINDOW;
  // The caller's colour is already this one; the selection sets the
  // attribute the caller area is cleared in.
  std::string sequence;
  selectColour(sequence, door.currentForeground, door.currentBackground);
  (void)clearWindow(CALLER_WINDOW);
  // A form feed clears the caller's own screen; a local call has none.
  if (door.baudRate != 1) sendToCaller("\x0C");
  drawStatusLine();
}
