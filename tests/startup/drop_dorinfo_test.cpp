// DORINFOn.DEF as a board writes it -> the door state -> the file the door
// writes back, byte for byte.
#include "startup/drop_files.h"
#include "tests/startup/drop_test_support.h"

namespace {

using drop_test::joined;
using drop_test::patched;

// Twelve lines in the order the reader takes them. Tests change them through patched, whose keys
// count from 1, so {5, "9600"} replaces the speed line and {13, "extra"} adds a line after the
// last.
const std::vector<std::string> BOARD_LINES = {"Harbour BBS", "MORGAN", "ASHDOWN", "COM1", "2400 BAUD,N,8,1", "0",
                                              "JOHN",        "SMITH",  "Springfield", "1", "30", "45"};

const std::vector<std::string> DOOR_LINES = {"Harbour BBS", "MORGAN", "ASHDOWN", "COM1", "2400 BAUD,N,8,1", " 0 ",
                                             "JOHN", "SMITH", "Springfield             ", " 1 ", " 30 ", " 45 "};

// One row of the table: file is the raw text put on disk, line ends included, while written holds
// plain lines that the test joins with CR LF before comparing. A null checkState skips the look at
// the door state.
struct RoundTrip {
  std::string name;
  std::string file;
  std::function<void()> checkState;
  std::vector<std::string> written;
  // COM port whose UART must have been programmed. Use 0 for a local call: it matches none of the
  // ports 1 to 4, so the test then demands that all four stay untouched.
  int uartOpened = 1;
};

// GoogleTest finds this by argument lookup and prints the case name in failures instead of a dump
// of the struct's bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class DorinfoRoundTrip : public drop_test::DropFileTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(DorinfoRoundTrip, ReadsTheBoardsFileAndWritesItBack) {
  const RoundTrip& c = GetParam();
  dir.write("DORINFO1.DEF", c.file);
  door.dropFilePath = dir.file("DORINFO1.DEF");
  door.boardType = "RBBS";
  // run yields no value when the function returns normally and the exit code when it ends the
  // program, so a start-up that gives up stops the test here and shows its screen.
  ASSERT_EQ(run([] { readDorinfo("", ""); }), std::nullopt) << screenText();
  // Has to come before writeDorinfo, which reads the file again and refreshes the door state from
  // it.
  if (c.checkState) c.checkState();
  // Checks both directions: the expected port had its divisor set, and no other port was touched.
  for (int port = 1; port <= 4; ++port)
    EXPECT_EQ(uart(port).divisorWrites > 0, port == c.uartOpened) << "COM" << port;
  ASSERT_EQ(run(writeDorinfo), std::nullopt) << screenText();
  EXPECT_EQ(dir.read("DORINFO1.DEF"), joined(c.written));
}

