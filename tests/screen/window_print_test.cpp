// Printing with control characters, line wrap and word wrap, asserted on the
// cells of video memory. Most cases use a small window, rows 3-5 and columns
// 11-20, with the rest of the screen filled with '#', so a write outside it
// shows.
#include <gtest/gtest.h>

#include "tests/screen/window_fixture.h"

namespace {

using namespace screen_test;

constexpr int TOP = 3, LEFT = 11, BOTTOM = 5, RIGHT = 20;

class SmallWindow : public testing::Test {
 protected:
  void SetUp() override {
    test::freshMachine();
    resetWindows();
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column)
        pc::machine().pokeByte(COLOUR, static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2), '#');
    define(1, 0, TOP, LEFT, BOTTOM, RIGHT);
    (void)clearWindow(1);
    ansiOn(1);
  }
  void TearDown() override { resetWindows(); }

  static std::string windowRow(int row) { return textAt(row, LEFT, RIGHT); }

  static void expectOutsideUntouched() {
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column) {
        bool inside = row >= TOP && row <= BOTTOM && column >= LEFT && column <= RIGHT;
        if (!inside) {
          ASSERT_EQ(charAt(row, column), '#') << row << "," << column;
        }
      }
  }
};

struct PrintCase {
  const char* name;
  std::vector<std::string> prints;
  std::array<const char*, 3> rows;  // rows 3-5, columns 11-20
  std::pair<int, int> cursor;       // 1-based screen row and column
};

void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }

class PrintCases : public SmallWindow, public testing::WithParamInterface<PrintCase> {};

TEST_P(PrintCases, CellsAndCursor) {
  const PrintCase& c = GetParam();
  for (const auto& text : c.prints) print(1, text);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(windowRow(TOP + i), c.rows[i]) << "row " << TOP + i;
  EXPECT_EQ(cursorOf(1), c.cursor);
  expectOutsideUntouched();
  // The hardware cursor follows the window's cursor (0-based in the BIOS).
  EXPECT_EQ(pc::machine().peekWord(0x40, 0x50), ((c.cursor.first - 1) << 8) | (c.cursor.second - 1));
}

