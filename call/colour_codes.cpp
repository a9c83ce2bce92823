#include "call/colour_codes.h"

#include "call/display.h"
#include "call/macros.h"
#include "call/status_line.h"
#include "common/door_state.h"
#include "common/local_screen.h"

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// A background of 8-15: the bright forms, which the caller gets as blink.
bool isBrightBackground(int background) { return background >= 8 && background <= 15; }

void showNothing(std::string_view) {}
void showText(std::string_view text) { localPrint(text, 0); }
void showGlyphs(std::string_view text) { localPrintGlyphs(text); }

// A run of plain characters goes to the caller, and to the local window
// unless the text is meant for the caller only; typed text shows there as
// glyphs.
void outputPlain(std::string_view run) {
  void (*show)(std::string_view) = door.suppressLocalEcho != 0 ? showNothing
                                   : door.typedTextShown == 1  ? showGlyphs
                                                               : showText;
  sendToCallerShown(run, show);
}

}  // namespace

void outputMarkup(std::string_view original) {
  // The text may be a door-state field that a macro's action rewrites while
  // the walk goes on (@FIRST@, @MORE@, @WAIT@): walk a copy, taken before
  // anything else runs. A text without an "@" runs no macro, and is walked
  // where it is (a long board name is not held twice).
  std::string copy;
  std::string_view text = original;
  if (original.find('@') != std::string_view::npos) {
    copy.assign(original);
    text = copy;
  }
  drawStatusLine();
  const size_t n = text.size();
  // Positions are 0-based here; each branch leaves i on the last character
  // it consumed.
  for (size_t i = 0; i < n; ++i) {
    if (text[i] != '@') {
      // Everything up to the next "@" is plain text, handed on as one run.
      const size_t at = text.find('@', i);
      const size_t end = at == std::string_view::npos ? n : at;
      outputPlain(text.substr(i, end - i));
      i = end - 1;
      continue;
    }
    char next = i + 1 < n ? text[i + 1] : '\0';
    if (next == 'X') {
      char third = i + 2 < n ? text[i + 2] : '\0';
      if (third == 'b' || third == 'i' || third == 'n') {
        sendToCaller("");
        if (third == 'b') setLocalColour(door.currentForeground + 16, door.currentBackground);
        else if (third == 'i') setLocalColour(door.currentBackground, door.currentForeground);
        else setLocalColour(door.currentForeground, door.currentBackground);
        i += 2;
        continue;
      }
      int background = i + 2 < n ? hexDigit(text[i + 2]) : 0;
      int foreground = i + 3 < n ? hexDigit(text[i + 3]) : 0;
      std::string sequence;
      selectColour(sequence, foreground, background);
      sendToCaller(sequence);
      i = std::min(i + 3, n - 1);
      continue;
    }
    if (next == '@') {
      ++i;
      continue;
    }
    size_t j = text.find('@', i + 1);
    if (j == std::string_view::npos) {
      // A lone "@": it and the character after it are dropped.
      ++i;
      continue;
    }
    std::string expansion = expandMacro(text.substr(i, j - i + 1));
    sendToCaller(expansion);
    localPrint(expansion, 0);
    i = j;
  }
}

void selectColour(std::string& sequence, int foreground, int background) {
  if (foreground == KEEP_COLOUR) return;
  sequence = ansiColourSequence(foreground, background);
  // Only a reset turns the blink of a bright background off again, and a
  // bold colour's sequence starts with none: it gets one in front.
  if (isBrightBackground(door.currentBackground) && !isBrightBackground(background) && foreground > 7)
    sequence.insert(2, "0;");
  setLocalColour(foreground, background);
  if (door.ansiGraphics == 0) sequence.clear();
  door.currentForeground = foreground;
  door.currentBackground = background;
}

std::string ansiColourSequence(int foreground, int background) {
  int bold = 0;
  if (foreground > 7) {
    foreground -= 8;
    bold = 1;
  }
  // The ANSI set has no bright backgrounds: terminals of the ANSI.SYS kind
  // take the dark one with blink, which those with iCE colour show as the
  // bright background.
  const bool blink = isBrightBackground(background);
  if (blink) background -= 8;
  int f = pcToAnsiColour(foreground);
  int b = pcToAnsiColour(background) + 10;
  return "\x1b[" + std::to_string(bold) + (blink ? ";5" : "") + ";" + std::to_string(f) + ";" + std::to_string(b) +
         "m";
}

int pcToAnsiColour(int colour) {
  static constexpr int ANSI[8] = {30, 34, 32, 36, 31, 35, 33, 37};
  if (colour >= 0 && colour <= 7) return ANSI[colour];
  return colour;
}
