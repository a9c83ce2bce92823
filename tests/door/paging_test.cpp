/*
 * Tests how the paging tune is chosen and the logo built, then runs the door's whole paging
 * sequence on a simulated machine. The selector and logo tests call their functions directly on
 * texts. The sequence tests queue keystrokes at set times first, because the run does not come
 * back until the call has ended. They then judge the call by what it leaves behind: the screen
 * rows and colours, the speaker's counts, the door state and the time of the exit.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/door_state.h"
#include "door/logo.h"
#include "door/paging.h"
#include "platform/pc/speaker.h"
#include "tests/startup/startup_fixture.h"

namespace {

using startup_test::DoorFixture;

// --- The tune selector ---------------------------------------------------

struct TuneCase {
  const char* fifthLine;  // as it stands in the configuration file
  PagingTune tune;
};

void PrintTo(const TuneCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.fifthLine)); }

class TuneSelector : public ::testing::TestWithParam<TuneCase> {};

// The text passes through both steps, reading the item and choosing the tune, so a case can depend
// on either. "2,3" is cut to "2" by the reader, while the quotes in "\"old, loud\"" keep its comma
// from ending the item.
TEST_P(TuneSelector, ChoosesFromTheFifthLine) {
  auto file = ConfigFile::ofText(std::string(GetParam().fifthLine) + "\r\n");
  EXPECT_EQ(choosePagingTune(readListItem(*file)), GetParam().tune) << GetParam().fifthLine;
}

// After the reader has dropped leading blanks, an item that begins with "old" in any case means
// the bells and exactly "2" means the second tune. The other items here fall back to the first
// tune, "2 " with its trailing blank among them.
INSTANTIATE_TEST_SUITE_P(Table, TuneSelector,
                         ::testing::Values(TuneCase{"1", PagingTune::TUNE_1},           //
                                           TuneCase{"2", PagingTune::TUNE_2},           //
                                           TuneCase{"   2", PagingTune::TUNE_2},        // leading blanks skipped
                                           TuneCase{"2,3", PagingTune::TUNE_2},         // the item ends at a comma
                                           TuneCase{"\"2\"", PagingTune::TUNE_2},       // quoted
                                           TuneCase{"2 ", PagingTune::TUNE_1},          // trailing blank stays
                                           TuneCase{"3", PagingTune::TUNE_1},           //
                                           TuneCase{"", PagingTune::TUNE_1},            //
                                           TuneCase{"OLD", PagingTune::FIVE_BELLS},     //
                                           TuneCase{"old beeps", PagingTune::FIVE_BELLS},
                                           TuneCase{"OLDIE", PagingTune::FIVE_BELLS},   //
                                           TuneCase{"  oLd", PagingTune::FIVE_BELLS},   //
                                           TuneCase{"OL", PagingTune::TUNE_1},          //
                                           TuneCase{"\"old, loud\"", PagingTune::FIVE_BELLS}));

// A configuration that ends before its fifth line behaves like one whose fifth line is empty.
TEST(ListItem, NothingLeftToReadIsEmpty) {
  auto file = ConfigFile::ofText("");
  EXPECT_EQ(readListItem(*file), "");
  EXPECT_EQ(choosePagingTune(readListItem(*file)), PagingTune::TUNE_1);
}

// --- The logo ------------------------------------------------------------

// The logo's characters without the colour codes.
std::string plain(const std::string& text) {
  std::string s;
  for (size_t i = 0; i < text.size(); ++i) {
    // A colour code is four characters long, @X and two more. The step of 3 and the loop's own ++i
    // pass over it, so "@X0C!" leaves "!".
    if (text.compare(i, 2, "@X") == 0) {
      i += 3;
      continue;
    }
    s += text[i];
  }
  return s;
}

TEST(Logo, IsABoxOfThirtySixColumnsStartingAtColumnTwentyTwo) {
  auto lines = logoFrameLines();
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("frame line " + std::to_string(i + 1));
    std::string p = plain(lines[i]);
    // 21 blanks, a border, 34 columns inside and a border make 57. The length is asserted because
    // the indexes below reach up to 56.
    ASSERT_EQ(p.size(), 57u);
    EXPECT_EQ(p.substr(0, 21), std::string(21, ' '));
    // Comparing the two conditions checks both directions: the first ten lines begin with this
    // colour code and the later ones do not.
    EXPECT_EQ(lines[i].compare(0, 4, "@X0F") == 0, i < 10);
    // These are code page 437 box characters: corners on the first and last line, vertical bars on
    // those between.
    char left = i == 0 ? '\xDA' : i == 13 ? '\xC0' : '\xB3';
    char right = i == 0 ? '\xBF' : i == 13 ? '\xD9' : '\xB3';
    EXPECT_EQ(p[21], left);
    EXPECT_EQ(p[56], right);
    if (i == 0 || i == 13) {
      EXPECT_EQ(p.substr(22, 34), std::string(34, '\xC4'));
    }
    // Inside the box stand blanks, full and half blocks and horizontal lines. The mask prints a
    // high byte as a positive number where char is signed.
    for (char c : p.substr(22, 34))
      EXPECT_TRUE(c == ' ' || c == '\xDB' || c == '\xDF' || c == '\xDC' || c == '\xC4') << int(c & 0xFF);
  }
  EXPECT_EQ(logoHeader(), "@X0F     Quenlowe Presents....");
}

// --- The whole sequence on the test machine -------------------------------

class PagingSequence : public DoorFixture {
 protected:
  // Runs the program on a local call; returns the exit code.
  int run(const std::string& tune) {
    // The configuration's five lines in order: the drop file, the board's name, the sysop's two
    // names and the tune selector.
    std::string config = writeConfig({dir.file("PCBOARD.SYS"), "Harbour BBS", "Morgan", "Ashdown", tune});
    pc::machine().dos().commandTail = config + " LOCAL";
    try {
      runPagingSequence();
    } catch (const pc::ProgramExit& e) {
      // The time is read at the exit, from the machine's own clock, so a test can tell which
      // queued key the call was still waiting for.
      endedAt = pc::machine().clock().monotonicMicros();
      return e.code;
    }
    // Reached when the sequence returns without ending the program; no test expects -1, so that
    // counts as a failure.
    return -1;
  }

  static constexpr int64_t SECOND = 1'000'000;
  int64_t endedAt = 0;
};

// The answers come ten seconds apart. An end before 30 seconds would mean that the last wait did
// not hold the call until its key.
TEST_F(PagingSequence, ALocalCallRunsFromLogoToSignOff) {
  host->typeTextAt(0, "john smith\rn\r");
  host->typeTextAt(10 * SECOND, "x");             // the first press-any-key
  host->typeTextAt(20 * SECOND, "need a hand\r");  // the chat reason
  host->typeTextAt(30 * SECOND, "q");             // the last press-any-key
  EXPECT_EQ(run("1"), 0);
  EXPECT_GE(endedAt, 30 * SECOND);
  EXPECT_EQ(door.doorName, "Beckonary");
  EXPECT_EQ(door.doorVersion, "0.01quill");
  EXPECT_EQ(door.pagingTune, "1");
  EXPECT_FALSE(door.configFile);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(door.signOffLine1.rfind("Beckonary", 0), 0u);
  EXPECT_EQ(door.signOffLine2, "Returning to Harbour BBS");

  // rowHolding gives the row counted from 1, or 0 when no row holds the text, so the row is
  // checked before it is compared with others.
  int hint = rowHolding("Morgan Press F10 to activate Chat Mode, after music stops!!");
  ASSERT_GT(hint, 0);
  EXPECT_EQ(attributeOf("Morgan Press F10"), 0x0F);
  EXPECT_GT(rowHolding(" Please Enter reason for CHAT :> need a hand"), 0);
  int goodbye = rowHolding(door.signOffLine1);
  ASSERT_GT(goodbye, hint);
  EXPECT_EQ(rowHolding("Returning to Harbour BBS"), goodbye + 1);
  // No ANSI: the tune is neither sent, nor shown, nor played for the sysop.
  EXPECT_EQ(rowHolding("f#8"), 0);
  EXPECT_EQ(pc::machine().speaker().counts().strings, 0);
}

TEST_F(PagingSequence, TheLogoIsDrawnInItsColours) {
  host->typeTextAt(0, "john\rn\r");
  // Stop at the first wait with the logo still on the screen.
  host->onWait = [] {
    // The exception leaves from inside the wait and ends in run's catch. Code 99 keeps this early
    // stop apart from a normal end, 0, and from a plain return, -1.
    if (DoorFixture::rowHolding("Press") > 0) throw pc::ProgramExit{99};
  };
  EXPECT_EQ(run("1"), 99);
  // The blanks are part of the search so that it finds the box's upper left corner in column 22
  // and nothing else.
  int top = rowHolding(std::string(21, ' ') + "\xDA");
  ASSERT_GT(top, 0);
  EXPECT_EQ(rowHolding("Quenlowe Presents...."), top - 3);
  EXPECT_EQ(test::screenAttribute(top, 22), 0x0A);
  EXPECT_EQ(test::screenAttribute(top, 57), 0x0A);
  EXPECT_EQ(static_cast<uint8_t>(test::screenRow(top + 13)[21]), 0xC0);
  // Letters: red with grey shading above, bright blue with bright white below.
  for (int r = 1; r <= 12; ++r) {
    std::string row = test::screenRow(top + r);
    for (int col = 23; col <= 56; ++col) {
      // Columns count from 1 and the string from 0, so column 23 is row[22].
      uint8_t c = static_cast<uint8_t>(row[col - 1]);
      if (c == ' ') continue;
      uint8_t a = test::screenAttribute(top + r, col);
      // Rows 1 to 6 hold the upper word in red or grey, rows 7 to 12 the lower one in bright blue
      // or bright white.
      if (r <= 6) EXPECT_TRUE(a == 0x04 || a == 0x07) << "row " << r << " col " << col;
      else EXPECT_TRUE(a == 0x09 || a == 0x0F) << "row " << r << " col " << col;
    }
  }
}

TEST_F(PagingSequence, TheOldSelectorRingsFiveBells) {
  // Keys queued together wait until they are asked for: the name, n for no ANSI, a key for the
  // logo, an empty chat reason and the last key.
  host->typeTextAt(0, "john\rn\rx\rq");
  EXPECT_EQ(run("old beeps"), 0);
  EXPECT_GT(rowHolding("\x01 \x01 \x01 \x01 \x01 "), rowHolding("Press F10"));
  // A local call beeps on the sysop's speaker: the page bell is forced on.
  EXPECT_EQ(pc::machine().speaker().counts().beeps, 5);
  EXPECT_EQ(pc::machine().speaker().counts().strings, 0);
}

TEST_F(PagingSequence, ATuneForAnAnsiCallerIsPlayedButNeverShownOnTheLocalScreen) {
  struct Case {
    const char* selector;
    int64_t strings;
  };
  // The first tune is seven strings and the second five; the empty selector must give the first
  // tune's count.
  for (const Case& c : {Case{"1", 7}, Case{"2", 5}, Case{"", 7}}) {
    SCOPED_TRACE(c.selector);
    // Set up again for each selector, so that the counts and the screen of the call before do not
    // carry over.
    SetUp();
    host->typeTextAt(0, "john\ry\rx\rq");
    EXPECT_EQ(run(c.selector), 0);
    EXPECT_EQ(pc::machine().speaker().counts().strings, c.strings);
    EXPECT_EQ(door.suppressLocalEcho, 0);
    // Pieces of the tunes' text and the bell characters are looked for, since either would show
    // that the music had leaked onto the screen.
    EXPECT_EQ(rowHolding("f#8"), 0);
    EXPECT_EQ(rowHolding("MBL16"), 0);
    EXPECT_EQ(rowHolding("\x01 \x01"), 0);
  }
}

TEST_F(PagingSequence, AChatAtTheLastWaitStillNeedsOneMoreKey) {
  // F10 arrives as a NUL followed by its scan code. The braces build the string from characters,
  // as a literal would end at the NUL.
  const std::string F10{'\0', '\x44'};
  host->typeTextAt(0, "john\rn\rx\r");
  host->typeKeysAt(10 * SECOND, {F10});
  host->typeTextAt(11 * SECOND, "hello there");
  host->typeKeysAt(20 * SECOND, {"\x1b"});
  host->typeTextAt(100 * SECOND, "q");
  EXPECT_EQ(run("1"), 0);
  // The chat runs from 10 to 20 seconds. Ending no earlier than 100 shows that neither the chat's
  // keys nor the ESC that closed it counted as the awaited key.
  EXPECT_GE(endedAt, 100 * SECOND);
  EXPECT_GT(rowHolding(door.signOffLine1), 0);
}

TEST_F(PagingSequence, NobodyAtTheKeyboardEndsTheCallAfterTheInactivityLimit) {
  host->typeTextAt(0, "john\rn\r");
  EXPECT_EQ(run("1"), 0);
  // No key comes after the name and the ANSI answer, so the limit ends the call at a wait, still
  // with exit code 0. The upper bound catches a limit that starts over.
  EXPECT_GE(endedAt, 300 * SECOND);
  EXPECT_LT(endedAt, 400 * SECOND);
}

TEST_F(PagingSequence, AnEmptySysopNameLeavesTheHintsOwnBlank) {
  // Written here because run always fills in the sysop's names.
  std::string config = writeConfig({dir.file("PCBOARD.SYS"), "Harbour BBS", "", "", "1"});
  pc::machine().dos().commandTail = config + " LOCAL";
  host->typeTextAt(0, "john\rn\rx\rq");
  try {
    runPagingSequence();
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  int row = rowHolding(" Press F10 to activate");
  ASSERT_GT(row, 0);
  // With the name gone, the blank that stood between it and "Press" is left in the first column.
  EXPECT_EQ(test::screenRow(row).substr(0, 7), " Press ");
}

}  // namespace
