// CALLINFO.BBS as a board writes it -> the door state -> the file the door
// writes back, byte for byte.
#include <filesystem>

#include "startup/drop_files.h"
#include "tests/startup/drop_test_support.h"

namespace {

using drop_test::joined;
using drop_test::patched;

// A remote caller at 9600 on COM1 with colour.
const std::vector<std::string> BOARD_LINES = {
    "JOHN SMITH", "3",        "Springfield", "50",     "60",   "COLOR",      "SECRET", "17", "12",    "10:15",
    "10:20",      "1,2,3",    "5",           "12.5",   "2048", "100",        "555-123-4567", "12/20/26", "EXPERT",
    "Z",          "ABCDEFGHIJKLMN", "42",    "24",     "7",    "5",          "9",      "8",  "REMOTE", "COM1"};

const std::vector<std::string> DOOR_LINES = {"JOHN SMITH",
                                             " 3 ",
                                             "Springfield             ",
                                             " 50 ",
                                             " 60 ",
                                             "COLOR",
                                             "SECRET      ",
                                             " 17 ",
                                             " 12 ",
                                             "10:15",
                                             "10:20",
                                             "1,2,3" + std::string(45, ' '),
                                             " 5 ",
                                             " 12.5 ",
                                             " 2048 ",
                                             " 100 ",
                                             "555-123-4567 ",
                                             "12/20/26            ",
                                             "EXPERT",
                                             "Z    ",
                                             "ABCDEFGHIJ",
                                             " 42 ",
                                             " 24 ",
                                             " 7 ",
                                             " 5 ",
                                             " 9 ",
                                             " 8",
                                             "REMOTE",
                                             "COM1"};

struct RoundTrip {
  // Doubles as the last part of the gtest name, so it may hold only letters, digits and
  // underscores, and no two cases may share one.
  std::string name;
  // The raw bytes of the board's file, line ends included, so that cases can differ in nothing but
  // how their lines end.
  std::string file;
  // Runs after the file is read and before anything is written; null skips it.
  std::function<void()> checkState;
  // Stands in for what happens between reading and writing back, by changing the door state
  // directly; null leaves the state as it was read.
  std::function<void()> duringCall;
  std::vector<std::string> written;
  // The one COM port whose UART must have been programmed. 0 matches none of the ports 1 to 4, so
  // it demands that all four were left alone.
  int uartOpened = 1;
};

// gtest finds this by argument lookup and prints the case's name in failure messages instead of a
// dump of the struct's bytes.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class CallInfoRoundTrip : public drop_test::DropFileTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(CallInfoRoundTrip, ReadsTheBoardsFileAndWritesItBack) {
  const RoundTrip& c = GetParam();
  dir.write("CALLINFO.BBS", c.file);
  door.dropFilePath = dir.file("CALLINFO.BBS");
  door.boardType = "WILDCAT";
  // run gives no value when the code under test returns normally, and the exit code when it ends
  // the program; the screen text then shows why.
  ASSERT_EQ(run([] { readCallInfo("", ""); }), std::nullopt) << screenText();
  if (c.checkState) c.checkState();
  // Checks both ways at once: the expected port had its divisor set, and no other port was
  // touched.
  for (int port = 1; port <= 4; ++port)
    EXPECT_EQ(uart(port).divisorWrites > 0, port == c.uartOpened) << "COM" << port;
  if (c.duringCall) c.duringCall();
  ASSERT_EQ(run(writeCallInfo), std::nullopt) << screenText();
  // The door writes over the board's own file, so this comparison fails if nothing was written. It
  // covers padding and line ends too: whichever ends the board used, the same ones are expected
  // back.
  EXPECT_EQ(dir.read("CALLINFO.BBS"), joined(c.written));
}

