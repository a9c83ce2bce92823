/*
 * Draws the two status rows at the foot of the screen from the global door state and compares
 * them, text and colour, with tables of expected cells. Each case changes a few door fields on top
 * of the fixture's defaults, calls drawStatusLine and reads the rows back. The other tests check
 * that a redraw takes the time afresh and leaves the caller's window and cursor as they were. They
 * also check that clearing the caller screen reaches the line only on a remote call, and that
 * padding moves the cursor to the right only.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "call/display.h"
#include "call/status_line.h"
#include "common/local_screen.h"
#include "tests/call/input_fixture.h"

namespace {

using namespace input_test;

// Text-mode attribute bytes: the low four bits are the foreground, the next three the background,
// and bit 7 makes the cell blink. So 0x4E is yellow (14) on red (4), and 0x87 is grey (7) on
// black, blinking.
constexpr uint8_t BLACK_ON_GREY = 0x70;
constexpr uint8_t BLUE_ON_GREY = 0x71;
constexpr uint8_t YELLOW_ON_RED = 0x4E;
constexpr uint8_t BLINKING_GREY_ON_BLACK = 0x87;

// One stretch of cells the status rows must hold after a redraw.
struct Cells {
  // Both count from 1, as on the screen; column is that of the first character of text.
  int row, column;
  std::string text;
  uint8_t attribute;
};

// A case lists only the stretches it cares about; cells outside them are not compared. An empty
// setUp leaves the fixture's state as it is.
struct StatusCase {
  const char* name;
  std::function<void()> setUp;
  std::vector<Cells> expected;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

// n must not be negative: the cast would turn it into a huge length.
std::string blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

// The rows of a local call of JOHN SMITH at 10:00 with 60 minutes left and
// every flag off, column by column.
const std::vector<Cells> STANDARD_ROWS = {
    {24, 1, "  ", BLACK_ON_GREY},
    {24, 3, " (Local) JOHN SMITH" + blanks(18), BLACK_ON_GREY},
    {24, 40, "()    ", BLACK_ON_GREY},
    {24, 46, "(NGR)" + blanks(11), BLACK_ON_GREY},
    {24, 62, "Timeleft :  60" + blanks(4), BLACK_ON_GREY},
    {25, 1, " Lintelworks 4.0", BLUE_ON_GREY},
    {25, 17, blanks(17) + "Beckonary 1.0" + blanks(21), BLACK_ON_GREY},
    {25, 68, "10:00", BLACK_ON_GREY},
    {25, 73, " 10:00 ", BLACK_ON_GREY},
};

class StatusRows : public InputTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusRows, AreLaidOutCellByCell) {
  // Column 80 of both rows is never written.
  pc::machine().pokeByte(VIDEO, (23 * 80 + 79) * 2, 'Z');
  // A cell takes two bytes, character first, so row 25 column 80 is cell 24 * 80 + 79 = 1999 at
  // offset 3998. The marks must be in place before the drawing, or a write there would go unseen.
  pc::machine().pokeByte(VIDEO, (24 * 80 + 79) * 2, 'Z');
  // Runs after the fixture's own set-up, so a case overrides just the fields it names.
  if (GetParam().setUp) GetParam().setUp();
  drawStatusLine();
  for (const Cells& c : GetParam().expected) {
    SCOPED_TRACE("row " + std::to_string(c.row) + " column " + std::to_string(c.column));
    // The last column is inclusive: five characters from column 68 are read as columns 68 to 72.
    EXPECT_EQ(cells(c.row, c.column, c.column + static_cast<int>(c.text.size()) - 1), c.text);
    for (size_t i = 0; i < c.text.size(); ++i)
      EXPECT_EQ(attributeAt(c.row, c.column + static_cast<int>(i)), c.attribute) << "cell " << i;
  }
  EXPECT_EQ(cells(24, 80, 80), "Z");
  EXPECT_EQ(cells(25, 80, 80), "Z");
}

// Flags count as set at -1 only, so a printerFlag of 1 shows nothing. The title is centred on the
// whole row: 13 characters leave 33 columns before it, so it starts in column 34. Text that grows
// pushes what follows until column 79 cuts it off. A title of 50 fills columns 17 to 66, " 1.0"
// ends in 70, the first clock in 75, and only " 10:" of the second still fits. A name of 40
// likewise ends in column 51 and moves the flags to 52.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusRows,
    ::testing::Values(
        StatusCase{"LocalCall", nullptr, STANDARD_ROWS},
        StatusCase{"RemoteSpeed", [] { door.baudRate = 2400; }, {{24, 3, " (2400) JOHN SMITH ", BLACK_ON_GREY}}},
        StatusCase{"NodeOneWhenSharing",
                   [] { door.sharingMode = 1, door.nodeNumber = 1; },
                   {{24, 1, "1 ", YELLOW_ON_RED}, {24, 3, " (Local)", BLACK_ON_GREY}}},
        StatusCase{"NodeTwelveWhenSharing", [] { door.sharingMode = 1, door.nodeNumber = 12; },
                   {{24, 1, "12", YELLOW_ON_RED}}},
        StatusCase{"NodeHiddenWithoutSharing", [] { door.nodeNumber = 12; }, {{24, 1, "  ", BLACK_ON_GREY}}},
        StatusCase{"PageBellOnly", [] { door.pageBell = -1; }, {{24, 40, "(B)   (NGR)", BLACK_ON_GREY}}},
        StatusCase{"AllThreeFlags", [] { door.printerFlag = door.pageBell = door.callerAlarm = -1; },
                   {{24, 40, "(PBA) (NGR)", BLACK_ON_GREY}}},
        StatusCase{"FlagOfAnotherValueIsNotShown", [] { door.printerFlag = 1; }, {{24, 40, "()", BLACK_ON_GREY}}},
        StatusCase{"Graphics", [] { door.ansiGraphics = 1; }, {{24, 46, "(GR)", BLACK_ON_GREY}}},
        StatusCase{"Avatar", [] { door.ansiGraphics = 2; }, {{24, 46, "(AVT)", BLACK_ON_GREY}}},
        StatusCase{"FortyFiveMinutes", [] { door.minutesLeft = 45; }, {{24, 62, "Timeleft :  45 ", BLACK_ON_GREY}}},
        StatusCase{"NegativeMinutesHaveNoBlank", [] { door.minutesLeft = -3; },
                   {{24, 62, "Timeleft : -3 ", BLACK_ON_GREY}}},
        StatusCase{"ExitToDos",
                   [] { door.exitToDosFlag = -1; },
                   {{25, 73, "X", BLINKING_GREY_ON_BLACK}, {25, 74, "10:00 ", BLACK_ON_GREY}}},
        StatusCase{"SysopNext",
                   [] { door.sysopNextFlag = -1; },
                   {{25, 73, "N", BLINKING_GREY_ON_BLACK}, {25, 74, "10:00", BLACK_ON_GREY}}},
        StatusCase{"BothLettersMoveTheClock",
                   [] { door.exitToDosFlag = door.sysopNextFlag = -1; },
                   {{25, 73, "XN", BLINKING_GREY_ON_BLACK}, {25, 75, "10:00", BLACK_ON_GREY}}},
        StatusCase{"LongTitleIsNotCentredAndStopsBeforeColumn80",
                   [] { door.doorName = std::string(50, 'D'); },
                   {{25, 17, std::string(50, 'D') + " 1.010:00 10:", BLACK_ON_GREY},
                    {24, 3, " (Local) JOHN SMITH ", BLACK_ON_GREY}}},
        StatusCase{"OverlongNameStaysOnItsRow",
                   [] { door.fullName = std::string(100, 'N'); },
                   {{24, 3, " (Local) " + std::string(68, 'N'), BLACK_ON_GREY},
                    {25, 1, " Lintelworks 4.0", BLUE_ON_GREY}}},
        StatusCase{"ControlCharactersInTheNameAreCells",
                   [] { door.fullName = "JO\bHN\r\nS\x1b[2JM\aI\tT\x0cH"; },
                   {{24, 3, " (Local) JO\bHN\r\nS\x1b[2JM\aI\tT\x0cH" + blanks(9), BLACK_ON_GREY},
                    {24, 40, "()    (NGR)" + blanks(11) + "Timeleft :  60", BLACK_ON_GREY},
                    {25, 1, " Lintelworks 4.0", BLUE_ON_GREY},
                    {25, 17, blanks(17) + "Beckonary 1.0" + blanks(21) + "10:00 10:00", BLACK_ON_GREY}}},
        StatusCase{"LongNamePushesTheFlags",
                   [] { door.fullName = std::string(40, 'N'); },
                   {{24, 3, " (Local) " + std::string(40, 'N') + "()", BLACK_ON_GREY}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One second past 23:59:59 the clock must read 00:00, which a time kept from the first drawing
// would not show.
TEST_F(InputTest, StatusRowsShowTheClockAsItIsNow) {
  setClock(23, 59, 59);
  drawStatusLine();
  EXPECT_EQ(cells(25, 73, 78), " 23:59");
  host->fakeClock().advance(SECOND);
  drawStatusLine();
  EXPECT_EQ(cells(25, 73, 78), " 00:00");
}

TEST_F(InputTest, RedrawLeavesTheCallerAreaAsItWas) {
  localPrint("Half a line", 0);
  // The word at 0040:0060 is the BIOS cursor shape, which a redraw may change for a while but must
  // put back.
  uint16_t shapeBefore = pc::machine().peekWord(0x40, 0x60);
  drawStatusLine();
  EXPECT_EQ(door.currentWindow, 1);
  // "Half a line" has 11 characters, so the cursor waits in column 12.
  EXPECT_EQ(cursorOf(1), std::make_pair(1, 12));
  EXPECT_EQ(pc::machine().peekWord(0x40, 0x60), shapeBefore) << "the cursor is shown again as it was";
  localPrint(" and the rest", 0);
  EXPECT_EQ(cells(1, 1, 24), "Half a line and the rest");
}

TEST_F(InputTest, ClearingTheCallerScreenLocallySendsNothing) {
  goRemote();
  // A rate of 1 makes the call local while COM1 stays open, so a byte sent by mistake would still
  // turn up in sentToCaller.
  door.baudRate = 1;
  localPrint("Old text", 1);
  door.currentForeground = 14, door.currentBackground = 1;
  clearCallerScreen();
  EXPECT_EQ(cells(1, 1, 8), "        ");
  // Foreground 14 plus background 1 times 16 gives 0x1E.
  EXPECT_EQ(attributeAt(1, 1), 0x1E) << "the caller area takes the current colour";
  EXPECT_EQ(cursorOf(1), std::make_pair(1, 1));
  EXPECT_EQ(cells(24, 3, 10), " (Local)") << "the status rows are drawn afterwards";
  EXPECT_EQ(sentToCaller(), "");
}

TEST_F(InputTest, ClearingTheCallerScreenRemotelySendsFormFeed) {
  goRemote();
  clearCallerScreen();
  EXPECT_NE(sentToCaller().find('\x0C'), std::string::npos);
}

TEST_F(InputTest, PaddingStopsAtTheColumnAndNeverGoesBack) {
  door.currentWindow = 2;
  moveCursor(24, 10);
  padToColumn(15);
  EXPECT_EQ(cursorOf(2), std::make_pair(24, 15));
  // Column 12 lies left of the cursor, so the call has to leave it in column 15.
  padToColumn(12);
  EXPECT_EQ(cursorOf(2), std::make_pair(24, 15));
  moveCursor(3, 90);  // clamped into the status window
  EXPECT_EQ(cursorOf(2), std::make_pair(24, 80));
  door.currentWindow = 1;
}

}  // namespace