// With no console possible, the hardware cursor is left where it is, but
// the cells and the window's cursor are exactly those of a seen screen: word
// wrap reads the cells back, and the door erases a prompt to the caller by
// the window's column.
TEST_P(PrintCases, AScreenNobodyCanSeeGetsTheSameCells) {
  const PrintCase& c = GetParam();
  static_cast<test::TestHost&>(pc::machine().host()).screenSeen = false;
  const uint16_t hardwareCursor = pc::machine().peekWord(0x40, 0x50);
  for (const auto& text : c.prints) print(1, text);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(windowRow(TOP + i), c.rows[i]) << "row " << TOP + i;
  EXPECT_EQ(cursorOf(1), c.cursor);
  expectOutsideUntouched();
  EXPECT_EQ(pc::machine().peekWord(0x40, 0x50), hardwareCursor);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintCases,
    testing::Values(
        PrintCase{"PlainText", {"abc"}, {"abc       ", "          ", "          "}, {3, 14}},
        PrintCase{"CrLf", {"abc\r\nde"}, {"abc       ", "de        ", "          "}, {4, 13}},
        PrintCase{"LfKeepsTheColumn", {"abc\nde"}, {"abc       ", "   de     ", "          "}, {4, 16}},
        PrintCase{"BackspaceMovesWithoutErasing", {"abc\b"}, {"abc       ", "          ", "          "}, {3, 13}},
        PrintCase{"BackspaceThenOverwrite", {"abc\b\bX"}, {"aXc       ", "          ", "          "}, {3, 13}},
        PrintCase{"BackspaceAtLeftDoesNothing", {"\b\bX"}, {"X         ", "          ", "          "}, {3, 12}},
        PrintCase{"BellWritesNothing", {"a\ab"}, {"ab        ", "          ", "          "}, {3, 13}},
        // Tab stops every 8 columns from the screen's edge: 0-based 10 -> 16.
        PrintCase{"TabToNextStop", {"\tx"}, {"      x   ", "          ", "          "}, {3, 18}},
        PrintCase{"TabPastRightEdgeGoesToNextLine", {"\t\tx"}, {"          ", "x         ", "          "}, {4, 12}},
        PrintCase{"FullRowWrapsToNextRow", {"0123456789ab"}, {"0123456789", "ab        ", "          "}, {4, 13}},
        PrintCase{"BottomRightScrollsTheWindow",
                  {"0123456789abcdefghijABCDEFGHIJ"},
                  {"abcdefghij", "ABCDEFGHIJ", "          "},
                  {5, 11}},
        PrintCase{"LfOnBottomRowScrolls", {"top\n\n\nX"}, {"          ", "          ", "   X      "}, {5, 15}},
        PrintCase{"FormFeedClearsAndHomes", {"abc\r\ndef\fZ"}, {"Z         ", "          ", "          "}, {3, 12}},
        // Word wrap, switched on by ESC [7h.
        PrintCase{"WordMovesToNextLine",
                  {"\x1b[7hhello worlds"},
                  {"hello     ", "worlds    ", "          "},
                  {4, 17}},
        PrintCase{"WordWrapWithoutBlankWrapsPlainly",
                  {"\x1b[7habcdefghijkl"},
                  {"abcdefghij", "kl        ", "          "},
                  {4, 13}},
        PrintCase{"WordWrapBlankInLastColumnWrapsPlainly",
                  {"\x1b[7habcdefghi x"},
                  {"abcdefghi ", "x         ", "          "},
                  {4, 12}},
        // A blank in the left column is no place to break: the word would
        // fill the whole next row.
        PrintCase{"WordWrapIgnoresBlankInLeftColumn",
                  {"\x1b[7h abcdefghijk"},
                  {" abcdefghi", "jk        ", "          "},
                  {4, 13}},
        PrintCase{"WordWrapOnBottomRowScrollsFirst",
                  {"\x1b[7h\r\n\r\nhello worlds"},
                  {"          ", "hello     ", "worlds    "},
                  {5, 17}},
        PrintCase{"WordWrapSwitchedOffAgain",
                  {"\x1b[7h\x1b[lhello worlds"},
                  {"hello worl", "ds        ", "          "},
                  {4, 13}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmallWindow, WordMovedKeepsItsAttributesAndLeavesBlanksInTheCurrentOne) {
  print(1, "\x1b[7h");
  attribute(1, 0x1E);
  print(1, "hello ");
  attribute(1, 0x4F);
  print(1, "wor");
  attribute(1, 0x07);
  print(1, "ld");
  EXPECT_EQ(windowRow(4), "world     ");
  for (int column = LEFT; column < LEFT + 3; ++column) EXPECT_EQ(attrAt(4, column), 0x4F) << column;
  EXPECT_EQ(attrAt(4, LEFT + 3), 0x07);
  EXPECT_EQ(attrAt(4, LEFT + 4), 0x07);
  // The cells the word left are blanks in the attribute in use at the wrap.
  for (int column = LEFT + 6; column <= RIGHT; ++column) {
    EXPECT_EQ(charAt(3, column), ' ') << column;
    EXPECT_EQ(attrAt(3, column), 0x07) << column;
  }
}

TEST(WordWrapOneRow, WordInASingleRowWindowSurvivesTheScroll) {
  // The word's row is scrolled away by the line feed; the word must still
  // arrive, and the row above the window must not be touched.
  test::freshMachine();
  resetWindows();
  pc::machine().pokeByte(COLOUR, static_cast<uint16_t>(((10 - 1) * 80 + 20 - 1) * 2), '#');
  define(1, 0, 11, 1, 11, 20);
  ansiOn(1);
  print(1, "\x1b[7h");
  auto before = memorySnapshot();
  print(1, "the quick brown wolves");
  EXPECT_EQ(textAt(11, 1, 20), "wolves              ");
  EXPECT_EQ(charAt(10, 20), '#');
  for (uint32_t a : changedAddresses(before, memorySnapshot()))
    EXPECT_TRUE(isCursorTable(a) || isTickCount(a) || (a >= cellAddress(11, 1) && a < cellAddress(11, 21)))
        << std::hex << a;
  resetWindows();
}

TEST(TabStops, StopOnTheRightEdgeColumnIsKept) {
  test::freshMachine();
  resetWindows();
  define(1, 0, 1, 1, 5, 17);  // the right edge is 0-based column 16, a stop
  print(1, "\t\tx");
  EXPECT_EQ(charAt(1, 17), 'x');
  EXPECT_EQ(cursorOf(1), std::make_pair(2, 1));
  resetWindows();
}

TEST_F(SmallWindow, ScrollUsesTheWindowAttributeForTheNewLine) {
  attribute(1, 0x1E);
  print(1, "\r\n\r\n\r\n");
  for (int column = LEFT; column <= RIGHT; ++column) EXPECT_EQ(attrAt(BOTTOM, column), 0x1E);
}

TEST_F(SmallWindow, BellRingsThroughTheBiosTeletype) {
  int bells = 0;
  pc::FarPtr bios = pc::machine().vector(0x10);
  pc::machine().setVector(0x10, pc::machine().registerHandler([&](pc::Registers& r) {
    if (r.ax == 0x0E07) ++bells;
    pc::machine().callFar(bios, r);
  }));
  print(1, "\a\x1b[\a1m\a");
  EXPECT_EQ(bells, 3);
  EXPECT_EQ(cursorOf(1), std::make_pair(TOP, LEFT));
}

TEST_F(SmallWindow, EmptyTextChangesNothing) {
  moveTo(1, 4, 15);
  pc::machine().pokeWord(pc::bda::SEGMENT, pc::bda::CURSOR_POSITIONS, 0x1234);  // where a BIOS cursor call would show
  auto before = memorySnapshot();
  print(1, "");
  EXPECT_TRUE(changedAddresses(before, memorySnapshot()).empty());
}

TEST_F(SmallWindow, HardwareCursorIsPlacedOncePerPrint) {
  int cursorCalls = 0;
  pc::FarPtr bios = pc::machine().vector(0x10);
  pc::machine().setVector(0x10, pc::machine().registerHandler([&](pc::Registers& r) {
    if (r.ah() == 0x02) ++cursorCalls;
    pc::machine().callFar(bios, r);
  }));
  print(1, "many characters\r\nand lines\r\n");
  EXPECT_EQ(cursorCalls, 1);
}

TEST_F(SmallWindow, PrintingAsCellsStoresEveryControlCodeAndWrapsAtTheEdge) {
  int bells = 0;
  pc::FarPtr bios = pc::machine().vector(0x10);
  pc::machine().setVector(0x10, pc::machine().registerHandler([&](pc::Registers& r) {
    if (r.ax == 0x0E07) ++bells;
    pc::machine().callFar(bios, r);
  }));
  attribute(1, 0x1E);
  const std::string text = "a\bb\rc\nd\x1b[2Je\af\tg\x0ch";
  EXPECT_EQ(windowPrintCells(1, text), WINDOW_OK);
  EXPECT_EQ(windowRow(TOP), text.substr(0, 10));
  EXPECT_EQ(windowRow(TOP + 1), text.substr(10) + std::string(20 - text.size(), ' '));
  for (int column = LEFT; column <= RIGHT; ++column) EXPECT_EQ(attrAt(TOP, column), 0x1E) << column;
  EXPECT_EQ(cursorOf(1), std::make_pair(TOP + 1, LEFT + static_cast<int>(text.size()) - 10));
  EXPECT_EQ(bells, 0);
  expectOutsideUntouched();
}

TEST_F(SmallWindow, PrintingAsCellsLeavesAnUnfinishedEscapeSequenceToTheNextPrint) {
  print(1, "\x1b[3");
  (void)windowPrintCells(1, "\x1b");
  print(1, "1mx");
  EXPECT_EQ(windowRow(TOP), "\x1bx        ");
  EXPECT_EQ(attrAt(TOP, LEFT + 1), 0x04) << "ESC [31m still made it red";
}

TEST(PrintingAsCells, AnUndefinedOrUnknownWindowIsRefused) {
  test::freshMachine();
  resetWindows();
  auto before = memorySnapshot();
  EXPECT_EQ(windowPrintCells(1, "x"), WINDOW_UNDEFINED);
  EXPECT_EQ(windowPrintCells(3, "x"), BAD_WINDOW);
  EXPECT_TRUE(changedAddresses(before, memorySnapshot()).empty());
  resetWindows();
}

TEST(DoorWindowLayout, BottomRightCellOfTheCallerAreaScrollsOnlyTheCallerArea) {
  test::freshMachine();
  resetWindows();
  define(1, 0, 1, 1, 23, 80);
  define(2, 0, 24, 1, 25, 80);
  print(2, "status");
  print(1, "first");
  moveTo(1, 23, 80);
  print(1, "Z");
  EXPECT_EQ(cursorOf(1), std::make_pair(23, 1));
  EXPECT_EQ(charAt(22, 80), 'Z');
  EXPECT_EQ(textAt(23, 1, 80), std::string(80, ' '));
  // "first" on row 1 scrolled off the top; the status rows stay as they were.
  EXPECT_EQ(textAt(1, 1, 5), "     ");
  EXPECT_EQ(textAt(24, 1, 6), "status");
  resetWindows();
}

}  // namespace