RoundTrip speedCode(const std::string& code, int32_t baudRate, uint16_t divisor) {
  return RoundTrip{"SpeedCode" + code, joined(patched(BOARD_LINES, {{2, code}})),
                   [=] {
                     // Captured by value, because the check runs long after speedCode has
                     // returned.
                     EXPECT_EQ(door.baudRate, baudRate);
                   },
                   nullptr, patched(DOOR_LINES, {{2, " " + code + " "}}), divisor ? 1 : 0};
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallInfoRoundTrip,
    ::testing::Values(
        RoundTrip{"CrLf", joined(BOARD_LINES),
                  [] {
                    EXPECT_EQ(door.baudRate, 9600);
                    EXPECT_EQ(door.comPort, 1);
                    EXPECT_EQ(door.dataBits, 8);
                    EXPECT_EQ(door.ansiGraphics, 1);
                    EXPECT_EQ(door.fullName, "JOHN SMITH");
                    // The blank between the names stays with both halves, behind the first name
                    // and in front of the last.
                    EXPECT_EQ(door.firstName, "JOHN ");
                    EXPECT_EQ(door.lastName, " SMITH");
                    EXPECT_EQ(door.sysopFullName, "Morgan Ashdown");
                    EXPECT_EQ(door.expertMode, "Y");
                    EXPECT_EQ(door.startTimeText, "10:15");
                    EXPECT_EQ(door.callInfoText21, "ABCDEFGHIJ");
                    EXPECT_EQ(door.conferencesRegistered.substr(0, 6), "1,2,3 ");
                    EXPECT_EQ(door.minutesAtEntry, 60);
                    EXPECT_EQ(door.timeUpMinute, 630 + 60);
                    EXPECT_EQ(door.nodeNumber, 1);
                    EXPECT_EQ(door.currentForeground, 7);
                  },
                  nullptr, DOOR_LINES},
        RoundTrip{"LfAloneAndExtraLinesDropped", joined(patched(BOARD_LINES, {{30, "extra"}, {31, "more"}}), "\n"),
                  nullptr, nullptr, DOOR_LINES},
        RoundTrip{"CrAlone", joined(BOARD_LINES, "\r"), [] { EXPECT_EQ(door.baudRate, 9600); }, nullptr, DOOR_LINES},
        RoundTrip{"CrLfLfAndCrMixedWithoutAFinalEnd", drop_test::mixedEnds(BOARD_LINES),
                  [] { EXPECT_EQ(door.comPort, 1); }, nullptr, DOOR_LINES},
        speedCode("0", 2400, 48), speedCode("1", 300, 384), speedCode("2", 1200, 96),
        // Codes boards write today for the faster modems.
        speedCode("4", 19200, 6), speedCode("6", 38400, 3),
        RoundTrip{"LocalWhateverTheSpeedCode", joined(patched(BOARD_LINES, {{2, "5"}, {28, "LOCAL"}})),
                  [] {
                    EXPECT_EQ(door.baudRate, 1);
                    // The file named COM1, but a local start drops the port, so COM0 is written. A
                    // carrier lost later changes only the speed, which is why that case writes
                    // LOCAL together with COM1.
                    EXPECT_EQ(door.comPort, 0);
                  },
                  nullptr, patched(DOOR_LINES, {{2, " 5 "}, {28, "LOCAL"}, {29, "COM0"}}), 0},
        RoundTrip{"SevenDataBits", joined(patched(BOARD_LINES, {{27, "7"}})), [] { EXPECT_EQ(door.dataBits, 7); },
                  nullptr, patched(DOOR_LINES, {{27, " 7"}})},
        RoundTrip{"Com2", joined(patched(BOARD_LINES, {{29, "COM2"}})), [] { EXPECT_EQ(door.comPort, 2); }, nullptr,
                  patched(DOOR_LINES, {{29, "COM2"}}), 2},
        RoundTrip{"MonoAndAnyOtherTextIsNoColour", joined(patched(BOARD_LINES, {{6, "color"}})),
                  [] { EXPECT_EQ(door.ansiGraphics, 0); }, nullptr, patched(DOOR_LINES, {{6, "MONO"}})},
        RoundTrip{"Novice", joined(patched(BOARD_LINES, {{19, "NOVICE"}})), [] { EXPECT_EQ(door.expertMode, "N"); },
                  nullptr, patched(DOOR_LINES, {{19, "NOVICE"}})},
        // A carrier lost during the call: the file says LOCAL but still names the port.
        RoundTrip{"CarrierLostDuringTheCall", joined(BOARD_LINES), nullptr, [] { door.baudRate = 1; },
                  patched(DOOR_LINES, {{28, "LOCAL"}})},
        RoundTrip{"CommaInTheNameShiftsNothing", joined(patched(BOARD_LINES, {{1, "SMITH, JOHN"}})),
                  [] {
                    EXPECT_EQ(door.fullName, "SMITH, JOHN");
                    EXPECT_EQ(door.baudRate, 9600);
                  },
                  nullptr, patched(DOOR_LINES, {{1, "SMITH, JOHN"}})},
        RoundTrip{"CityReadWholeAndCut", joined(patched(BOARD_LINES, {{3, "  Llanfairpwllgwyngyll, Anglesey"}})),
                  nullptr, nullptr, patched(DOOR_LINES, {{3, "  Llanfairpwllgwyngyll, "}})},
        RoundTrip{"SixteenBitFieldsHeld", joined(patched(BOARD_LINES, {{4, "99999"}, {22, "-40000"}})),
                  [] { EXPECT_EQ(door.securityLevel, 32767); }, nullptr,
                  patched(DOOR_LINES, {{4, " 32767 "}, {22, "-32768 "}})},
        RoundTrip{"MinutesLeftBeyondSevenDigitsHeld", joined(patched(BOARD_LINES, {{5, "99999999"}})), nullptr,
                  nullptr, patched(DOOR_LINES, {{5, " 9999999 "}})},
        RoundTrip{"ChatTimeGivenBack", joined(BOARD_LINES), nullptr, [] { door.timeUpMinute += 4; },
                  patched(DOOR_LINES, {{5, " 64 "}})},
        RoundTrip{"LastLineMissingReadsEmptyAndTwentyNineAreWritten",
                  joined(patched(BOARD_LINES, {{28, "LOCAL"}, {29, "<gone>"}})),
                  [] { EXPECT_EQ(door.comPort, 0); }, nullptr, patched(DOOR_LINES, {{28, "LOCAL"}, {29, "COM0"}}), 0}),
    [](const auto& info) { return info.param.name; });

