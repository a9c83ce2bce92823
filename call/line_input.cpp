#include "call/line_input.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "call/closing.h"
#include "call/colour_codes.h"
#include "call/display.h"
#include "call/hot_keys.h"
#include "call/line_editing.h"
#include "call/status_line.h"
#include "call/supervision.h"
#include "common/clock.h"
#include "common/door_host.h"
#include "common/door_state.h"
#include "common/event_log.h"
#include "platform/pc/machine.h"
#include "platform/pc/scan_codes.h"
#include "screen/windows.h"

namespace {

constexpr char ENTER = 13;
constexpr char BACKSPACE = 8;
constexpr char ESCAPE = 27;
constexpr int CHAT_WRAP_COLUMN = 79;
constexpr int SYSOP_CHAT_COLOUR = 10;
constexpr int CHAT_NOTICE_COLOUR = 15;

// What one invocation keeps: the inactivity start, what the status line was
// last drawn for, and the input put aside while the sysop chats.
struct LineInput {
  LineInput(std::string_view text, int& length, int promptColour)
      : prompt(text), maximumLength(length), colour(promptColour) {}
  std::string_view prompt;
  int& maximumLength;
  int colour;
  int keyboardRestart = 0;
  int lastClockMinute = -1;  // of the day; the status line shows it as hh:mm
  int lastMinutesLeft = 0;
  bool fromCaller = false;
  std::string savedInput;
  int savedMaximumLength = 0;
  std::string savedAllowedChars;
};

bool isExtended(const std::string& key) { return !key.empty() && key[0] == '\0'; }

bool isKey(const std::string& key, int scanCode) {
  return key.size() == 2 && key[0] == '\0' && static_cast<unsigned char>(key[1]) == scanCode;
}

void selectInputColour(int foreground) {
  std::string sequence;
  selectColour(sequence, foreground, door.currentBackground);
  sendToCaller(sequence);
}

// The prompt, what has been typed so far, then the input colour for what follows.
void showPrompt(const LineInput& s) {
  displayText(s.prompt, 0, 0, s.colour);
  showTypedText(door.inputResult, door.inputColour);
  selectInputColour(door.inputColour);
}

void startChat(LineInput& s) {
  emitNewLines(3);
  displayText("Sysop started chat at " + hourMinuteNow(), 0, 1, CHAT_NOTICE_COLOUR);
  emitNewLines(1);
  std::string greeting = "Hello, " + door.fullName + ". This is " + door.sysopFullName + ". ";
  displayText(greeting, 0, 0, SYSOP_CHAT_COLOUR);
  // The greeting is the start of the chat line, so word wrap counts it.
  s.savedInput = door.inputResult;
  door.inputResult = greeting;
  s.savedMaximumLength = s.maximumLength;
  s.maximumLength = 0;
  s.savedAllowedChars = door.allowedInputChars;
  door.allowedInputChars = door.allInputChars;
  door.chatActive = 1;
  door.chatStartSecond = secondOfDayNow();
  // A page that was ringing has its answer.
  doorHost().pageAnswered();
  if (door.pageState == PAGE_RINGING) {
    door.pageState = PAGE_ANSWERED;
    const EventLog* log = eventLog();
    const std::string where = log ? log->sysopConsoleKind() : std::string();
    logEvent("page", {{"result", "answered"}, {"where", where.empty() ? "-" : where}, {"reason", door.pageReason}});
  }
}

void endChat(LineInput& s) {
  door.chatActive = 0;
  emitNewLines(3);
  displayText("Sysop ended chat at " + hourMinuteNow(), 0, 1, CHAT_NOTICE_COLOUR);
  door.inputResult.clear();
  emitNewLines(2);
  door.allowedInputChars = s.savedAllowedChars;
  s.maximumLength = s.savedMaximumLength;
  creditChatTime(door.chatStartSecond);
  door.inputResult = s.savedInput;
  showPrompt(s);
}

int cursorColumn() {
  int row = 1, column = 1;
  (void)getWindowCursor(1, row, column);
  return column;
}

// With nothing typed, what the loop shows and checks changes only when the
// clock's minute turns (the status line, the minutes left and their
// warnings) or when the keyboard limit is reached; a key, a byte or a carrier
// change ends the machine's wait at once. So the wait lasts until the first
// of those two seconds begins.
std::chrono::microseconds untilSomethingIsDue(const LineInput& s, const pc::LocalTime& t) {
  const int now = secondOfDay(t);
  int elapsed = now - s.keyboardRestart;
  if (elapsed < 0) elapsed += 86'400;
  const int untilMinute = 60 - t.second;
  const int untilLimit = door.keyboardTimeoutSeconds - elapsed;
  const int seconds = std::max(1, std::min(untilMinute, untilLimit));
  // The clock gives hundredths: the wait ends at most one of them after the
  // second begins, never before.
  return std::chrono::seconds(seconds) - std::chrono::milliseconds(10 * t.hundredths);
}

}  // namespace

