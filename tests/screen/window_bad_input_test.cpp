// Window numbers that do not exist, windows never defined and escape
// sequences no terminal sends: status values, and nothing written anywhere
// but inside the window.
#include <gtest/gtest.h>

#include <functional>

#include "tests/screen/window_fixture.h"

namespace {

using namespace screen_test;

struct Operation {
  const char* name;
  std::function<int16_t(int window)> call;
};

const Operation OPERATIONS[] = {
    {"defineWindow", [](int w) { return defineWindow(w, 0, 1, 1, 23, 80); }},
    {"setVideoSegment", [](int w) { return setVideoSegment(w, 0x1234); }},
    {"windowPrint", [](int w) { return windowPrint(w, "text\x1b[2J\f"); }},
    {"getWindowCursor",
     [](int w) {
       int row = -7, column = -7;
       const int16_t s = getWindowCursor(w, row, column);
       EXPECT_EQ(row, -7);
       EXPECT_EQ(column, -7);
       return s;
     }},
    {"setWindowCursor", [](int w) { return setWindowCursor(w, 5, 5); }},
    {"clearWindow", [](int w) { return clearWindow(w); }},
    {"setWindowAttribute", [](int w) { return setWindowAttribute(w, 0x4F); }},
    {"enableAnsi", [](int w) { return enableAnsi(w); }},
};

TEST_F(DoorWindows, WindowNumbersOtherThanOneAndTwoAreRefused) {
  print(1, "caller");
  print(2, "status");
  for (int window : {0, 3, -1, 255, 65537}) {
    for (const auto& op : OPERATIONS) {
      auto before = memorySnapshot();
      EXPECT_EQ(op.call(window), BAD_WINDOW) << op.name << " on window " << window;
      EXPECT_TRUE(changedAddresses(before, memorySnapshot()).empty()) << op.name << " on window " << window;
    }
  }
  // Both windows are as they were: same cursor, attribute, segment.
  EXPECT_EQ(cursorOf(1), std::make_pair(1, 7));
  print(1, "!");
  print(2, "!");
  EXPECT_EQ(textAt(1, 1, 7), "caller!");
  EXPECT_EQ(textAt(24, 1, 7), "status!");
  EXPECT_EQ(attrAt(1, 7), 0x07);
}

TEST(UndefinedWindow, PrintingIsRefusedAndWritesNothing) {
  test::freshMachine();
  resetWindows();
  (void)defineWindow(1, 0, 1, 1, 23, 80);
  for (std::string_view text : {"x", "", "\r\n\t\a\b\f", "\x1b[2J\x1b[K"}) {
    auto before = memorySnapshot();
    EXPECT_EQ(windowPrint(2, text), WINDOW_UNDEFINED);
    EXPECT_TRUE(changedAddresses(before, memorySnapshot()).empty());
  }
  resetWindows();
}

TEST(UndefinedWindow, CursorAndClearOperationsStayInsideVideoMemory) {
  // Nothing defines window 2 here; its record has no rectangle or segment.
  test::freshMachine();
  resetWindows();
  auto before = memorySnapshot();
  (void)clearWindow(2);
  (void)setWindowCursor(2, 10, 10);
  (void)setWindowAttribute(2, 0x1F);
  (void)enableAnsi(2);
  for (uint32_t a : changedAddresses(before, memorySnapshot())) EXPECT_TRUE(isCursorTable(a)) << std::hex << a;
  resetWindows();
}

struct HostileCase {
  const char* name;
  std::string text;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileSequences : public DoorWindows, public testing::WithParamInterface<HostileCase> {};

// Window 2 (the status rows) receives the text; only its rows and the cursor
// table may change.
TEST_P(HostileSequences, StayInsideTheWindow) {
  const HostileCase& c = GetParam();
  print(1, "caller area");
  auto before = memorySnapshot();
  EXPECT_EQ(windowPrint(2, c.text), WINDOW_OK);
  for (uint32_t a : changedAddresses(before, memorySnapshot()))
    ASSERT_TRUE(isCursorTable(a) || isTickCount(a) || (a >= cellAddress(24, 1) && a < cellAddress(25, 80) + 2)) << std::hex << a;
  auto [row, column] = cursorOf(2);
  EXPECT_TRUE(row >= 24 && row <= 25 && column >= 1 && column <= 80) << row << "," << column;
  EXPECT_EQ(textAt(1, 1, 11), "caller area");
}

std::string manyParameters(int count, const std::string& value, char command) {
  std::string s = "\x1b[";
  for (int i = 0; i < count; ++i) s += (i ? ";" : "") + value;
  return s + command;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSequences,
    testing::Values(HostileCase{"TwentyParametersColour", manyParameters(20, "31", 'm') + "x"},
                    HostileCase{"HundredSemicolons", "\x1b[" + std::string(100, ';') + "1mx"},
                    HostileCase{"TwentyParametersPosition", manyParameters(20, "99", 'H') + "x"},
                    HostileCase{"HugeNumbersPosition", "\x1b[99999999999999999999;99999999999999999999Hxy"},
                    HostileCase{"HugeNumbersEverywhere",
                                "\x1b[4294967296A\x1b[18446744073709551617B\x1b[65536C\x1b[70000D\x1b[65535Kz"},
                    HostileCase{"HugeColourNumbers", manyParameters(12, "4294967295", 'm') + "x"},
                    HostileCase{"EraseAfterSavedPositionAtRightEdge", "\x1b[25;80H\x1b[s\x1b[K\x1b[u\x1b[Kx"},
                    HostileCase{"WordWrapFullOfText", "\x1b[7h" + std::string(400, 'w') + " a b c " + std::string(300, 'q')},
                    HostileCase{"AllByteValues",
                                [] {
                                  std::string s;
                                  for (int i = 0; i < 256; ++i)
                                    if (i != 27) s += static_cast<char>(i);
                                  return s + s;
                                }()},
                    HostileCase{"UnterminatedSequence", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DoorWindows, ParametersPastTheTenthGoIntoTheTenth) {
  // Nine resets and then 1 and 34: the eleventh joins the tenth as 134,
  // which has no effect, so the result is plain grey, not bright blue.
  attribute(1, 0x4F);
  print(1, manyParameters(9, "0", ';') + "1;34mX");
  EXPECT_EQ(attrAt(1, 1), 0x07);
  // Exactly ten are all applied.
  attribute(1, 0x07);
  print(1, "\x1b[0;0;0;0;0;0;0;0;1;34mY");
  EXPECT_EQ(attrAt(1, 2), 0x09);
}

TEST_F(DoorWindows, RestoringAnUnsavedCursorGoesToTheScreenOrigin) {
  // The one sequence that may leave the window: window 2's cursor goes to
  // row 1, column 1, which lies in the caller area.
  print(2, "\x1b[uR");
  EXPECT_EQ(charAt(1, 1), 'R');
  EXPECT_EQ(cursorOf(2), std::make_pair(1, 2));
}

}  // namespace