class CallInfoFile : public drop_test::DropFileTest {};

// A code the door does not know leaves the speed at 0, which no port takes.
TEST_F(CallInfoFile, UnknownSpeedCodeEndsTheStartUpAtThePort) {
  dir.write("CALLINFO.BBS", joined(patched(BOARD_LINES, {{2, "9"}})));
  door.dropFilePath = dir.file("CALLINFO.BBS");
  EXPECT_EQ(run([] { readCallInfo("", ""); }), 1);
  // Here -2 stands for a refused speed; the truncated file below gets -1 for a refused port.
  EXPECT_NE(screenText().find("Error -2 opening comm port"), std::string::npos) << screenText();
  // 0x0C is bright red on black in PC text attributes.
  EXPECT_EQ(attributeOf("Error -2"), 0x0C);
}

// Cut short before its port lines, the file names no port to open.
TEST_F(CallInfoFile, TruncatedFileEndsTheStartUpAtThePort) {
  dir.write("CALLINFO.BBS", joined(patched(BOARD_LINES, {{7, "<gone>"}})));
  door.dropFilePath = dir.file("CALLINFO.BBS");
  EXPECT_EQ(run([] { readCallInfo("", ""); }), 1);
  EXPECT_NE(screenText().find("Error -1 opening comm port"), std::string::npos) << screenText();
}

TEST_F(CallInfoFile, MissingFileEndsTheStartUpWithOneMessage) {
  // Only the path is set; no file is created there.
  door.dropFilePath = dir.file("CALLINFO.BBS");
  EXPECT_EQ(run([] { readCallInfo("", ""); }), 1);
  EXPECT_NE(screenText().find("Could not find ( " + door.dropFilePath + " )!"), std::string::npos);
}

TEST_F(CallInfoFile, ThatIsADirectoryEndsTheStartUpWithOneMessage) {
  // A directory passes a plain test for existence, so it gets a message of its own rather than the
  // one for a missing file.
  std::filesystem::create_directory(dir.file("CALLINFO.BBS"));
  door.dropFilePath = dir.file("CALLINFO.BBS");
  EXPECT_EQ(run([] { readCallInfo("", ""); }), 1);
  EXPECT_NE(screenText().find("Could not read ( " + door.dropFilePath + " ): it is a directory, not a file"), std::string::npos)
      << screenText();
}

}  // namespace