// Besides line ends and speeds, the rows pin the limits on what is written: a city is cut at 24
// characters, 2147483647 minutes come back as 9999999, and a security level of 65535 is held at
// 32767. A row that omits the last value expects COM1.
INSTANTIATE_TEST_SUITE_P(
    Table, DorinfoRoundTrip,
    ::testing::Values(
        RoundTrip{"CrLf", joined(BOARD_LINES),
                  [] {
                    EXPECT_EQ(door.baudRate, 2400);
                    EXPECT_EQ(door.dataBits, 8);
                    EXPECT_EQ(door.comPort, 1);
                    EXPECT_EQ(door.firstName, "JOHN");
                    EXPECT_EQ(door.lastName, "SMITH");
                    EXPECT_EQ(door.fullName, "JOHN SMITH");
                    EXPECT_EQ(door.sysopFullName, "Morgan Ashdown");
                    EXPECT_EQ(door.ansiGraphics, 1);
                    EXPECT_EQ(door.securityLevel, 30);
                    EXPECT_EQ(door.minutesAtEntry, 45);
                    // The clock stands at 10:30, which is minute 630 of the day, so 45 minutes end
                    // the call at minute 675, or 11:15.
                    EXPECT_EQ(door.timeUpMinute, 630 + 45);
                    EXPECT_EQ(door.nodeNumber, 1);
                    EXPECT_EQ(door.pageBell, 0);
                    EXPECT_EQ(door.callerAlarm, 0);
                    EXPECT_EQ(door.currentForeground, 7);
                  },
                  DOOR_LINES},
        RoundTrip{"LfAloneAndAThirteenthLineGone", joined(patched(BOARD_LINES, {{13, "extra"}}), "\n"), nullptr,
                  DOOR_LINES},
        RoundTrip{"CrAlone", joined(BOARD_LINES, "\r"), [] { EXPECT_EQ(door.baudRate, 2400); }, DOOR_LINES},
        RoundTrip{"CrLfLfAndCrMixedWithoutAFinalEnd", drop_test::mixedEnds(BOARD_LINES),
                  [] { EXPECT_EQ(door.minutesAtEntry, 45); }, DOOR_LINES},
        RoundTrip{"ZeroBaudIsLocal", joined(patched(BOARD_LINES, {{4, "COM0"}, {5, "0 BAUD,N,8,1"}})),
                  [] {
                    EXPECT_EQ(door.baudRate, 1);
                    EXPECT_EQ(door.comPort, 0);
                  },
                  patched(DOOR_LINES, {{4, "COM0"}, {5, "0 BAUD,N,8,1"}}), 0},
        RoundTrip{"SevenDataBitsEvenParityOnCom2",
                  joined(patched(BOARD_LINES, {{4, "COM2:"}, {5, "19200 BAUD,E,7,1"}})),
                  [] {
                    // The speed is the number before the blank, and the data bits come from the
                    // field after the parity letter. The colon in "COM2:" does not disturb the
                    // port number and is kept on the way back.
                    EXPECT_EQ(door.baudRate, 19200);
                    EXPECT_EQ(door.dataBits, 7);
                    EXPECT_EQ(door.comPort, 2);
                  },
                  patched(DOOR_LINES, {{4, "COM2:"}, {5, "19200 BAUD,E,7,1"}}), 2},
        RoundTrip{"AvatarGraphicsKeptAsRead", joined(patched(BOARD_LINES, {{10, "2"}})),
                  [] { EXPECT_EQ(door.ansiGraphics, 2); }, patched(DOOR_LINES, {{10, " 2 "}})},
        RoundTrip{"WholeLinesKeepBlanksAndCommas",
                  joined(patched(BOARD_LINES, {{1, "  Harbour, the BBS  "}, {7, " JOHN"}, {8, "SMITH, JR"}})),
                  [] {
                    // A comma does not split a line and leading blanks are not trimmed, so the
                    // full name is " JOHN", one blank, then "SMITH, JR".
                    EXPECT_EQ(door.firstName, " JOHN");
                    EXPECT_EQ(door.fullName, " JOHN SMITH, JR");
                  },
                  patched(DOOR_LINES, {{1, "  Harbour, the BBS  "}, {7, " JOHN"}, {8, "SMITH, JR"}})},
        RoundTrip{"CityCutTo24", joined(patched(BOARD_LINES, {{9, "Llanfairpwllgwyngyll, Anglesey"}})), nullptr,
                  patched(DOOR_LINES, {{9, "Llanfairpwllgwyngyll, An"}})},
        RoundTrip{"SpeedWithoutABlank", joined(patched(BOARD_LINES, {{5, "9600"}})),
                  [] {
                    // With nothing after the number there is no data-bits field, and 8 is assumed.
                    EXPECT_EQ(door.baudRate, 9600);
                    EXPECT_EQ(door.dataBits, 8);
                  },
                  patched(DOOR_LINES, {{5, "9600"}})},
        RoundTrip{"FractionalSpeedRounded", joined(patched(BOARD_LINES, {{5, "2399.6 BAUD,N,8,1"}})),
                  [] { EXPECT_EQ(door.baudRate, 2400); }, patched(DOOR_LINES, {{5, "2399.6 BAUD,N,8,1"}})},
        RoundTrip{"MinutesLeftBeyondSevenDigitsHeld", joined(patched(BOARD_LINES, {{12, "2147483647"}})), nullptr,
                  patched(DOOR_LINES, {{12, " 9999999 "}})},
        RoundTrip{"SecurityHeldToSixteenBits", joined(patched(BOARD_LINES, {{11, "65535"}})),
                  [] { EXPECT_EQ(door.securityLevel, 32767); }, patched(DOOR_LINES, {{11, " 32767 "}})},
        RoundTrip{"FewerLinesReadAsEmptyAndTwelveAreWritten", joined(patched(BOARD_LINES, {{6, "<gone>"}})),
                  [] {
                    EXPECT_EQ(door.firstName, "");
                    EXPECT_EQ(door.minutesAtEntry, 0);
                  },
                  patched(DOOR_LINES, {{6, " 0 "},
                                       {7, ""},
                                       {8, ""},
                                       {9, std::string(24, ' ')},
                                       {10, " 0 "},
                                       {11, " 0 "},
                                       {12, " 0 "}})}),
    [](const auto& info) { return info.param.name; });

