// A terminal console running in the test process on a pseudo-terminal, with a
// libvterm screen reading back what it drew.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/host/console/terminal.h"
#include "platform/pc/bios_data.h"
#include "tests/support/test_machine.h"
#include "tests/support/vterm_screen.h"

namespace test {

class ConsoleOnPty : public ::testing::Test {
 protected:
  explicit ConsoleOnPty(int rows = 25, int columns = 80) : pty_(rows, columns), screen_(rows, columns) {}

  void SetUp() override {
    freshMachine();
    screen_.attach(pty_);
    std::string reason;
    console_ = host::TerminalConsole::open(pc::machine().keyboard(), pty_.slave(), "xterm-256color", reason);
    ASSERT_TRUE(console_) << reason;
  }
  void TearDown() override { console_.reset(); }

 public:
  // Video memory and the BIOS cursor, also for tests without the fixture.
  static void putCell(int row, int column, uint8_t character, uint8_t attribute = 0x07,
                      uint16_t segment = pc::COLOUR_SEGMENT) {
    auto offset = static_cast<uint16_t>((row * 80 + column) * 2);
    pc::machine().pokeByte(segment, offset, character);
    pc::machine().pokeByte(segment, static_cast<uint16_t>(offset + 1), attribute);
  }
  static void putText(int row, int column, std::string_view text, uint8_t attribute = 0x07) {
    for (char c : text) putCell(row, column++, static_cast<uint8_t>(c), attribute);
  }
  static void setCursor(int row, int column) {
    pc::machine().pokeWord(pc::bda::SEGMENT, pc::bda::CURSOR_POSITIONS, static_cast<uint16_t>(row << 8 | column));
  }
  static void setCursorStart(uint8_t start) { pc::machine().pokeByte(pc::bda::SEGMENT, pc::bda::CURSOR_START, start); }

 protected:
  // Renders and waits until the emulator has everything the console wrote.
  void draw() {
    console_->render(pc::machine().textScreen());
    ASSERT_TRUE(screen_.sync());
  }

  Pty pty_;
  VtermScreen screen_;
  std::unique_ptr<host::TerminalConsole> console_;
};

}  // namespace test
