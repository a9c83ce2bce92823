// A fresh machine and door state for the line input, supervision, hot-key
// and status-line tests: the door's two windows, a local call on a fake
// clock, and ways to read the local screen and what reached the caller.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "call/line_input.h"
#include "common/door_state.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/machine.h"
#include "screen/windows.h"
#include "serial/serial.h"
#include "startup/startup.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_machine.h"

namespace input_test {

constexpr uint16_t VIDEO = pc::COLOUR_SEGMENT;

inline std::string key(int scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

// Characters of columns first..last of a 1-based screen row.
inline std::string cells(int row, int first, int last) {
  std::string s;
  for (int c = first; c <= last; ++c)
    s += static_cast<char>(pc::machine().peekByte(VIDEO, static_cast<uint16_t>(((row - 1) * 80 + c - 1) * 2)));
  return s;
}

inline uint8_t attributeAt(int row, int column) {
  return pc::machine().peekByte(VIDEO, static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2 + 1));
}

inline std::pair<int, int> cursorOf(int window) {
  int row = 0, column = 0;
  (void)getWindowCursor(window, row, column);
  return {row, column};
}

// All 25 rows of the text page, characters and attributes.
inline std::vector<uint8_t> screenImage() {
  std::vector<uint8_t> image;
  for (uint16_t i = 0; i < 4000; ++i) image.push_back(pc::machine().peekByte(VIDEO, i));
  return image;
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &test::freshMachine();
    defineDoorWindows();
    setClock(10, 0, 0);

    door.videoSegment = VIDEO;
    door.baudRate = 1;
    door.currentWindow = 1;
    door.currentForeground = 7;
    door.currentBackground = 0;
    setInputDefaults();
    door.fullName = "JOHN SMITH";
    door.sysopFullName = "Morgan Ashdown";
    door.doorName = "Beckonary";
    door.doorVersion = "1.0";
    door.timeEnteredDoor = "10:00";
    door.timeUpMinute = 10 * 60 + 60;
    door.minutesLeft = 60;
    door.boardType = "LOCAL";
    // Sign-off lines keep the closing sequence short and recognisable.
    door.signOffLine1 = "Goodbye from the door";
    door.signOffLine2 = "Back to the board";
  }

  void setClock(int hour, int minute, int second, int day = 22) {
    host->fakeClock().setLocalTime(2026, 12, day, hour, minute, second);
  }

  // The caller on COM1 behind a scripted line, port open at 115200 bits a
  // second so that bytes arrive quickly in fake time.
  void goRemote() {
    com1 = std::make_unique<test::ScriptedPort>(test::installScriptedPort(1));
    ASSERT_EQ(openPort(1, -1152, 0, 1, 8), SERIAL_OK);
    door.baudRate = 115200;
    door.comPort = 1;
    door.comPortName = "COM1:";
    door.ansiGraphics = 1;
  }
  std::string sentToCaller() const { return com1 ? com1->line.output : std::string(); }

  // Runs the input to its end: the exit code when the program ended inside it.
  std::optional<int> read(int maximumLength, std::string_view prompt = "Reason: ", int colour = 15) {
    length = maximumLength;
    try {
      readLine(prompt, length, colour);
    } catch (const pc::ProgramExit& e) {
      return e.code;
    }
    return std::nullopt;
  }
  void type(std::string_view text, int64_t atMicros = 0) { host->typeTextAt(atMicros, text); }
  // Keys in order: a part that starts with NUL is one extended key, any
  // other part is typed character by character.
  void keys(const std::vector<std::string>& parts, int64_t atMicros = 0) {
    std::vector<std::string> all;
    for (const std::string& part : parts) {
      if (!part.empty() && part[0] == '\0') {
        all.push_back(part);
        continue;
      }
      for (char c : part) all.push_back(std::string(1, c));
    }
    host->typeKeysAt(atMicros, std::move(all));
  }
  void press(std::vector<std::string> keys, int64_t atMicros = 0) { host->typeKeysAt(atMicros, std::move(keys)); }

  // The text of the caller area, rows joined by newlines, blanks at the ends
  // of rows dropped.
  std::string callerArea() const {
    std::string all;
    for (int row = 1; row <= 23; ++row) {
      std::string line = cells(row, 1, 80);
      line.erase(line.find_last_not_of(' ') + 1);
      all += line + "\n";
    }
    while (all.size() >= 2 && all.compare(all.size() - 2, 2, "\n\n") == 0) all.pop_back();
    return all;
  }

  test::TestHost* host = nullptr;
  std::unique_ptr<test::ScriptedPort> com1;
  int length = 0;
};

constexpr int64_t SECOND = 1'000'000;
constexpr int64_t MINUTE = 60 * SECOND;

}  // namespace input_test