class DorinfoFile : public drop_test::DropFileTest {};

// Shows which values win at exit: the file as it is now supplies every line but the last, while
// the minutes left are worked out from the clock and the time granted at entry.
TEST_F(DorinfoFile, WritesTheMinutesLeftAndWhatTheFileHoldsAtExit) {
  dir.write("DORINFO1.DEF", joined(BOARD_LINES));
  door.dropFilePath = dir.file("DORINFO1.DEF");
  ASSERT_EQ(run([] { readDorinfo("", ""); }), std::nullopt);
  host->fakeClock().advance(20 * 60 * 1'000'000LL);
  // The board rewrote the file meanwhile: its lines go back as they are now.
  dir.write("DORINFO1.DEF", joined(patched(BOARD_LINES, {{1, "Other BBS"}, {6, "3"}, {7, "JANE"}, {10, "0"}})));
  ASSERT_EQ(run(writeDorinfo), std::nullopt);
  // The second read also replaces the door state, so code that runs after the writer sees the new
  // caller's name and graphics setting.
  EXPECT_EQ(door.firstName, "JANE");
  EXPECT_EQ(door.ansiGraphics, 0);
  EXPECT_EQ(dir.read("DORINFO1.DEF"),
            joined(patched(DOOR_LINES, {{1, "Other BBS"}, {6, " 3 "}, {7, "JANE"}, {10, " 0 "}, {12, " 25 "}})));
}

TEST_F(DorinfoFile, At57600TheDriverGetsItsOwnCode) {
  dir.write("DORINFO1.DEF", joined(patched(BOARD_LINES, {{5, "57600 BAUD,N,8,1"}})));
  door.dropFilePath = dir.file("DORINFO1.DEF");
  ASSERT_EQ(run([] { readDorinfo("", ""); }), std::nullopt) << screenText();
  // The UART divides 115200 by this value, and 115200 / 2 gives 57600.
  EXPECT_EQ(uart(1).divisor, 2);
  // Line control 0x03 means 8 data bits, no parity and one stop bit, matching "N,8,1".
  EXPECT_EQ(uart(1).lcr, 0x03);
}

TEST_F(DorinfoFile, MissingFileEndsTheStartUpWithOneMessage) {
  door.dropFilePath = dir.file("DORINFO1.DEF");
  // The reader ends the program itself with exit code 1, so no caller gets a half-filled door
  // state.
  EXPECT_EQ(run([] { readDorinfo("", ""); }), 1);
  EXPECT_NE(screenText().find("Could not find ( " + door.dropFilePath + " )!"), std::string::npos);
}

// Expected reading of one sample file. Only the values that differ between boards are listed; the
// written file is checked by its line count.
struct Sample {
  std::string file;
  int32_t baudRate, comPort;
  std::string fullName;
};

void PrintTo(const Sample& c, std::ostream* os) { *os << c.file; }

class DorinfoSample : public drop_test::DropFileTest, public ::testing::WithParamInterface<Sample> {};

