// Shared set-up for the window tests: a fresh machine with the door's two
// windows (caller area rows 1-23, status area rows 24-25, ANSI on both) and
// readers for cells of video memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/bios_data.h"
#include "platform/pc/machine.h"
#include "screen/windows.h"
#include "tests/support/test_machine.h"

namespace screen_test {

constexpr uint16_t COLOUR = pc::COLOUR_SEGMENT;

inline uint8_t charAt(int row, int column, uint16_t segment = COLOUR, int page = 0) {
  return pc::machine().peekByte(segment, static_cast<uint16_t>(page * 4096 + ((row - 1) * 80 + column - 1) * 2));
}

inline uint8_t attrAt(int row, int column, uint16_t segment = COLOUR, int page = 0) {
  return pc::machine().peekByte(segment, static_cast<uint16_t>(page * 4096 + ((row - 1) * 80 + column - 1) * 2 + 1));
}

// Characters of columns first..last of a 1-based screen row.
inline std::string textAt(int row, int first, int last, uint16_t segment = COLOUR) {
  std::string s;
  for (int c = first; c <= last; ++c) s += static_cast<char>(charAt(row, c, segment));
  return s;
}

inline void print(int window, std::string_view text) {
  ASSERT_EQ(windowPrint(window, text), WINDOW_OK) << "printing " << testing::PrintToString(std::string(text));
}

inline std::pair<int, int> cursorOf(int window) {
  int row = 0, column = 0;
  EXPECT_EQ(getWindowCursor(window, row, column), WINDOW_OK);
  return {row, column};
}

inline void moveTo(int window, int row, int column) {
  ASSERT_EQ(setWindowCursor(window, row, column), WINDOW_OK);
}

inline void define(int window, int page, int top, int left, int bottom, int right) {
  ASSERT_EQ(defineWindow(window, page, top, left, bottom, right), WINDOW_OK);
}

inline void ansiOn(int window) {
  ASSERT_EQ(enableAnsi(window), WINDOW_OK);
}

inline void attribute(int window, int value) {
  ASSERT_EQ(setWindowAttribute(window, value), WINDOW_OK);
}

// The whole address space, to show that an operation wrote nothing, or
// nothing outside a region.
inline std::vector<uint8_t> memorySnapshot() {
  std::vector<uint8_t> bytes(pc::Machine::MEMORY_SIZE);
  for (uint32_t a = 0; a < pc::Machine::MEMORY_SIZE; ++a)
    bytes[a] = pc::machine().peekByte(static_cast<uint16_t>(a >> 4), static_cast<uint16_t>(a & 0xF));
  return bytes;
}

// Addresses whose byte differs between two snapshots.
inline std::vector<uint32_t> changedAddresses(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  std::vector<uint32_t> changed;
  for (uint32_t a = 0; a < before.size(); ++a)
    if (before[a] != after[a]) changed.push_back(a);
  return changed;
}

// Linear address of a cell of page 0 of the colour screen (character byte).
inline uint32_t cellAddress(int row, int column) {
  return (uint32_t{COLOUR} << 4) + static_cast<uint32_t>(((row - 1) * 80 + column - 1) * 2);
}

// BIOS data area: the cursor position words of the eight pages.
inline bool isCursorTable(uint32_t a) {
  return a >= pc::bda::linear(pc::bda::CURSOR_POSITIONS) && a < pc::bda::linear(pc::bda::CURSOR_SHAPE);
}
// BIOS data area: the timer tick count and its midnight flag, which move
// while the bell sounds.
inline bool isTickCount(uint32_t a) {
  return a >= pc::bda::linear(pc::bda::TICK_COUNT) && a <= pc::bda::linear(pc::bda::MIDNIGHT_FLAG);
}

// A fresh machine with the windows the door's start-up defines.
class DoorWindows : public testing::Test {
 protected:
  void SetUp() override {
    test::freshMachine();
    resetWindows();
    define(1, 0, 1, 1, 23, 80);
    define(2, 0, 24, 1, 25, 80);
    ansiOn(1);
    ansiOn(2);
  }
  void TearDown() override { resetWindows(); }
};

}  // namespace screen_test
