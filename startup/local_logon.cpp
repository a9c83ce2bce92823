// The local log-on: with no board behind the door the person at the keyboard
// is the caller. It asks for the name and for ANSI colour, and fills the rest
// of the caller's record with fixed values.
#include <chrono>
#include <cstdio>
#include <string>

#include "common/clock.h"
#include "common/door_state.h"
#include "common/local_screen.h"
#include "platform/pc/machine.h"
#include "screen/windows.h"
#include "startup/drop_files.h"

namespace {

constexpr int YELLOW = 14;
constexpr int LIGHT_GREEN = 10;
// The longest answer the console line takes; further keys are ignored.
constexpr size_t MAXIMUM_ANSWER = 255;
constexpr char ENTER = 13;
constexpr char BACKSPACE = 8;
constexpr char ESCAPE = 27;

void printLocal(std::string_view text) {
  (void)windowPrint(1, text);
}

// Prints the prompt and reads one line from the local keyboard: typed
// characters are echoed, Backspace takes back the last one, ESC the whole
// line, Enter ends it. Extended keys and other control keys are ignored.
std::string readConsoleLine(std::string_view prompt) {
  pc::Machine& m = pc::machine();
  printLocal(prompt);
  std::string answer;
  for (;;) {
    // Told to end, or the terminal the answer was to come from hung up: no
    // answer is coming. The call's first output then finds the carrier gone
    // and closes the door.
    if (m.hangupRequested() || m.consoleHungUp()) {
      printLocal("\r\n");
      return {};
    }
    std::string key = m.keyboard().readNoWait();
    if (key.empty()) {
      m.idle(std::chrono::seconds(1));
      continue;
    }
    if (key.size() != 1) continue;  // NUL and a scan code: an extended key
    char c = key[0];
    if (c == ENTER) {
      printLocal("\r\n");
      return answer;
    }
    if (c == BACKSPACE) {
      if (!answer.empty()) {
        answer.pop_back();
        printLocal("\b \b");
      }
    } else if (c == ESCAPE) {
      for (size_t i = 0; i < answer.size(); ++i) printLocal("\b \b");
      answer.clear();
    } else if (static_cast<unsigned char>(c) >= 32 && answer.size() < MAXIMUM_ANSWER) {
      answer += c;
      printLocal(std::string_view(&c, 1));
    }
  }
}

// Takes the one item of an answer: leading blanks skipped, a text that starts
// with a double quote up to the closing quote, anything else as it stands. An
// answer holding a comma outside quotes is more than one item: refused.
bool takeAnswerItem(const std::string& answer, std::string& item) {
  size_t start = answer.find_first_not_of(' ');
  if (start == std::string::npos) {
    item.clear();
    return true;
  }
  if (answer[start] == '"') {
    size_t close = answer.find('"', start + 1);
    if (close == std::string::npos) {
      item = answer.substr(start + 1);
      return true;
    }
    item = answer.substr(start + 1, close - start - 1);
    return answer.find(',', close + 1) == std::string::npos;
  }
  if (answer.find(',', start) != std::string::npos) return false;
  item = answer.substr(start);
  return true;
}

// Asks until the answer is one item.
std::string askItem(std::string_view question) {
  std::string prompt = std::string(question) + "? ";
  for (;;) {
    std::string item;
    if (takeAnswerItem(readConsoleLine(prompt), item)) return item;
    printLocal("Redo from start\r\n");
  }
}

std::string upperCased(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

void localLogOn() {
  door.dataBits = 8;
  door.sysopFullName = door.sysopFirstName + " " + door.sysopLastName;

  // A baud rate of 1 marks a local call throughout the door.
  door.baudRate = 1;
  door.userRecordNumber = 0;

  // Clear the whole screen: both windows, in plain white on black.
  for (int window : {1, 2}) {
    (void)setWindowAttribute(window, makeAttribute(7, 0));
    (void)clearWindow(window);
  }
  door.currentWindow = 1;

  setLocalColour(YELLOW, 0);
  door.fullName = askItem("Please enter your full complete name");

  // In capitals; first and last name split at the first blank.
  door.fullName = upperCased(door.fullName);
  size_t blank = door.fullName.find(' ');
  door.firstName = door.fullName.substr(0, blank);
  door.lastName = blank == std::string::npos ? std::string() : door.fullName.substr(blank + 1);

  // Any answer not starting with Y means no ANSI.
  setLocalColour(LIGHT_GREEN, 0);
  std::string ansi = askItem("Do you want ANSI graphics (Y/N)");
  door.ansiGraphics = !ansi.empty() && (ansi[0] == 'Y' || ansi[0] == 'y') ? 1 : 0;

  // A local call has 500 minutes and no port.
  door.minutesAtEntry = 500;
  door.comPort = 0;

  pc::LocalTime now = pc::machine().clock().localTime();
  door.timeUpMinute = now.hour * 60 + now.minute + 500;
  door.minutesLeft = computeMinutesLeft();

  // The time the door was entered, as the status line shows it.
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", now.hour % 100, now.minute % 100);
  door.timeEnteredDoor = text;

  door.pageBell = -1;
  door.callerAlarm = -1;
  door.displayFlag = 0;
  door.printerFlag = 0;
  door.nodeNumber = 1;

  door.suppressLocalEcho = 0;
  door.currentForeground = 7;
}
