// DOOR.SYS as a board writes it -> the door state -> the file the door writes
// back, byte for byte.
#include <filesystem>

#include "startup/drop_files.h"
#include "tests/startup/drop_test_support.h"

namespace {

using drop_test::joined;
using drop_test::patched;

class DoorSysFile : public drop_test::DropFileTest {};

// A remote caller on COM2 as a board writes the 31 lines.
const std::vector<std::string> BOARD_LINES = {
    "COM2:",        "2400",     "8",     "3",        "N",           "Y",           "N",
    "-1",           "0",        "JOHN SMITH", "Springfield", "555-123-4567", "555-765-4321",
    "SECRET",       "100",      "42",    "12/20/26", "3600",        "60",          "GR",
    "24",           "N",        "ABC",   "2",        "12/31/27",    "17",          "Z",
    "5",            "9",        "120",   "2048"};

// What the door writes back for them when nothing changed during the call.
const std::vector<std::string> DOOR_LINES = {
    "COM2:",
    " 2400 ",
    " 8 ",
    " 3 ",
    "N",
    " 0 ",
    " 0 ",
    "-1 ",
    " 0 ",
    "JOHN SMITH",
    "Springfield             ",
    "555-123-4567 ",
    "555-765-4321 ",
    "SECRET      ",
    " 100 ",
    " 42 ",
    "12/20/26            ",
    " 3600 ",
    " 60 ",
    "GR",
    " 24 ",
    "N",
    "ABC                                               ",
    " 2 ",
    "12/31/27  ",
    " 17 ",
    "Z    ",
    " 5 ",
    " 9 ",
    " 120 ",
    " 2048 "};

// One row follows a file through a whole call: read, check, change, write. Either function may be
// null, which skips that step.
struct RoundTrip {
  std::string name;
  std::string file;                          // as the board wrote it
  // Runs after checkState, so the state checks see what the reader left and not what the row
  // changes here.
  std::function<void()> duringCall;          // what the door changed before closing
  std::function<void()> checkState;          // the door state after reading
  std::vector<std::string> written;          // the file after writing, CR LF lines
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class DoorSysRoundTrip : public drop_test::DropFileTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(DoorSysRoundTrip, ReadsTheBoardsFileAndWritesItBack) {
  const RoundTrip& c = GetParam();
  dir.write("DOOR.SYS", c.file);
  door.dropFilePath = dir.file("DOOR.SYS");
  door.boardType = "DOORSYS";
  // The file must be read first because writeDoorSys takes much of its output from the door state
  // that the reader fills. A start-up that ends here would make every later comparison
  // meaningless, hence ASSERT.
  ASSERT_EQ(run([] { readDoorSys("", ""); }), std::nullopt) << screenText();
  if (c.checkState) c.checkState();
  if (c.duringCall) c.duringCall();
  ASSERT_EQ(run(writeDoorSys), std::nullopt) << screenText();
  // Comparing the whole file catches a shifted line, a lost blank or a wrong line end. The
  // expected text has CR LF ends whatever ends the board used.
  EXPECT_EQ(dir.read("DOOR.SYS"), joined(c.written));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DoorSysRoundTrip,
    ::testing::Values(
        RoundTrip{"CrLf", joined(BOARD_LINES), nullptr,
                  [] {
                    EXPECT_EQ(door.baudRate, 2400);
                    EXPECT_EQ(door.comPort, 2);
                    EXPECT_EQ(door.dataBits, 8);
                    EXPECT_EQ(door.nodeNumber, 3);
                    // As with the other drop file, the blank at the split stays in both halves.
                    EXPECT_EQ(door.firstName, "JOHN ");
                    EXPECT_EQ(door.lastName, " SMITH");
                    EXPECT_EQ(door.sysopFullName, "Morgan Ashdown");
                    EXPECT_EQ(door.ansiGraphics, 1);
                    EXPECT_EQ(door.pageBell, -1);
                    EXPECT_EQ(door.displayFlag, 0);  // "Y" is no number
                    EXPECT_EQ(door.minutesAtEntry, 60);
                    EXPECT_EQ(door.timeUpMinute, 10 * 60 + 30 + 60);
                    EXPECT_EQ(door.timeEnteredDoor, "10:30");
                    EXPECT_EQ(door.securityLevel, 100);
                    EXPECT_EQ(door.currentForeground, 7);
                  },
                  DOOR_LINES},
        RoundTrip{"LfAlone", joined(BOARD_LINES, "\n"), nullptr, nullptr, DOOR_LINES},
        RoundTrip{"CrAlone", joined(BOARD_LINES, "\r"), nullptr, [] { EXPECT_EQ(door.baudRate, 2400); }, DOOR_LINES},
        RoundTrip{"CrLfLfAndCrMixedWithoutAFinalEnd", drop_test::mixedEnds(BOARD_LINES), nullptr,
                  [] { EXPECT_EQ(door.downloadKbytes, 2048); }, DOOR_LINES},
        RoundTrip{"MixedLineEndsAndExtraLinesDropped",
                  joined({BOARD_LINES.begin(), BOARD_LINES.begin() + 11}, "\n") +
                      joined({BOARD_LINES.begin() + 11, BOARD_LINES.end()}) +
                      "E:\\RA\\MSGBASE\\\r\n; a comment the board left\n",
                  nullptr, nullptr, DOOR_LINES},
        RoundTrip{"LocalMarkerWinsOverSpeedAndLockedPort",
                  joined(patched(BOARD_LINES, {{1, "COM0:"}, {2, "38400"}, {5, "Y"}})),
                  nullptr,
                  [] {
                    EXPECT_EQ(door.baudRate, 1);
                    EXPECT_EQ(door.comPort, 0);
                  },
                  patched(DOOR_LINES, {{1, "COM0:"}, {2, " 38400 "}, {5, "Y"}})},
        RoundTrip{"LockedPortGives19200AndTheFileKeepsItsSpeed",
                  joined(patched(BOARD_LINES, {{5, " Y"}})), nullptr,
                  [] { EXPECT_EQ(door.baudRate, 19200); }, patched(DOOR_LINES, {{5, "Y"}})},
        RoundTrip{"PortWithoutColon",
                  joined(patched(BOARD_LINES, {{1, "COM4"}, {2, "19200"}})), nullptr,
                  [] {
                    EXPECT_EQ(door.comPort, 4);
                    EXPECT_EQ(door.baudRate, 19200);
                  },
                  patched(DOOR_LINES, {{1, "COM4"}, {2, " 19200 "}})},
        RoundTrip{"SevenDataBitsWithoutGraphics",
                  joined(patched(BOARD_LINES, {{3, "7"}, {20, "7E"}})), nullptr,
                  [] {
                    EXPECT_EQ(door.dataBits, 7);
                    EXPECT_EQ(door.ansiGraphics, 0);
                  },
                  patched(DOOR_LINES, {{3, " 7 "}, {20, "7E"}})},
        RoundTrip{"NoGraphics", joined(patched(BOARD_LINES, {{20, "NG"}})), nullptr,
                  nullptr, patched(DOOR_LINES, {{20, "NG"}})},
        RoundTrip{"FlagsTheDoorChangedAndChatTime", joined(BOARD_LINES),
                  [] {
                    door.pageBell = -1;
                    door.callerAlarm = -1;
                    door.printerFlag = 0;
                    door.timeUpMinute += 5;  // five minutes of chat given back
                  },
                  nullptr, patched(DOOR_LINES, {{9, "-1 "}, {18, " 3900 "}, {19, " 65 "}})},
        RoundTrip{"FixedWidthFieldsCutAndPadded",
                  joined(patched(
                      BOARD_LINES,
                      {{11, "   Llanfairpwllgwyngyll, Wales"}, {12, "+44 1248 123456"}, {22, "YES"},
                       {25, "2027-12-31T00"}, {27, "ZMODEM"}})),
                  nullptr, [] { EXPECT_EQ(door.city, "   Llanfairpwllgwyngyll,"); },
                  patched(DOOR_LINES, {{11, "   Llanfairpwllgwyngyll,"},
                                       {12, "+44 1248 1234"},
                                       {22, "Y"},
                                       {25, "2027-12-31"},
                                       {27, "ZMODE"}})},
        RoundTrip{"CommaInANameShiftsNothing",
                  joined(patched(BOARD_LINES, {{10, "SMITH, JOHN"}, {23, "1,2,3,4,5,6,7"}})),
                  nullptr,
                  [] {
                    EXPECT_EQ(door.fullName, "SMITH, JOHN");
                    EXPECT_EQ(door.securityLevel, 100);
                  },
                  patched(DOOR_LINES,
                          {{10, "SMITH, JOHN"}, {23, "1,2,3,4,5,6,7                                     "}})},
        RoundTrip{"NumbersBeyondSixteenBitsAreHeldToTheField",
                  joined(patched(BOARD_LINES, {{15, "65535"}, {16, "-70000"}, {31, "99999"}})),
                  nullptr, [] { EXPECT_EQ(door.securityLevel, 32767); },
                  patched(DOOR_LINES, {{15, " 32767 "}, {16, "-32768 "}, {31, " 99999 "}})},
        RoundTrip{"FractionsInTheDoublePrecisionFields",
                  joined(patched(BOARD_LINES, {{30, "12.5"}, {31, "0.1"}})), nullptr,
                  nullptr, patched(DOOR_LINES, {{30, " 12.5 "}, {31, " .1 "}})},
        RoundTrip{"QuotedNameKeepsItsBlanks",
                  joined(patched(BOARD_LINES, {{10, "  \"JOHN  SMITH\""}})), nullptr,
                  [] {
                    // The split is at the first of the two blanks: the first name takes that one,
                    // and the last name starts with both. The quotes protect the inner text when
                    // reading and are not written back.
                    EXPECT_EQ(door.firstName, "JOHN ");
                    EXPECT_EQ(door.lastName, "  SMITH");
                  },
                  patched(DOOR_LINES, {{10, "JOHN  SMITH"}})},
        RoundTrip{"NameWithoutABlank", joined(patched(BOARD_LINES, {{10, "SYSOP"}})),
                  nullptr,
                  [] {
                    // With no blank to split at, the whole name goes to firstName and lastName is
                    // empty rather than a copy of it.
                    EXPECT_EQ(door.firstName, "SYSOP");
                    EXPECT_EQ(door.lastName, "");
                  },
                  patched(DOOR_LINES, {{10, "SYSOP"}})},
        RoundTrip{"FewerLinesReadAsEmptyAndTheFullCountIsWritten",
                  joined(patched(BOARD_LINES, {{11, "<gone>"}})), nullptr,
                  [] { EXPECT_EQ(door.minutesAtEntry, 0); },
                  patched(DOOR_LINES, {{11, std::string(24, ' ')},
                                       {12, std::string(13, ' ')},
                                       {13, std::string(13, ' ')},
                                       {14, std::string(12, ' ')},
                                       {15, " 0 "},
                                       {16, " 0 "},
                                       {17, std::string(20, ' ')},
                                       {18, " 0 "},
                                       {19, " 0 "},
                                       {20, "NG"},
                                       {21, " 0 "},
                                       {22, " "},
                                       {23, std::string(50, ' ')},
                                       {24, " 0 "},
                                       {25, std::string(10, ' ')},
                                       {26, " 0 "},
                                       {27, std::string(5, ' ')},
                                       {28, " 0 "},
                                       {29, " 0 "},
                                       {30, " 0 "},
                                       {31, " 0 "}})}),
    [](const auto& info) { return info.param.name; });

TEST_F(DoorSysFile, MinutesLeftAtExitAreWrittenAsSecondsAndMinutes) {
  dir.write("DOOR.SYS", joined(BOARD_LINES));
  door.dropFilePath = dir.file("DOOR.SYS");
  ASSERT_EQ(run([] { readDoorSys("", ""); }), std::nullopt);
  // The clock counts in microseconds, so this is 15 minutes. It must move after the read, which
  // fixes the entry time, and before the write: 60 - 15 leaves 45 minutes, or 2700 seconds.
  host->fakeClock().advance(15 * 60 * 1'000'000LL);  // 15 of the 60 minutes used
  ASSERT_EQ(run(writeDoorSys), std::nullopt);
  EXPECT_EQ(dir.read("DOOR.SYS"), joined(patched(DOOR_LINES, {{18, " 2700 "}, {19, " 45 "}})));
}

struct TimeLines {
  std::string name;
  std::string minutesOnEntry;  // line 19 as the board wrote it
  std::string secondsLine, minutesLine;
};

void PrintTo(const TimeLines& c, std::ostream* os) { *os << c.name; }

class DoorSysTimeLines : public drop_test::DropFileTest, public ::testing::WithParamInterface<TimeLines> {};

// Boards read lines 18 and 19 back as integers: however many minutes a board
// gave, each line is a whole number, held to the seven digits it can show.
TEST_P(DoorSysTimeLines, AreWrittenAsWholeNumbers) {
  // The seconds reach their limit first: 166666 * 60 = 9999960 still fits seven digits, but 166667
  // * 60 = 10000020 does not and is held at 9999999. The largest 32-bit minutes would overflow 32
  // bits when multiplied by 60, so the limit must hold there too; a negative time becomes 0.
  const TimeLines& c = GetParam();
  dir.write("DOOR.SYS", joined(patched(BOARD_LINES, {{19, c.minutesOnEntry}})));
  door.dropFilePath = dir.file("DOOR.SYS");
  ASSERT_EQ(run([] { readDoorSys("", ""); }), std::nullopt);
  ASSERT_EQ(run(writeDoorSys), std::nullopt);
  EXPECT_EQ(dir.read("DOOR.SYS"), joined(patched(DOOR_LINES, {{18, c.secondsLine}, {19, c.minutesLine}})));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DoorSysTimeLines,
    ::testing::Values(TimeLines{"SecondsAtTheLastWholeValue", "166666", " 9999960 ", " 166666 "},
                      TimeLines{"SecondsPastItAreHeld", "166667", " 9999999 ", " 166667 "},
                      TimeLines{"AMillionMinutes", "999999", " 9999999 ", " 999999 "},
                      TimeLines{"LargestLong", "2147483647", " 9999999 ", " 9999999 "},
                      TimeLines{"NoneLeft", "-5", " 0 ", " 0 "}),
    [](const auto& info) { return info.param.name; });

TEST_F(DoorSysFile, LinesTheBoardChangedDuringTheCallAreWrittenAsTheFileHoldsThem) {
  dir.write("DOOR.SYS", joined(BOARD_LINES));
  door.dropFilePath = dir.file("DOOR.SYS");
  ASSERT_EQ(run([] { readDoorSys("", ""); }), std::nullopt);
  dir.write("DOOR.SYS", joined(patched(BOARD_LINES, {{1, "COM3:"}, {2, "9600"}, {3, "7"}, {5, "Y"}})));
  door.ansiGraphics = 0;
  ASSERT_EQ(run(writeDoorSys), std::nullopt);
  EXPECT_EQ(dir.read("DOOR.SYS"),
            joined(patched(DOOR_LINES, {{1, "COM3:"}, {2, " 9600 "}, {3, " 7 "}, {5, "Y"}, {20, "7E"}})));
}

TEST_F(DoorSysFile, RemoteCallOpensThePortWithTheFilesSettings) {
  dir.write("DOOR.SYS", joined(patched(BOARD_LINES, {{2, "38400"}, {3, "7"}})));
  door.dropFilePath = dir.file("DOOR.SYS");
  ASSERT_EQ(run([] { readDoorSys("", ""); }), std::nullopt) << screenText();
  // 115200 / 38400 = 3.
  EXPECT_EQ(uart(2).divisor, 3);
  // In the UART's line control register 0x1A is binary 11010: the low two bits, 10, select seven
  // data bits, the next bit 0 one stop bit, and the two bits above it even parity. Seven data bits
  // thus bring parity with them, while eight go without.
  EXPECT_EQ(uart(2).lcr, 0x1A);
  // Counting writes is stricter than looking at the divisor: it also notices a port that was
  // opened and then put back.
  EXPECT_EQ(uart(1).divisorWrites, 0);
}

TEST_F(DoorSysFile, MissingFileEndsTheStartUpWithOneMessage) {
  // The path is set but nothing is written there, so the reader meets a file that does not exist.
  door.dropFilePath = dir.file("DOOR.SYS");
  EXPECT_EQ(run([] { readDoorSys("", ""); }), 1);
  EXPECT_NE(screenText().find("Could not find ( " + dir.file("DOOR.SYS") + " )!"), std::string::npos);
  EXPECT_EQ(attributeOf("Could not find"), 0x0C);
  // The port must stay closed when there is no file to take its settings from.
  EXPECT_EQ(uart(2).divisorWrites, 0);
}

// The content decides between two outcomes, and exit tells which one the row expects.
struct BadFile {
  std::string name;
  std::string content;
  std::optional<int> exit;  // nothing: the door runs with the values read
  // Null in the rows that run on, so it may be used only after an exit code was seen. Where it
  // gives a count of bytes, line ends are left out: "COM0:", 40 controls and a name of four
  // letters make 5 + 40 + 4 = 49.
  const char* message;      // of a start-up that ends
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class DoorSysBadInput : public drop_test::DropFileTest, public ::testing::WithParamInterface<BadFile> {};

// Whatever the board left, the door runs on the rules' values or ends its
// start-up with a message; it never crashes.
TEST_P(DoorSysBadInput, RunsOrEndsTheStartUpCleanly) {
  dir.write("DOOR.SYS", GetParam().content);
  door.dropFilePath = dir.file("DOOR.SYS");
  auto exit = run([] { readDoorSys("", ""); });
  EXPECT_EQ(exit, GetParam().exit) << screenText();
  // Returning here keeps the null message away from find, and keeps writeDoorSys from running on a
  // state the reader did not finish.
  if (exit) {
    EXPECT_NE(screenText().find(GetParam().message), std::string::npos) << screenText();
    return;
  }
  ASSERT_EQ(run(writeDoorSys), std::nullopt);
  std::string written = dir.read("DOOR.SYS");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 31);
}

// The same bytes on every run, so a failure can be repeated. Because 73 is odd, each 256 steps
// pass through all 256 byte values. Index 7 is the first LF and index 77 the first NUL, so the
// noise has line ends before the NUL that the message reports.
std::string binaryNoise() {
  std::string s;
  for (int i = 0; i < 4096; ++i) s += static_cast<char>((i * 73 + 11) & 0xFF);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DoorSysBadInput,
    ::testing::Values(
        BadFile{"Empty", "", 1, "the file is empty"},
        BadFile{"OnlyLineEnds", "\r\n\r\n", 1, "the file holds no line of text"},
        BadFile{"LocalAndTruncated", "COM0:\r\n0\r\n8", std::nullopt, nullptr},
        BadFile{"HugeNameLine",
                joined(patched(BOARD_LINES, {{1, "COM0:"}, {10, std::string(100000, 'N')}})),
                std::nullopt, nullptr},
        BadFile{"NoLineEndsAtAll", "COM0:" + std::string(3 << 20, 'x'), std::nullopt, nullptr},
        BadFile{"BinaryNoise", binaryNoise(), 1, "holds a NUL byte at column"},
        BadFile{"NulBytes", "COM0:\r\n" + std::string(500, '\0'), 1, "line 2 holds a NUL byte at column 1"},
        // A few control characters in a name are the board's; a file thick
        // with them is not text.
        BadFile{"ControlsInTheName", joined(patched(BOARD_LINES, {{1, "COM0:"}, {10, "JO\bHN\x1b[2J\a SMITH"}})),
                std::nullopt, nullptr},
        BadFile{"ThickWithControls", "COM0:\r\n" + std::string(40, '\x01') + "\r\nJOHN\r\n", 1,
                "it holds 40 control characters in 49 bytes; it is not a text file"}),
    [](const auto& info) { return info.param.name; });

TEST_F(DoorSysFile, LongNameIsWrittenBackWhole) {
  // The name has no fixed width, so unlike the city it must come back uncut even at 100000
  // characters.
  std::string name(100000, 'N');
  // "COM0:" makes this a local call, which needs no port, so the test is about the text alone.
  dir.write("DOOR.SYS", joined(patched(BOARD_LINES, {{1, "COM0:"}, {10, name}})));
  door.dropFilePath = dir.file("DOOR.SYS");
  ASSERT_EQ(run([] { readDoorSys("", ""); }), std::nullopt);
  EXPECT_EQ(door.fullName, name);
  ASSERT_EQ(run(writeDoorSys), std::nullopt);
  EXPECT_EQ(dir.read("DOOR.SYS"), joined(patched(DOOR_LINES, {{1, "COM0:"}, {10, name}})));
}

TEST_F(DoorSysFile, ThatCannotBeWrittenBackEndsWithExitCodeOne) {
  std::filesystem::create_directory(dir.file("node1"));
  dir.write("node1/DOOR.SYS", joined(patched(BOARD_LINES, {{1, "COM0:"}})));
  door.dropFilePath = dir.file("node1/DOOR.SYS");
  ASSERT_EQ(run([] { readDoorSys("", ""); }), std::nullopt);
  // The folder goes after a good read, so the failure belongs to the write alone. The writer must
  // then end the program with code 1 and name the path and the system's reason, not return as if
  // the call had been saved.
  std::filesystem::remove_all(dir.file("node1"));
  EXPECT_EQ(run(writeDoorSys), 1);
  std::string screen = screenText();
  EXPECT_NE(screen.find("Could not write back ( " + door.dropFilePath + " ): No such file or directory"),
            std::string::npos)
      << screen;
  EXPECT_EQ(attributeOf("Could not write back"), 0x0C);
}

struct Sample {
  std::string file;
  // A speed of 1 with port 0 marks a local call, as in three of the samples; the fourth is a
  // remote caller on COM4.
  int32_t baudRate, comPort;
  std::string fullName;
  int16_t securityLevel;
};

void PrintTo(const Sample& c, std::ostream* os) { *os << c.file; }

class DoorSysSample : public drop_test::DropFileTest, public ::testing::WithParamInterface<Sample> {};

// Files real boards wrote, when this machine has them: CR LF, LF alone,
// mixed, comment lines and 52-line files.
TEST_P(DoorSysSample, ReadsAndIsWrittenBackWith31Lines) {
  const Sample& s = GetParam();
  auto content = drop_test::fileContent(drop_test::BOARD_SAMPLES + s.file);
  // A machine without the samples skips the test instead of failing it, so a green run does not
  // prove that these files were read.
  if (!content) GTEST_SKIP() << "no sample " << s.file << " on this machine";
  // Works on a copy in the temporary folder, because writeDoorSys replaces the file it was given
  // and the sample must stay as the board wrote it.
  dir.write("DOOR.SYS", *content);
  door.dropFilePath = dir.file("DOOR.SYS");
  ASSERT_EQ(run([] { readDoorSys("", ""); }), std::nullopt) << screenText();
  EXPECT_EQ(door.baudRate, s.baudRate);
  EXPECT_EQ(door.comPort, s.comPort);
  EXPECT_EQ(door.fullName, s.fullName);
  EXPECT_EQ(door.securityLevel, s.securityLevel);
  ASSERT_EQ(run(writeDoorSys), std::nullopt);
  std::string written = dir.read("DOOR.SYS");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 31);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\r'), 31);
}

INSTANTIATE_TEST_SUITE_P(Boards, DoorSysSample,
                         ::testing::Values(Sample{"edandd_DOOR.SYS", 1, 0, "John Stephenson", 100},
                                           Sample{"openolms_RA_DOOR.SYS", 1, 0, "Pete Rocca", 32767},
                                           Sample{"roo_DOOR.SYS", 19200, 4, "Frank Boyd", 9},
                                           Sample{"spaceace_DOOR.SYS", 1, 0, "BEAN ZILLA", 99}));

}  // namespace
