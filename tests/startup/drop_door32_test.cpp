// DOOR32.SYS as a board writes it -> the door state, the handle handed to the
// host and the port the driver opens; the file itself is never written.
#include <functional>
#include <utility>

#include "call/closing.h"
#include "startup/drop_files.h"
#include "tests/startup/drop_test_support.h"
#include "tests/support/program_exit.h"

namespace {

using drop_test::joined;
using drop_test::patched;

// A telnet caller whose socket is descriptor 8, as Linux boards write it.
const std::vector<std::string> BOARD_LINES = {"2",  "8",  "38400", "Harbour BBS 1.0", "17", "Mason Green",
                                              "Zed", "100", "90",   "1",               "3"};

using Handles = std::vector<std::pair<int, int64_t>>;

// One row of the table. A row built with a null check, such as the one whose handle is no number,
// is judged by its handles, its divisor and the untouched file alone.
struct ReadCase {
  std::string name;
  std::string file;
  std::function<void()> check;  // the door state after reading
  Handles handles;              // what the host was handed
  // The divisor is 115200 divided by the speed: 38400 gives 3, 19200 gives 6 and 115200 gives 1. A
  // wrong rounding of a connect rate therefore shows up here as well as in door.baudRate.
  int divisor;                  // programmed on COM1; 0: the port was never opened
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. It makes a failure show the row's name instead of the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class Door32Read : public drop_test::DropFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Door32Read, FillsTheCallerAndHandsTheConnectionOver) {
  const ReadCase& c = GetParam();
  dir.write("door32.sys", c.file);
  door.dropFilePath = dir.file("door32.sys");
  // run gives nothing when the reader returns, and the exit code when it ends the start-up. ASSERT
  // is used because the checks below would judge a half-filled door state; the screen text then
  // shows why it ended.
  ASSERT_EQ(run([] { readDoor32("", ""); }), std::nullopt) << screenText();
  if (c.check) c.check();
  // The whole list is compared, so a second hand-over of the same handle fails just as a missing
  // one does.
  EXPECT_EQ(host->adoptedHandles, c.handles);
  EXPECT_EQ(uart(1).divisor, c.divisor);
  // For a local row the divisor is 0 and the expected line control value becomes 0x00: the
  // register must be as untouched as the divisor.
  EXPECT_EQ(uart(1).lastLcr, c.divisor ? 0x03 : 0x00) << "8 data bits, no parity, 1 stop bit";
  EXPECT_EQ(dir.read("door32.sys"), c.file) << "the reader leaves the file alone";
}

const std::vector<std::string> MINIMAL = {"2", "5", "0"};

INSTANTIATE_TEST_SUITE_P(
    Table, Door32Read,
    ::testing::Values(
        ReadCase{"TelnetCrLf", joined(BOARD_LINES),
                 [] {
                   EXPECT_EQ(door.comPort, 1);
                   EXPECT_EQ(door.baudRate, 38400);
                   EXPECT_EQ(door.dataBits, 8);
                   EXPECT_EQ(door.userRecordNumber, 17);
                   EXPECT_EQ(door.fullName, "Mason Green");
                   // The blank between the names is kept in both halves, so joining firstName and
                   // lastName would double it; fullName is the one to use for the whole name.
                   EXPECT_EQ(door.firstName, "Mason ");
                   EXPECT_EQ(door.lastName, " Green");
                   // No line of the file holds the sysop's name, so this value has to come from
                   // outside the file and be in place after the read.
                   EXPECT_EQ(door.sysopFullName, "Morgan Ashdown");
                   EXPECT_EQ(door.securityLevel, 100);
                   EXPECT_EQ(door.minutesAtEntry, 90);
                   EXPECT_EQ(door.timeUpMinute, 10 * 60 + 30 + 90);
                   EXPECT_EQ(door.minutesLeft, 90);
                   EXPECT_EQ(door.timeEnteredDoor, "10:30");
                   EXPECT_EQ(door.ansiGraphics, 1);
                   EXPECT_EQ(door.nodeNumber, 3);
                   EXPECT_EQ(door.currentForeground, 7);
                   EXPECT_EQ(door.suppressLocalEcho, 0);
                 },
                 Handles{{1, 8}}, 3},
        ReadCase{"LfAloneAndNoFinalLineEnd",
                 joined(BOARD_LINES, "\n").substr(0, joined(BOARD_LINES, "\n").size() - 1),
                 [] { EXPECT_EQ(door.nodeNumber, 3); }, Handles{{1, 8}}, 3},
        ReadCase{"MixedLineEnds",
                 joined({BOARD_LINES.begin(), BOARD_LINES.begin() + 5}, "\n") +
                     joined({BOARD_LINES.begin() + 5, BOARD_LINES.end()}) + "lines past 11 are not read\r\n",
                 [] {
                   EXPECT_EQ(door.fullName, "Mason Green");
                   EXPECT_EQ(door.nodeNumber, 3);
                 },
                 Handles{{1, 8}}, 3},
        // Comm type 0 is the person at the keyboard: no handle, no port.
        ReadCase{"LocalCall", joined(patched(BOARD_LINES, {{1, "0"}, {2, "0"}})),
                 [] {
                   EXPECT_EQ(door.baudRate, 1);
                   EXPECT_EQ(door.comPort, 0);
                   EXPECT_EQ(door.fullName, "Mason Green");
                 },
                 Handles{}, 0},
        ReadCase{"SerialHandleAtItsSpeed", joined(patched(BOARD_LINES, {{1, "1"}, {2, "4"}, {3, "19200"}})),
                 [] { EXPECT_EQ(door.baudRate, 19200); }, Handles{{1, 4}}, 6},
        // Telnet has no speed: 0, a rate past the driver's table or no number
        // opens at 115200; a modem's connect rate at the next rate up.
        ReadCase{"SpeedZero", joined(patched(BOARD_LINES, {{3, "0"}})),
                 [] { EXPECT_EQ(door.baudRate, 115200); }, Handles{{1, 8}}, 1},
        ReadCase{"SpeedPastTheTable", joined(patched(BOARD_LINES, {{3, "1000000"}})),
                 [] { EXPECT_EQ(door.baudRate, 115200); }, Handles{{1, 8}}, 1},
        ReadCase{"SpeedNotANumber", joined(patched(BOARD_LINES, {{3, "fast"}})),
                 [] { EXPECT_EQ(door.baudRate, 115200); }, Handles{{1, 8}}, 1},
        ReadCase{"ConnectRateOpensAtTheNextRateUp", joined(patched(BOARD_LINES, {{3, "33600"}})),
                 [] { EXPECT_EQ(door.baudRate, 38400); }, Handles{{1, 8}}, 3},
        ReadCase{"Speed57600", joined(patched(BOARD_LINES, {{3, "57600"}})),
                 [] { EXPECT_EQ(door.baudRate, 57600); }, Handles{{1, 8}}, 2},
        // The host decides what a handle that is no descriptor means.
        ReadCase{"HandleNotANumber", joined(patched(BOARD_LINES, {{2, "socket"}})), nullptr, Handles{{1, -1}}, 3},
        ReadCase{"HandleWithBlanks", joined(patched(BOARD_LINES, {{2, "  12 "}})), nullptr, Handles{{1, 12}}, 3},
        // Through the minutes left only: the emulation and the node read as
        // 0, and the call still goes on.
        ReadCase{"EndsAfterTheMinutesLeft", joined({"2", "5", "0", "BBS", "1", "", "", "10", "25"}, "\n"),
                 [] {
                   EXPECT_EQ(door.fullName, "");
                   EXPECT_EQ(door.minutesAtEntry, 25);
                   EXPECT_EQ(door.ansiGraphics, 0);
                   EXPECT_EQ(door.nodeNumber, 0);
                 },
                 Handles{{1, 5}}, 1}),
    [](const auto& info) { return info.param.name; });

class Door32File : public drop_test::DropFileTest {
 protected:
  // Writes the lines with CR LF ends and reads them, returning the exit code or nothing. Tests
  // that need another line end or no file at all call run themselves.
  std::optional<int> readLines(const std::vector<std::string>& lines) {
    dir.write("DOOR32.SYS", joined(lines));
    door.dropFilePath = dir.file("DOOR32.SYS");
    return run([] { readDoor32("", ""); });
  }
};

TEST_F(Door32File, EmulationOneAndAboveTakesAnsi) {
  struct Case {
    const char* emulation;
    int ansi;
  };
  // The rule is "1 or more", not "other than 0": -1 gives no ANSI. Empty text and a word read as
  // 0, so they give none either.
  for (const Case& c : {Case{"0", 0}, Case{"1", 1}, Case{"2", 1}, Case{"3", 1}, Case{"4", 1}, Case{"5", 1},
                        Case{"-1", 0}, Case{"", 0}, Case{"ANSI", 0}}) {
    SCOPED_TRACE(std::string("emulation '") + c.emulation + "'");
    // GoogleTest sets the fixture up once per test, not once per row. Calling it again here keeps
    // the state of one row from passing for the result of the next.
    SetUp();
    ASSERT_EQ(readLines(patched(BOARD_LINES, {{10, c.emulation}})), std::nullopt) << screenText();
    EXPECT_EQ(door.ansiGraphics, c.ansi);
  }
}

TEST_F(Door32File, TheNameIsSplitAsDoorSysSplitsIt) {
  struct Case {
    const char* line;
    const char* fullName;
    const char* firstName;
    const char* lastName;
  };
  // Outer blanks and quotes go before the split, and a comma is ordinary text. The split is at the
  // first blank, so a middle name stays with the last name; without a blank the whole name is the
  // first name.
  for (const Case& c : {Case{"Mason Green", "Mason Green", "Mason ", " Green"},
                        Case{"  Mary Ann Lee  ", "Mary Ann Lee", "Mary ", " Ann Lee"},
                        Case{"Cher", "Cher", "Cher", ""},
                        Case{"Smith, John", "Smith, John", "Smith, ", " John"},
                        Case{"\"Van Dyke\"", "Van Dyke", "Van ", " Dyke"}, Case{"", "", "", ""}}) {
    SCOPED_TRACE(c.line);
    SetUp();
    ASSERT_EQ(readLines(patched(BOARD_LINES, {{6, c.line}})), std::nullopt) << screenText();
    EXPECT_EQ(door.fullName, c.fullName);
    EXPECT_EQ(door.firstName, c.firstName);
    EXPECT_EQ(door.lastName, c.lastName);
  }
}

// A file the door cannot use ends the start-up with one bright-red line and
// nothing handed over or opened.
TEST_F(Door32File, AnUnknownCommTypeEndsTheStartUp) {
  // Unlike the emulation, the comm type has no fallback: empty text is not taken as 0, and "1.5"
  // is not rounded to a valid type.
  for (const char* type : {"3", "-1", "telnet", "", "1.5"}) {
    SCOPED_TRACE(std::string("comm type '") + type + "'");
    SetUp();
    EXPECT_EQ(readLines(patched(BOARD_LINES, {{1, type}})), 1);
    std::string expected = "Could not read ( " + door.dropFilePath + " ): line 1 holds the comm type \"" + type +
                           "\", not 0 (local), 1 (serial) or 2 (telnet)";
    // The prefix compare pins the message to the top left of the screen, while what follows it
    // there is left open.
    EXPECT_EQ(screenText().substr(0, expected.size()), expected);
    EXPECT_EQ(test::screenAttribute(1, 1), 0x0C);
    EXPECT_TRUE(host->adoptedHandles.empty());
    EXPECT_EQ(uart(1).divisorWrites, 0);
  }
}

TEST_F(Door32File, AHandleTheHostRefusesEndsTheStartUpBeforeThePortOpens) {
  // Makes the host turn the handle down with this reason, which the message must repeat word for
  // word. The count of divisor writes then proves the order: the handle is offered first, and a
  // refusal leaves the port alone.
  host->handleRefusal = "descriptor 8 is not open";
  EXPECT_EQ(readLines(BOARD_LINES), 1);
  std::string expected = "Could not use the caller's line from ( " + door.dropFilePath + " ): descriptor 8 is not open";
  EXPECT_EQ(screenText().substr(0, expected.size()), expected);
  EXPECT_EQ(uart(1).divisorWrites, 0);
}

TEST_F(Door32File, AMissingFileIsNamed) {
  door.dropFilePath = dir.file("door32.sys");
  EXPECT_EQ(run([] { readDoor32("", ""); }), 1);
  EXPECT_NE(screenText().find("Could not find ( " + door.dropFilePath + " )!"), std::string::npos);
  EXPECT_TRUE(host->adoptedHandles.empty());
}

// The closing sequence writes nothing back: the file stays byte for byte as
// the board wrote it, whatever the call changed.
TEST_F(Door32File, ClosingLeavesTheFileAsTheBoardWroteIt) {
  for (const char* type : {"0", "2"}) {
    SCOPED_TRACE(std::string("comm type ") + type);
    SetUp();
    const std::string board = joined(patched(BOARD_LINES, {{1, type}}), "\n");
    dir.write("door32.sys", board);
    door.dropFilePath = dir.file("door32.sys");
    // closeDoor takes no argument, so the kind of drop file can reach it only through the door
    // state.
    door.boardType = "DOOR32";
    ASSERT_EQ(run([] { readDoor32("", ""); }), std::nullopt) << screenText();
    // Values changed during the call give a write-back something to alter, so an unchanged file
    // means that nothing was written from them.
    door.pageBell = -1;
    door.chatMinutes = 5;
    door.signOffLine1 = "bye";
    EXPECT_EQ(test::exitCodeOf(closeDoor), 0);
    EXPECT_EQ(dir.read("door32.sys"), board);
  }
}

}  // namespace
