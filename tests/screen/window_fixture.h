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
#include "tests/support/video_memory.h"

namespace screen_test {

using test::attrAt;
using test::cellAddress;
using test::changedAddresses;
using test::charAt;
using test::COLOUR;
using test::isCursorTable;
using test::isTickCount;
using test::memorySnapshot;
using test::textAt;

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
