// The paging sequence: the program from start to end.
#include "door/paging.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "call/closing.h"
#include "call/colour_codes.h"
#include "call/display.h"
#include "call/line_input.h"
#include "call/status_line.h"
#include "call/supervision.h"
#include "call/utility.h"
#include "common/clock.h"
#include "common/door_host.h"
#include "common/door_state.h"
#include "common/event_log.h"
#include "common/paging_hours.h"
#include "door/logo.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker.h"
#include "startup/startup.h"

namespace {

const std::array<const char*, 7> TUNE_1 = {
    "o2 l4",
    "f#8 p8 a8. f#16 f#16 f#16 b8 f#8 e8",
    "f#8 p8 o3 c#8 o2 f#16 F#16 F#16 o3 d8 c#8 o2 a8",
    "F#8 O3 C#8 F#8 O2 F#16 e16 E16 E16 C#8 G#8 F#8 F# P2",
    "f#8 p8 a8. f#16 f#16 f#16 b8 f#8 e8",
    "f#8 p8 o3 c#8 o2 f#16 F#16 F#16 o3 d8 c#8 o2 a8",
    "F#8 O3 C#8 F#8 O2 F#16 e16 E16 E16 C#8 G#8 F#8 F# P2",
};

// Its first string switches to background play.
const std::array<const char*, 5> TUNE_2 = {
    "MBL16T155",
    "p8mso1bbb8bbb8bbo2e8f#8g#8o1bb",
    "b8bbo2e8g#g#f#8d#8o1b8bbb8bb",
    "b8bbo2e8f#8g#8eg#mlb4bmsag#f#",
    "e8g#8e8o3bbb8bbb8bbo4e8f#8",
};

const char* const SIGN_OFF_NOTICE = "Beckonary 0.01quill, the sysop pager. Thanks for calling!";

void pressAnyKey() {
  door.utilityCommand = "PRES";
  runUtility();
}

// Outside the sysop's paging hours nobody is paged: the caller hears why,
// and the reason waits in the log.
[[noreturn]] void leaveReasonForSysop() {
  std::string name = door.sysopFirstName;
  name.erase(name.find_last_not_of(' ') + 1);
  if (name.empty()) name = "the sysop";
  displayText("Sorry, " + name + " is not available right now.", 0, 1, 15);
  displayText("Your reason for the chat has been left for them.", 0, 1, 15);
  door.pageState = PAGE_RECORDED;
  logEvent("page", {{"result", "away"}, {"reason", door.pageReason}});
  pressAnyKey();
  closeDoor();
}

bool sysopMayBePaged() {
  // Checked at start-up: a value that does not read here cannot happen.
  pc::ErrorOr<std::vector<PagingRange>> hours = parsePagingHours(door.pagingHours);
  if (!hours) return true;
  return insidePagingHours(*hours, minuteOfDayNow());
}

void ringFiveBells() {
  for (int i = 1; i <= 5; ++i) {
    ringBell();
    printText("\x01 ", i < 5 ? 0 : 1);
  }
}

}  // namespace

PagingTune choosePagingTune(std::string_view selector) {
  if (selector == "1") return PagingTune::TUNE_1;
  if (selector == "2") return PagingTune::TUNE_2;
  std::string first(selector.substr(0, 3));
  for (char& c : first)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (first == "OLD") return PagingTune::FIVE_BELLS;
  return PagingTune::TUNE_1;
}

std::string readListItem(ConfigFile& in) {
  std::string line;
  if (!in.readLine(line)) return {};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  if (line[start] == '"') {
    size_t close = line.find('"', start + 1);
    return line.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
  }
  size_t comma = line.find(',', start);
  return line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
}

void printText(std::string_view text, int newLineCount) {
  outputMarkup(text);
  if (newLineCount > 0) emitNewLines(newLineCount);
}

void playMusic(std::string_view playString, int enable) {
  // A caller without ANSI hears nothing, and neither does the sysop.
  if (door.ansiGraphics == 0 || playString.empty() || enable == 0) return;
  // ANSI music: ESC [, the tune, then SO.
  std::string sequence = "\x1b[";
  sequence += playString;
  sequence += '\x0e';
  // To the caller only.
  door.suppressLocalEcho = 1;
  displayText(sequence, 0, 0, KEEP_COLOUR);
  door.suppressLocalEcho = 0;
  // A foreground tune holds the door, but not past a caller who hangs
  // up or a hang-up request: the next text then finds the carrier gone and
  // closes the door.
  pc::machine().speaker().setWaitInterruption([] { return carrierPresent() == 0; });
  if (door.pageBell == -1) pc::playMusicString(playString);
}

void runPagingSequence() {
  startUp();

  door.doorName = "Beckonary";
  door.doorVersion = "0.01quill";

  // The tune selector, the fifth item; a file without one gets tune 1.
  door.pagingTune = door.configFile ? readListItem(*door.configFile) : std::string();
  door.configFile.reset();

  clearCallerScreen();
  emitNewLines(2);

  // The goodbye lines; the bell is on, so the sysop hears the tune.
  door.signOffLine1 = SIGN_OFF_NOTICE;
  door.signOffLine2 = "Returning to " + door.bbsName;
  door.pageBell = -1;

  // The logo.
  displayText(logoHeader(), 0, 1, 15);
  emitNewLines(2);
  for (const std::string& line : logoFrameLines()) displayText(line, 0, 1, 15);

  // The caller's reason for the chat, up to 40 characters.
  pressAnyKey();
  int reasonLength = 40;
  readLine(" Please Enter reason for CHAT :> ", reasonLength, 15);
  // The reason goes to the sysop's page notification (when the host has
  // one) and to the log with the page's outcome.
  door.pageReason = door.inputResult;
  if (!sysopMayBePaged()) leaveReasonForSysop();
  displayText(door.sysopFirstName + " Press F10 to activate Chat Mode, after music stops!!", 0, 1, 15);

  // The page starts: tell the sysop wherever they are, then the tune. The
  // board's name is lent to the notice and taken back, not copied: a board
  // may give a long one.
  DoorHost::PageNotice notice{door.fullName, std::to_string(door.nodeNumber), std::move(door.bbsName),
                              door.pageReason};
  doorHost().pageStarted(notice);
  door.bbsName = std::move(notice.board);
  notice = {};
  door.pageState = PAGE_RINGING;
  switch (choosePagingTune(door.pagingTune)) {
    case PagingTune::TUNE_1:
      for (const char* s : TUNE_1) playMusic(s, 1);
      break;
    case PagingTune::TUNE_2:
      for (const char* s : TUNE_2) playMusic(s, 1);
      break;
    case PagingTune::FIVE_BELLS:
      ringFiveBells();
      break;
  }
  pressAnyKey();
  closeDoor();
}
