// The ANSI handler of the door's windows: colours, cursor moves, erasing,
// wrap mode and what an unknown sequence shows.
#include <gtest/gtest.h>

#include "tests/screen/window_fixture.h"

namespace {

using namespace screen_test;

struct ColourCase {
  const char* name;
  uint8_t start;
  // Each element is a separate print call, so a split sequence proves that the half-read state
  // outlives the call.
  std::vector<std::string> prints;  // the sequence, perhaps split; "X" follows
  uint8_t expected;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class AnsiColour : public DoorWindows, public testing::WithParamInterface<ColourCase> {};

TEST_P(AnsiColour, AttributeOfTheNextCharacter) {
  const ColourCase& c = GetParam();
  attribute(1, c.start);
  for (const auto& text : c.prints) print(1, text);
  print(1, "X");
  // Nothing of the sequence is shown: X is the first cell written.
  EXPECT_EQ(charAt(1, 1), 'X');
  EXPECT_EQ(attrAt(1, 1), c.expected);
  EXPECT_EQ(cursorOf(1), std::make_pair(1, 2));
}

// In the attribute byte bit 7 is blink, bits 4-6 background, bit 3 intensity and bits 0-2
// foreground. ANSI numbers red 1 and blue 4, the screen the other way round, so 31 gives
// foreground 4 and 44 background 1. Parameters act left to right: 1;31 on 07h goes to 0Fh, then
// 0Ch. Reverse on 1Eh swaps background 1 with foreground 6 and keeps the intensity bit, giving
// 69h. In the last case the backspace falls between two digits without ending the number, so 44 is
// still read.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiColour,
    testing::Values(ColourCase{"BrightRed", 0x07, {"\x1b[1;31m"}, 0x0C},
                    ColourCase{"ResetThenBlueBackground", 0x0C, {"\x1b[0;44m"}, 0x17},
                    ColourCase{"ReverseSwapsColourBitsKeepsIntensity", 0x1E, {"\x1b[7m"}, 0x69},
                    ColourCase{"ReverseKeepsBlink", 0x9C, {"\x1b[7m"}, 0xC9},
                    ColourCase{"EmptyParameterIsReset", 0x4F, {"\x1b[m"}, 0x07},
                    ColourCase{"DimClearsIntensity", 0x1F, {"\x1b[2m"}, 0x17},
                    ColourCase{"UnderlineIsBlueForeground", 0x4E, {"\x1b[4m"}, 0x49},
                    ColourCase{"Blink", 0x17, {"\x1b[5m"}, 0x97},
                    ColourCase{"Hidden", 0x1F, {"\x1b[8m"}, 0x00},
                    ColourCase{"ForegroundKeepsIntensity", 0x1F, {"\x1b[32m"}, 0x1A},
                    ColourCase{"BackgroundKeepsBlink", 0x87, {"\x1b[46m"}, 0xB7},
                    ColourCase{"AnsiColourOrder", 0x00, {"\x1b[31;42m"}, 0x24},
                    ColourCase{"AllEightForegrounds", 0x00, {"\x1b[30;31;32;33;34;35;36;37m"}, 0x07},
                    ColourCase{"AppliedInOrder", 0x07, {"\x1b[1;0;33m"}, 0x06},
                    ColourCase{"ValuesWithoutEffect", 0x1E, {"\x1b[3;6;9;29;38;39;48;99m"}, 0x1E},
                    ColourCase{"EqualsSignIgnored", 0x07, {"\x1b[=1;=34m"}, 0x09},
                    ColourCase{"SplitAfterParameterDigit", 0x07, {"\x1b[3", "1m"}, 0x04},
                    ColourCase{"SplitAfterEscape", 0x07, {"\x1b", "[1m"}, 0x0F},
                    ColourCase{"SplitInThreePrints", 0x07, {"\x1b[", "4", "4m"}, 0x17},
                    ColourCase{"ControlCharacterInsideSequence", 0x07, {"\x1b[4\b4m"}, 0x17}),
    [](const auto& info) { return std::string(info.param.name); });

// Each window keeps its own attribute and its own half-read sequence; were these shared, window 2
// would swallow 4m as the end of the sequence begun in window 1.
TEST_F(DoorWindows, ColourSequenceInOneWindowLeavesTheOtherAlone) {
  print(1, "\x1b[1;31m");
  print(2, "s");
  EXPECT_EQ(attrAt(24, 1), 0x07);
  print(1, "\x1b[4");  // left open in window 1
  print(2, "4mX");     // digits and m are text in window 2
  EXPECT_EQ(textAt(24, 1, 4), "s4mX");
}

struct MoveCase {
  const char* name;
  int window;
  // Rows and columns are screen positions counted from 1, also for window 2, whose top row is 24.
  std::pair<int, int> start;
  std::string sequence;
  std::pair<int, int> expected;
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class AnsiCursor : public DoorWindows, public testing::WithParamInterface<MoveCase> {};

TEST_P(AnsiCursor, MovesStopAtTheWindowEdges) {
  const MoveCase& c = GetParam();
  moveTo(c.window, c.start.first, c.start.second);
  // Taken after moveTo, so only what the sequence itself writes is compared.
  auto before = memorySnapshot();
  print(c.window, c.sequence);
  EXPECT_EQ(cursorOf(c.window), c.expected);
  // A cursor move writes nothing but the hardware cursor.
  for (uint32_t a : changedAddresses(before, memorySnapshot())) EXPECT_TRUE(isCursorTable(a)) << std::hex << a;
}

// Window 1 covers rows 1-23 and window 2 rows 24-25, and positions are clamped to the window: 3;99
// in window 2 becomes row 24, column 80. Restoring with nothing saved is the exception, landing on
// 1,1 outside window 2. Counts are taken in sixteen bits, so 65537 is 1 and moves from row 12 to
// 13, while 65535 stays large and runs to the edge. A count of 0 moves by one.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiCursor,
    testing::Values(MoveCase{"UpStopsAtTop", 1, {2, 10}, "\x1b[5A", {1, 10}},
                    MoveCase{"UpZeroMeansOne", 1, {10, 10}, "\x1b[0A", {9, 10}},
                    MoveCase{"DownStopsAtBottom", 1, {20, 10}, "\x1b[9B", {23, 10}},
                    MoveCase{"DownInStatusArea", 2, {24, 10}, "\x1b[B", {25, 10}},
                    MoveCase{"UpInStatusAreaStopsAtItsTop", 2, {25, 10}, "\x1b[3A", {24, 10}},
                    MoveCase{"RightStopsAtRightEdge", 1, {5, 75}, "\x1b[10C", {5, 80}},
                    MoveCase{"RightWithoutParameter", 1, {5, 75}, "\x1b[C", {5, 76}},
                    MoveCase{"LeftStopsAtLeftEdge", 1, {5, 3}, "\x1b[10D", {5, 1}},
                    MoveCase{"HomeInStatusArea", 2, {25, 40}, "\x1b[H", {24, 1}},
                    MoveCase{"PositionInCallerArea", 1, {1, 1}, "\x1b[12;34H", {12, 34}},
                    MoveCase{"PositionWithF", 1, {1, 1}, "\x1b[7;8f", {7, 8}},
                    MoveCase{"PositionRowOnly", 1, {9, 9}, "\x1b[5H", {5, 1}},
                    MoveCase{"PositionClampedIntoStatusArea", 2, {24, 1}, "\x1b[3;99H", {24, 80}},
                    MoveCase{"PositionClampedBelowCallerArea", 1, {1, 1}, "\x1b[25;1H", {23, 1}},
                    MoveCase{"SaveMoveRestore", 1, {6, 7}, "\x1b[s\x1b[20;70H\x1b[u", {6, 7}},
                    MoveCase{"RestoreWithNothingSavedIsScreenOrigin", 2, {25, 5}, "\x1b[u", {1, 1}},
                    MoveCase{"HugeCountIsClamped", 1, {12, 40}, "\x1b[65535A\x1b[65535C", {1, 80}},
                    MoveCase{"CountWrapsAtSixteenBits", 1, {12, 40}, "\x1b[65537B", {13, 40}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DoorWindows, ClearScreenSequenceClearsOnlyItsWindow) {
  print(1, "caller text");
  print(2, "status text");
  // Set after the text, so the blanks must take the attribute current at the clear, not that of
  // the cells they replace.
  attribute(1, 0x1E);
  print(1, "\x1b[2J");
  EXPECT_EQ(cursorOf(1), std::make_pair(1, 1));
  for (int row = 1; row <= 23; ++row) {
    ASSERT_EQ(textAt(row, 1, 80), std::string(80, ' ')) << row;
    ASSERT_EQ(attrAt(row, 80), 0x1E) << row;
  }
  EXPECT_EQ(textAt(24, 1, 11), "status text");
  EXPECT_EQ(attrAt(24, 1), 0x07);
  // In the status area it homes to the status area's corner.
  print(2, "\x1b[2J");
  EXPECT_EQ(cursorOf(2), std::make_pair(24, 1));
}

TEST_F(DoorWindows, EraseToEndOfLineKeepsTheCursor) {
  // The text leaves the cursor at column 9, 4D takes it back to 5, and K blanks 5-80; XY then
  // fills 5 and 6, leaving the cursor at 7.
  print(1, "abcdefgh\x1b[4D\x1b[KXY");
  EXPECT_EQ(textAt(1, 1, 9), "abcdXY   ");
  EXPECT_EQ(cursorOf(1), std::make_pair(1, 7));
  attribute(1, 0x30);
  // Seven characters on row 2 leave the cursor at column 8; one row up, the erase starts there.
  print(1, "\r\nrow two\x1b[1A\x1b[K");
  // Row 1 from column 8 (above the cursor) in the current attribute.
  EXPECT_EQ(attrAt(1, 7), 0x07);
  for (int column = 8; column <= 80; ++column) ASSERT_EQ(attrAt(1, column), 0x30) << column;
  EXPECT_EQ(textAt(2, 1, 7), "row two");
  EXPECT_EQ(textAt(24, 1, 80), std::string(80, ' '));
}

struct TextCase {
  const char* name;
  std::string text;
  const char* shown;  // columns 1-8 of row 1
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class AnsiShownText : public DoorWindows, public testing::WithParamInterface<TextCase> {};

TEST_P(AnsiShownText, UnknownSequencesShowTheirLastCharacter) {
  const TextCase& c = GetParam();
  print(1, c.text);
  EXPECT_EQ(textAt(1, 1, 8), c.shown);
}

// The character that ends an unknown sequence is shown, while the escape, bracket and digits
// before it vanish: ESC [5Z gives Z. A question mark ends the sequence at once, so 7h follows as
// plain text. A second escape is likewise shown as a character, and [1m after it is text rather
// than a colour.
INSTANTIATE_TEST_SUITE_P(Cases, AnsiShownText,
                         testing::Values(TextCase{"ClearWithoutTwoShowsJ", "a\x1b[Jb", "aJb     "},
                                         TextCase{"ClearWithOneShowsJ", "a\x1b[1Jb", "aJb     "},
                                         TextCase{"EscapeThenLetterShowsLetter", "a\x1bxb", "axb     "},
                                         TextCase{"PrivateModeShowsItsText", "\x1b[?7h", "?7h     "},
                                         TextCase{"UnknownCommandLetter", "\x1b[5Zq", "Zq      "},
                                         TextCase{"EscapeEscapeShowsTheSecond", "\x1b\x1b[1m", "\x1b[1m    "},
                                         TextCase{"BlankEndsASequence", "\x1b[1 x", " x      "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DoorWindows, WrapModeSequences) {
  // ESC [?7h is shown as text and leaves word wrap off.
  print(1, "\x1b[?7h");
  // 75 letters and a blank leave columns 77-80 for the six-letter word, so without word wrap bcde
  // stays on row 1 and fg goes on to row 2.
  print(1, "\x1b[H" + std::string(75, 'a') + " bcdefg");
  EXPECT_EQ(textAt(2, 1, 3), "fg ");
  // With the equals sign, mode 7 turns word wrap on: the whole word moves down and columns 76-80
  // stay blank.
  print(1, "\x1b[2J\x1b[=7h" + std::string(75, 'a') + " bcdefg");
  EXPECT_EQ(textAt(2, 1, 7), "bcdefg ");
  EXPECT_EQ(textAt(1, 76, 80), "     ");
  // Any other mode number leaves it as it is; l switches it off whatever follows.
  print(1, "\x1b[2J\x1b[3h" + std::string(75, 'a') + " bcdefg");
  EXPECT_EQ(textAt(2, 1, 7), "bcdefg ");
  print(1, "\x1b[2J\x1b[25l" + std::string(75, 'a') + " bcdefg");
  EXPECT_EQ(textAt(2, 1, 3), "fg ");
}

TEST_F(DoorWindows, PlainWindowShowsEscapeSequencesAsText) {
  resetWindows();
  // Defined anew with 0 as its second argument, window 1 does not act on the sequence: ESC, [, 1
  // and m take a cell each, and A lands in column 5 with the attribute unchanged.
  define(1, 0, 1, 1, 23, 80);
  print(1, "\x1b[1mA");
  EXPECT_EQ(textAt(1, 1, 5), "\x1b[1mA");
  EXPECT_EQ(attrAt(1, 5), 0x07);
}

}  // namespace
