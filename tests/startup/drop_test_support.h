// What the drop-file tests share: a fresh machine with the windows the
// start-up defines, a fixed wall clock, UARTs that answer at the COM
// addresses, a temporary folder for the board's file, and a way to run a
// reader or a writer and see how the program ended.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <sstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/door_state.h"
#include "platform/pc/machine.h"
#include "platform/pc/uart_registers.h"
#include "serial/serial.h"
#include "startup/startup.h"
#include "tests/support/door_process.h"
#include "tests/support/test_machine.h"

namespace drop_test {

// An 8250 with nothing on its line: it answers the driver's probe, keeps its
// registers and remembers the divisor latch and line control last written.
class QuietUart : public pc::PortDevice {
 public:
  explicit QuietUart(uint16_t base) : base_(base) {}
  uint8_t in(uint16_t port) override {
    int reg = port - base_;
    if (reg == 0 && (lcr & 0x80)) return static_cast<uint8_t>(divisor & 0xFF);
    if (reg == 1 && (lcr & 0x80)) return static_cast<uint8_t>(divisor >> 8);
    switch (reg) {
      case 1: return ier;
      case 2: return 0x01;  // no interrupt pending
      case 3: return lcr;
      case 4: return mcr;
      case 5: return 0x60;  // transmitter empty
      case 6: return 0xB0;  // carrier, DSR, CTS
      default: return 0;
    }
  }
  void out(uint16_t port, uint8_t value) override {
    int reg = port - base_;
    if (reg == 0 && (lcr & 0x80)) divisor = static_cast<uint16_t>((divisor & 0xFF00) | value);
    else if (reg == 1 && (lcr & 0x80)) divisor = static_cast<uint16_t>((divisor & 0x00FF) | value << 8);
    else if (reg == 1) ier = value;
    else if (reg == 3) lcr = value, lastLcr = value;
    else if (reg == 4) mcr = value;
    if (reg == 0 && (lcr & 0x80)) ++divisorWrites;
  }
  uint16_t divisor = 0;
  uint8_t ier = 0, lcr = 0, mcr = 0, lastLcr = 0;
  int divisorWrites = 0;

 private:
  uint16_t base_;
};

class DropFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &test::freshMachine();
    // The wall clock reads 10:30:15 while a test runs, unless it moves it.
    host->fakeClock().setLocalTime(2026, 12, 22, 10, 30, 15);
    for (size_t i = 0; i < uarts.size(); ++i) {
      // The machine keeps them, since it may touch them after the test.
      const uint16_t base = pc::COM_BASE_ADDRESSES[i];
      uarts[i] = static_cast<QuietUart*>(&pc::machine().adopt(std::make_unique<QuietUart>(base)));
      pc::machine().mapPorts(base, pc::uart8250::REGISTER_COUNT, *uarts[i]);
    }
    setUpLocalScreen();
    door.sysopFirstName = "Morgan";
    door.sysopLastName = "Ashdown";
  }

  // The UART at COM1..COM4's built-in address.
  QuietUart& uart(int comPort) { return *uarts[comPort - 1]; }

  // Runs a reader or a writer; the exit code when the program ended.
  static std::optional<int> run(const std::function<void()>& step) {
    try {
      step();
    } catch (const pc::ProgramExit& e) {
      return e.code;
    }
    return std::nullopt;
  }

  // Everything on the local screen, row after row, so that a line that
  // wrapped reads whole.
  static std::string screenText() {
    std::string s;
    for (int row = 1; row <= 25; ++row) s += test::screenRow(row);
    return s;
  }
  // The attribute of the first cell of the text on the screen; -1 when absent.
  static int attributeOf(const std::string& text) {
    for (int row = 1; row <= 25; ++row) {
      size_t at = test::screenRow(row).find(text);
      if (at != std::string::npos) return test::screenAttribute(row, static_cast<int>(at) + 1);
    }
    return -1;
  }

  test::TestHost* host = nullptr;
  test::TempDir dir;
  std::array<QuietUart*, 4> uarts{};
};

// Drop files that real boards wrote, kept on the development machines only.
inline const std::string BOARD_SAMPLES = "/work/shared/samples/dropfiles/";

// The whole file, or nothing when it is not there.
inline std::optional<std::string> fileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lines ended by the given line end.
inline std::string joined(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string s;
  for (const auto& l : lines) s += l + end;
  return s;
}

// Lines ended in turn by each of the given line ends, the last line without
// one: the file of a board whose writer mixes its line ends.
inline std::string mixedEnds(const std::vector<std::string>& lines,
                             const std::vector<std::string>& ends = {"\r", "\n", "\r\n"}) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) s += lines[i] + (i + 1 < lines.size() ? ends[i % ends.size()] : "");
  return s;
}

// The lines of a file with some of them replaced: {line number, new text}.
// A number past the end lengthens the list; the text "<gone>" cuts it there.
inline std::vector<std::string> patched(std::vector<std::string> lines, const std::map<int, std::string>& changes) {
  for (const auto& [number, text] : changes) {
    if (text == "<gone>") {
      lines.resize(static_cast<size_t>(number - 1));
      break;
    }
    if (static_cast<size_t>(number) > lines.size()) lines.resize(static_cast<size_t>(number));
    lines[static_cast<size_t>(number - 1)] = text;
  }
  return lines;
}

}  // namespace drop_test