void readLine(std::string_view prompt, int& maximumLength, int colour) {
  LineInput s{prompt, maximumLength, colour};
  pc::Machine& m = pc::machine();
  // A prompt in the goodbye lines once the caller has gone: nobody is left
  // to answer it, so the closing goes on to the write-back.
  if (door.closingStarted == 1 && door.carrierLost == 1) closeDoor();

  // Entry.
  s.lastClockMinute = -1;
  s.lastMinutesLeft = 0;
  s.keyboardRestart = secondOfDayNow();
  door.chatActive = 0;
  door.inputResult.clear();
  showPrompt(s);

  for (;;) {
    // One look at the clock serves the whole pass: it takes a few
    // microseconds, and what it decides changes by the second.
    const pc::LocalTime now = m.clock().localTime();
    // Time left, and its warnings once it runs short.
    door.minutesLeft = computeMinutesLeft(now);
    if (door.minutesLeft < 7) checkTimeWarnings(door.minutesLeft);
    // Nothing typed for the whole keyboard limit ends the call.
    if (secondsSince(s.keyboardRestart, now) >= door.keyboardTimeoutSeconds) {
      if (door.endReason.empty()) door.endReason = "keyboard limit";
      displayText("Sorry, but your keyboard time has expired!", 1, 1, 12);
      closeDoor();
    }
    // In chat, a line that reaches the wrap column is word-wrapped onto the next.
    if (door.chatActive == 1 && cursorColumn() == CHAT_WRAP_COLUMN) {
      wrapChatLine();
      continue;
    }
    // The status line, redrawn when the clock's minute or the time left changes.
    const int clockMinute = secondOfDay(now) / 60;
    if (clockMinute != s.lastClockMinute || door.minutesLeft != s.lastMinutesLeft) {
      s.lastClockMinute = clockMinute;
      s.lastMinutesLeft = door.minutesLeft;
      drawStatusLine();
    }
    // The sysop's keys: F10 starts a chat, Esc ends it, other extended keys are commands.
    std::string key = m.keyboard().readNoWait();
    if (door.chatActive == 0 && isKey(key, pc::SCAN_F10)) {
      startChat(s);
      continue;
    }
    if (isExtended(key)) {
      handleSysopKey(key, s.keyboardRestart);
      continue;
    }
    if (door.chatActive == 1 && key.size() == 1 && key[0] == ESCAPE) {
      endChat(s);
      continue;
    }
    // Local keys first; at most one character a pass. (The caller's key is
    // made in its own string, not moved into the empty one.)
    s.fromCaller = key.empty();
    std::string callerKey = s.fromCaller ? readCallerKey() : std::string();
    std::string& typed = s.fromCaller ? callerKey : key;
    if (typed.empty()) {
      m.idle(untilSomethingIsDue(s, now));
      continue;
    }
    const char c = typed[0];
    typed.resize(1);

    bool finished = false;
    if (c == ENTER) {
      finished = true;
    } else if (c == BACKSPACE) {
      backspaceInput();
    } else if (door.allowedInputChars.find(c) == std::string::npos) {
      // Not accepted here.
    } else if (s.maximumLength == SINGLE_KEY) {
      // A single key is the whole answer.
      door.inputResult = typed;
      echoKey(typed);
      finished = true;
    } else if (s.maximumLength > 0 && door.inputResult.size() >= static_cast<size_t>(s.maximumLength)) {
      // Full: no bell, no echo.
    } else {
      // In chat, the colour says who typed it; each character restarts the keyboard limit.
      door.inputResult += c;
      if (door.chatActive == 1) selectInputColour(s.fromCaller ? door.inputColour : SYSOP_CHAT_COLOUR);
      s.keyboardRestart = secondOfDay(now);
      echoKey(typed);
    }
    if (!finished) continue;

    // Enter handling.
    if (door.chatActive == 1) {
      door.inputResult.clear();
      emitNewLines(1);
      continue;
    }
    if (door.suppressEnterNewline == 0) {
      emitNewLines(1);
    } else {
      door.suppressEnterNewline = 0;
    }
    return;
  }
}
