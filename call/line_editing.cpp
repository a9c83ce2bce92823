/*
 * Keeps door.inputResult, the local window and the caller's screen in step while a line is typed
 * or erased. Columns come from the local window's cursor, which stands for both screens. Chat
 * wrapping combines the steps: it erases the last word, breaks the line and shows the word again.
 */
#include "call/line_editing.h"

#include <string>

#include "call/display.h"
#include "common/clock.h"
#include "common/door_state.h"
#include "common/event_log.h"
#include "common/local_screen.h"
#include "screen/windows.h"

namespace {

constexpr std::string_view ERASE = "\b \b";

int cursorColumn() {
  int row = 1, column = 1;
  (void)getWindowCursor(door.currentWindow, row, column);
  return column;
}

}  // namespace

void echoKey(std::string_view key) {
  localPrintGlyphs(key);
  sendToCaller(key);
}

void showTypedText(std::string_view text, int colour) {
  // A prompt the text's markup opens shows its own typed text the same way
  // and gives this one back its setting.
  const int32_t outer = door.typedTextShown;
  door.typedTextShown = 1;
  displayText(text, 0, 0, colour);
  door.typedTextShown = outer;
}

void backspaceInput() {
  // With nothing typed, erasing would eat into the prompt.
  if (door.inputResult.empty()) return;
  door.inputResult.pop_back();
  localPrint(ERASE, 0);
  sendToCaller(ERASE);
}

void wrapChatLine() {
  size_t blank = door.inputResult.rfind(' ');
  if (blank != std::string::npos) {
    // The blank's 1-based column, given a line that begins in column 1: for "hello wor" it is 6,
    // and with the cursor in column 10 four erasures remove " wor".
    const int position = static_cast<int>(blank) + 1;
    eraseBack(position);
    emitNewLines(1);
    door.inputResult = door.inputResult.substr(blank + 1);
    showTypedText(door.inputResult, KEEP_COLOUR);
  } else {
    door.inputResult.clear();
    emitNewLines(1);
  }
}

void eraseBack(int startPosition) {
  const int column = cursorColumn();
  for (int position = startPosition; position <= column - 1; ++position) {
    localPrint(ERASE, 0);
    sendToCaller(ERASE);
  }
}

void creditChatTime(int startSecond) {
  int now = secondOfDayNow();
  // A chat across midnight: from 86390 to 50 counts as 60 seconds, one minute.
  if (startSecond > now) now += 86'400;
  const int minutes = (now - startSecond) / 60;
  door.timeUpMinute += minutes;
  door.chatMinutes += minutes;
  logEvent("chat", {{"minutes", std::to_string((now - startSecond) / 60)}, {"credited", std::to_string(minutes)}});
}
