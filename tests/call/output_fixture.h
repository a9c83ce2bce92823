// A door with its two windows on a fresh test machine, and, when asked, a
// remote caller on COM1 behind a scripted line.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/door_state.h"
#include "screen/windows.h"
#include "serial/serial.h"
#include "startup/startup.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_machine.h"

namespace output_test {

class OutputFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &test::freshMachine();
    defineDoorWindows();
    door.currentWindow = 1;
    door.baudRate = 1;
    door.timeCheckFlag = "N";
    door.currentForeground = 7;
    door.minutesAtEntry = 60;
    door.timeUpMinute = 12 * 60 + 60;  // the test clock starts at 12:00
  }

  // A caller with ANSI graphics on COM1 at 2400 bps, 8N1.
  void remoteCaller() {
    line = &test::installScriptedPort(1).line;
    ASSERT_EQ(openPort(1, 2400, 0, 1, 8), 0);
    door.baudRate = 2400;
    door.comPort = 1;
    door.comPortName = "COM1:";
    door.ansiGraphics = 1;
  }

  std::string sent() const { return line ? line->output : std::string(); }

  test::TestHost* host = nullptr;
  test::ScriptedLine::State* line = nullptr;
};

}  // namespace output_test