// Files real boards wrote, when this machine has them.
TEST_P(DorinfoSample, ReadsAndIsWrittenBackWithTwelveLines) {
  const Sample& s = GetParam();
  // The samples lie outside the test's own folder and may be absent, in which case the test is
  // skipped and does not fail.
  auto content = drop_test::fileContent(drop_test::BOARD_SAMPLES + s.file);
  if (!content) GTEST_SKIP() << "no sample " << s.file << " on this machine";
  // Works on a copy, since writeDorinfo overwrites the file it was given.
  dir.write("DORINFO1.DEF", *content);
  door.dropFilePath = dir.file("DORINFO1.DEF");
  ASSERT_EQ(run([] { readDorinfo("", ""); }), std::nullopt) << screenText();
  EXPECT_EQ(door.baudRate, s.baudRate);
  EXPECT_EQ(door.comPort, s.comPort);
  EXPECT_EQ(door.fullName, s.fullName);
  ASSERT_EQ(run(writeDorinfo), std::nullopt);
  std::string written = dir.read("DORINFO1.DEF");
  // Twelve of each means every line, the last one included, is closed with CR LF, however many
  // lines the sample had.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 12);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\r'), 12);
}

// The blank at the end of "anubis " is part of the expected name. Baud rate 1 with port 0 is how a
// local call reads.
INSTANTIATE_TEST_SUITE_P(Boards, DorinfoSample,
                         ::testing::Values(Sample{"sonicbbs_DORINFO1.DEF", 2400, 2, "anubis "},
                                           Sample{"opendoors_example_DORINFO1.DEF", 1, 0, "TEST USER"}));

// The console socket is named after the node; a DORINFOn.DEF names its node
// in the file's name only, while the door state keeps node 1.
struct ConsoleNodeCase {
  const char* name;
  std::string boardType;
  std::string dropFilePath;
  int32_t nodeNumber;  // the door state's, as the reader left it
  int consoleNode;
};

void PrintTo(const ConsoleNodeCase& c, std::ostream* os) { *os << c.name; }

// Needs no drop folder: the paths are only names here, and no file is created for them.
class ConsoleNode : public ::testing::TestWithParam<ConsoleNodeCase> {};

TEST_P(ConsoleNode, ComesFromTheFilesNameForDorinfoOnly) {
  const ConsoleNodeCase& c = GetParam();
  // door is global, so it is reset first to keep a value from an earlier test out of the result.
  door = DoorState{};
  door.boardType = c.boardType;
  door.dropFilePath = c.dropFilePath;
  door.nodeNumber = c.nodeNumber;
  EXPECT_EQ(consoleNodeNumber(), c.consoleNode);
}

// The board type decides before the name does: DORINFO2.DEF read as DOORSYS gives the door state's
// node 5, not 2. For RBBS the name matches in either case, and its digits are read as one number,
// so DORINFO12.DEF gives 12.
INSTANTIATE_TEST_SUITE_P(
    Names, ConsoleNode,
    ::testing::Values(ConsoleNodeCase{"Node1", "RBBS", "/bbs/node1/DORINFO1.DEF", 1, 1},
                      ConsoleNodeCase{"Node2", "RBBS", "/bbs/node2/DORINFO2.DEF", 1, 2},
                      ConsoleNodeCase{"LowerCase", "RBBS", "/bbs/node3/dorinfo3.def", 1, 3},
                      ConsoleNodeCase{"TwoDigits", "RBBS", "/bbs/DORINFO12.DEF", 1, 12},
                      // No digit, or node 0: the door state's node.
                      ConsoleNodeCase{"NoDigit", "RBBS", "/bbs/DORINFO.DEF", 1, 1},
                      ConsoleNodeCase{"DigitZero", "RBBS", "/bbs/DORINFO0.DEF", 1, 1},
                      // Only the file's own name counts, not its folder's.
                      ConsoleNodeCase{"DigitInTheFolderOnly", "RBBS", "/bbs/DORINFO7/exitinfo.def", 1, 1},
                      // A number too long for a node is cut to five digits.
                      ConsoleNodeCase{"LongNumber", "RBBS", "/bbs/DORINFO123456789012.DEF", 1, 12345},
                      // Other drop files carry their node in the door state.
                      ConsoleNodeCase{"DoorSys", "DOORSYS", "/bbs/node4/DOOR.SYS", 4, 4},
                      ConsoleNodeCase{"DorinfoNameReadAsDoorSys", "DOORSYS", "/bbs/DORINFO2.DEF", 5, 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
