// A fresh machine and door state for running the start-up and the closing
// sequence: a configuration file in a temporary folder, the command tail,
// scripted keys for the local log-on, and a DOS that can pretend SHARE is
// loaded and records the sharing retry settings.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/door_state.h"
#include "platform/pc/machine.h"
#include "screen/windows.h"
#include "startup/startup.h"
#include "tests/support/door_process.h"
#include "tests/support/test_machine.h"

namespace startup_test {

struct RetrySetting {
  uint16_t retries, delay;
  friend bool operator==(const RetrySetting&, const RetrySetting&) = default;
};

class DoorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &test::freshMachine();
  }

  // Writes the configuration file (lines joined with CR LF) and returns its path.
  std::string writeConfig(const std::vector<std::string>& lines, const std::string& name = "door.cfg") {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    dir.write(name, text);
    return dir.file(name);
  }

  std::string standardConfig() {
    return writeConfig({dir.file("PCBOARD.SYS"), "Harbour BBS", "Morgan", "Ashdown", "1"});
  }

  // Runs the start-up on the command tail; the exit code when the program
  // ended, nothing when the start-up returned.
  std::optional<int> runStartUp(const std::string& tail) {
    pc::machine().dos().commandTail = tail;
    try {
      startUp();
    } catch (const pc::ProgramExit& e) {
      return e.code;
    }
    return std::nullopt;
  }

  // The keys of a local log-on: the name, then the ANSI answer.
  void answerLogOn(const std::string& name = "john smith", const std::string& ansi = "n") {
    host->typeTextAt(0, name + "\r" + ansi + "\r");
  }

  // A DOS of the given version whose SHARE answers as asked; IOCTL 440Bh
  // calls are recorded.
  void fakeDos(int majorVersion, bool shareLoaded) {
    pc::Machine& m = pc::machine();
    pc::FarPtr dos = m.vector(0x21);
    pc::FarPtr multiplex = m.vector(0x2F);
    m.setVector(0x21, m.registerHandler([this, dos, majorVersion](pc::Registers& r) {
      if (r.ah() == 0x30) {
        r.ax = static_cast<uint16_t>(majorVersion);
      } else if (r.ax == 0x440B) {
        retrySettings.push_back({r.dx, r.cx});
      } else {
        pc::machine().callFar(dos, r);
      }
    }));
    m.setVector(0x2F, m.registerHandler([multiplex, shareLoaded](pc::Registers& r) {
      if (r.ax == 0x1000) r.setAl(shareLoaded ? 0xFF : 0x00);
      else pc::machine().callFar(multiplex, r);
    }));
  }

  // The 1-based row of the screen that holds the text, 0 when none does.
  static int rowHolding(const std::string& text) {
    for (int row = 1; row <= 25; ++row)
      if (test::screenRow(row).find(text) != std::string::npos) return row;
    return 0;
  }

  // The attribute of the first cell of the text on the screen.
  static int attributeOf(const std::string& text) {
    int row = rowHolding(text);
    if (row == 0) return -1;
    return test::screenAttribute(row, static_cast<int>(test::screenRow(row).find(text)) + 1);
  }

  test::TestHost* host = nullptr;
  test::TempDir dir;
  std::vector<RetrySetting> retrySettings;
};

}  // namespace startup_test
