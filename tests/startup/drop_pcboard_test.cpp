// PCBOARD.SYS as PCBoard writes it -> the door state -> the record the door
// writes back in place, byte for byte.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "startup/drop_files.h"
#include "startup/drop_record.h"
#include "tests/startup/drop_test_support.h"

namespace {

using Bytes = std::string;

// Overwrites just as many bytes as text has, so a shorter text leaves the old tail standing: "L"
// over "38400" makes "L8400". Pad text to the field's width to replace all of it, and keep it
// inside the record, or the string grows and the 128-byte layout is lost.
void put(Bytes& r, size_t offset, std::string_view text) { r.replace(offset, text.size(), text); }
// Stores the low byte first, as the record holds its integers: 417 is 0x01A1 and becomes A1 01.
// The offset is not checked, so both bytes must already exist.
void putWord(Bytes& r, size_t offset, int16_t v) {
  r[offset] = static_cast<char>(v & 0xFF);
  r[offset + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// Shifts an unsigned copy so that a negative value yields its plain two's complement bytes, low
// byte first: -123456789 becomes EB 32 A4 F8.
void putLong(Bytes& r, size_t offset, int32_t v) {
  for (int i = 0; i < 4; ++i) r[offset + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}
// Copies the float's bit pattern with memcpy, because reading it through an int32_t pointer would
// break the aliasing rules.
void putSingle(Bytes& r, size_t offset, float f) {
  int32_t bits;
  std::memcpy(&bits, &f, 4);
  putLong(r, offset, bits);
}
// Reverse of putSingle, used for the text of a failed comparison. It starts at the high byte, and
// the uint8_t cast keeps bytes from 0x80 up from being sign-extended into the bits already
// gathered.
float single(const Bytes& r, size_t offset) {
  uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = bits << 8 | static_cast<uint8_t>(r[offset + i]);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Bytes the door never uses hold a pattern, so that a writer that loses one
// shows it.
Bytes filler() {
  // Byte i holds 0x80 + i, so all 128 values differ and lie outside ASCII. A byte that was moved,
  // cleared or overwritten with text therefore shows up in the comparison, and its value tells
  // where it came from.
  Bytes r(128, '\0');
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>(0x80 + i);
  return r;
}

// A 14.x record of a remote caller on COM1 at 38400 with ANSI.
Bytes record14() {
  Bytes r = filler();
  put(r, 0, "-1");  // display
  put(r, 2, " 0");  // printer
  put(r, 4, " 0");  // page bell
  put(r, 6, "-1");  // caller alarm
  put(r, 8, " ");   // sysop letter
  put(r, 11, "Y");
  // Two speed fields of five characters each follow one another. The reader takes the first unless
  // it is blank, and looks to the second for the mark of a local call.
  put(r, 13, "38400");
  put(r, 18, "38400");
  putWord(r, 23, 417);
  put(r, 40, "HUSH        ");
  putWord(r, 63, 1024);
  // Chat minutes already on record. The writer adds the door's own chat minutes to this word.
  putWord(r, 78, 3);
  // 25 characters wide, padded with blanks, and so ending right before the minutes at offset 109.
  put(r, 84, "JANE Q PUBLIC            ");
  putWord(r, 109, 55);
  // The node number is a single binary byte, unlike the port at offset 125, which is an ASCII
  // digit.
  r[111] = 4;
  putLong(r, 121, -123456789);
  put(r, 125, "1");
  return r;
}

// What the 14.x writer leaves when nothing changed: the flags in flag text.
Bytes written14(Bytes r) {
  // The board pads flags on the left, " 0", and the writer on the right, "0 ", so a round trip
  // changes these bytes even when no flag changed. The record is taken by value, which leaves the
  // caller's copy as the board wrote it.
  put(r, 0, "-1");
  put(r, 2, "0 ");
  put(r, 4, "0 ");
  put(r, 6, "-1");
  return r;
}

// One row of the 14.x table. A null function means that step is skipped, so a row with only nulls
// checks the plain round trip of record14.
struct Case14 {
  std::string name;
  std::function<void(Bytes&)> board;      // changes to the board's record
  std::function<void()> checkState;       // after reading
  std::function<void()> duringCall;       // before writing
  std::function<void(Bytes&)> expected;   // changes to written14(board's record)
  int uartOpened = 1;                     // COM port whose UART was programmed, 0 for none
};

void PrintTo(const Case14& c, std::ostream* os) { *os << c.name; }

class PcbSys14RoundTrip : public drop_test::DropFileTest, public ::testing::WithParamInterface<Case14> {};

TEST_P(PcbSys14RoundTrip, ReadsTheRecordAndWritesItBackInPlace) {
  const Case14& c = GetParam();
  Bytes board = record14();
  if (c.board) c.board(board);
  dir.write("PCBOARD.SYS", board);
  door.dropFilePath = dir.file("PCBOARD.SYS");
  door.boardType = "PCB14";
  // A failure here ends the test, because the writer depends on the state and path that the reader
  // has set up.
  ASSERT_EQ(run([] { readPcbSys14("", ""); }), std::nullopt) << screenText();
  // Runs before duringCall, which changes the same global door state.
  if (c.checkState) c.checkState();
  for (int port = 1; port <= 4; ++port)
    EXPECT_EQ(uart(port).divisorWrites > 0, port == c.uartOpened) << "COM" << port;
  if (c.duringCall) c.duringCall();
  ASSERT_EQ(run(writePcbSys14), std::nullopt) << screenText();
  // Built from the board's record after the row's own change, so a field altered on the way in is
  // expected back unless c.expected says otherwise.
  Bytes expected = written14(board);
  if (c.expected) c.expected(expected);
  // Compares the whole record, so bytes the door has no use for must survive too.
  EXPECT_EQ(dir.read("PCBOARD.SYS"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PcbSys14RoundTrip,
    ::testing::Values(
        Case14{"RemoteCallOnCom1", nullptr,
               [] {
                 EXPECT_EQ(door.baudRate, 38400);
                 EXPECT_EQ(door.comPortName, "COM1:");
                 EXPECT_EQ(door.comPort, 1);
                 EXPECT_EQ(door.dataBits, 8);
                 EXPECT_EQ(door.ansiGraphics, 1);
                 EXPECT_EQ(door.fullName, "JANE Q PUBLIC");
                 EXPECT_EQ(door.firstName, "JANE");
                 // The name is split at the first blank only, so the middle initial stays with the
                 // last name.
                 EXPECT_EQ(door.lastName, "Q PUBLIC");
                 EXPECT_EQ(door.sysopFullName, "Morgan Ashdown");
                 EXPECT_EQ(door.userRecordNumber, 417);
                 // Kept with its padding, unlike the names, so that the 12 bytes can go back
                 // unchanged.
                 EXPECT_EQ(door.password, "HUSH        ");
                 EXPECT_EQ(door.downloadKbytes, 1024);
                 EXPECT_EQ(door.minutesAtEntry, 55);
                 // 630 is 10:30 as minutes of the day; 55 more give 685, or 11:25.
                 EXPECT_EQ(door.timeUpMinute, 630 + 55);
                 EXPECT_EQ(door.timeEnteredDoor, "10:30");
                 EXPECT_EQ(door.nodeNumber, 4);
                 EXPECT_EQ(door.carriedLong, -123456789);
                 EXPECT_EQ(door.displayFlag, -1);
                 EXPECT_EQ(door.pageBell, 0);
                 EXPECT_EQ(door.callerAlarm, -1);
                 EXPECT_EQ(door.sysopNextFlag, 0);
                 EXPECT_EQ(door.exitToDosFlag, 0);
                 EXPECT_EQ(door.currentForeground, 7);
               },
               nullptr, nullptr},
        Case14{"SecondSpeedMarksALocalCall", [](Bytes& r) { put(r, 18, "Local"); },
               [] {
                 // The second speed outranks the first: offset 13 still says 38400, but "Local"
                 // makes the baud rate 1. The port number stays 1 while no UART is programmed, so
                 // comPort alone does not tell whether the call is remote.
                 EXPECT_EQ(door.baudRate, 1);
                 EXPECT_EQ(door.comPort, 1);
               },
               nullptr, nullptr, 0},
        Case14{"BlankFirstSpeedTakesTheSecond",
               [](Bytes& r) {
                 // All five characters are blank, since a partly blank field would leave digits of
                 // 38400 behind.
                 put(r, 13, "     ");
                 put(r, 18, "2400 ");
               },
               [] { EXPECT_EQ(door.baudRate, 2400); }, nullptr, nullptr},
        Case14{"PortZeroIsLocal", [](Bytes& r) { put(r, 125, "0"); },
               [] {
                 EXPECT_EQ(door.baudRate, 1);
                 EXPECT_EQ(door.comPort, 0);
               },
               nullptr, nullptr, 0},
        Case14{"PortBlankIsLocal", [](Bytes& r) { put(r, 125, " "); },
               [] {
                 // The port's name is built from the raw character, so a blank gives "COM :",
                 // while the number becomes 0 and the call is local.
                 EXPECT_EQ(door.comPortName, "COM :");
                 EXPECT_EQ(door.comPort, 0);
               },
               nullptr, nullptr, 0},
        // Any port but COM1 is driven as port 2.
        Case14{"Com3IsDrivenAsPort2", [](Bytes& r) { put(r, 125, "3"); },
               [] {
                 // Name and number part ways here: the name keeps the digit from the record, but
                 // the UART that gets programmed is that of port 2.
                 EXPECT_EQ(door.comPortName, "COM3:");
                 EXPECT_EQ(door.comPort, 2);
               },
               nullptr, nullptr, 2},
        Case14{"SevenDataBits", [](Bytes& r) { put(r, 11, "7"); },
               [] {
                 // The byte at offset 11 carries two settings. "7" means seven data bits and also
                 // turns ANSI off, whereas "Y" gives ANSI with eight.
                 EXPECT_EQ(door.dataBits, 7);
                 EXPECT_EQ(door.ansiGraphics, 0);
               },
               nullptr, nullptr},
        Case14{"OtherGraphicsLetterIsPlainText", [](Bytes& r) { put(r, 11, "N"); },
               [] {
                 EXPECT_EQ(door.ansiGraphics, 0);
                 EXPECT_EQ(door.dataBits, 8);
               },
               nullptr, nullptr},
        Case14{"SysopNextLetter", [](Bytes& r) { put(r, 8, "N"); },
               [] {
                 // Flags in the door state are -1 for set and 0 for clear, and the letter at
                 // offset 8 is turned into one of two flags.
                 EXPECT_EQ(door.sysopNextFlag, -1);
                 EXPECT_EQ(door.exitToDosFlag, 0);
               },
               nullptr, [](Bytes& r) { put(r, 8, "N"); }},
        Case14{"ExitToDosLetter", [](Bytes& r) { put(r, 8, "X"); }, [] { EXPECT_EQ(door.exitToDosFlag, -1); },
               nullptr, [](Bytes& r) { put(r, 8, "X"); }},
        Case14{"BothSysopFlagsWriteX", nullptr, nullptr,
               [] {
                 // The record has room for one letter only, and X takes precedence over N when
                 // both flags are set.
                 door.sysopNextFlag = -1;
                 door.exitToDosFlag = -1;
               },
               [](Bytes& r) { put(r, 8, "X"); }},
        Case14{"SysopClearedTheLetter", [](Bytes& r) { put(r, 8, "N"); }, nullptr, [] { door.sysopNextFlag = 0; },
               [](Bytes& r) { put(r, 8, " "); }},
        Case14{"FlagsAndChatMinutes", nullptr, nullptr,
               [] {
                 door.pageBell = -1;
                 door.callerAlarm = 0;
                 door.printerFlag = -1;
                 door.chatMinutes = 7;
               },
               [](Bytes& r) {
                 put(r, 2, "-1");
                 put(r, 4, "-1");
                 put(r, 6, "0 ");
                 // The 3 minutes on record plus 7 from this call. The next row shows the upper
                 // limit: 32760 + 30 would be 32790, which does not fit a signed word, so 32767 is
                 // written instead of a wrapped negative number.
                 putWord(r, 78, 10);
               }},
        Case14{"ChatWordHeldToSixteenBits", [](Bytes& r) { putWord(r, 78, 32760); }, nullptr,
               [] { door.chatMinutes = 30; }, [](Bytes& r) { putWord(r, 78, 32767); }},
        Case14{"NameWithoutABlank", [](Bytes& r) { put(r, 84, "SYSOP                    "); },
               [] {
                 EXPECT_EQ(door.firstName, "SYSOP");
                 EXPECT_EQ(door.lastName, "");
               },
               nullptr, nullptr},
        Case14{"NumberTextThatIsNoNumberReadsZero",
               [](Bytes& r) {
                 // Text that is no number reads as 0 without an error, and the writer then
                 // replaces it with "0 " instead of restoring the board's characters.
                 put(r, 0, "YY");
                 put(r, 6, "??");
               },
               [] {
                 EXPECT_EQ(door.displayFlag, 0);
                 EXPECT_EQ(door.callerAlarm, 0);
               },
               nullptr,
               [](Bytes& r) {
                 put(r, 0, "0 ");
                 put(r, 6, "0 ");
               }}),
    [](const auto& info) { return info.param.name; });

class PcbSysFile : public drop_test::DropFileTest {};

// A record cut short: what is missing reads as NUL and the writer puts back a
// whole record.
TEST_F(PcbSysFile, ShortRecordReadsZerosAndIsWrittenBackWhole) {
  // Keeps offsets 0 to 39, so the password, name, minutes, node and port are all gone.
  Bytes board = record14().substr(0, 40);
  // Turns the second speed into "L8400"; the leading L is enough to mark a local call. That keeps
  // the reader from opening a port, for which the cut record has no digit.
  put(board, 18, "L");
  dir.write("PCBOARD.SYS", board);
  door.dropFilePath = dir.file("PCBOARD.SYS");
  ASSERT_EQ(run([] { readPcbSys14("", ""); }), std::nullopt) << screenText();
  EXPECT_EQ(door.baudRate, 1);
  EXPECT_EQ(door.minutesAtEntry, 0);
  EXPECT_EQ(door.carriedLong, 0);
  ASSERT_EQ(run(writePcbSys14), std::nullopt);
  // The 40 bytes that were there plus 88 NULs make up the full 128.
  Bytes expected = written14(board) + Bytes(88, '\0');
  put(expected, 40, std::string(12, '\0'));  // the password as it was read
  EXPECT_EQ(dir.read("PCBOARD.SYS"), expected);
}

// With every field read as NUL there is no L to mark a local call, so the reader goes on to open a
// port and ends the program there with exit code 1. Compare the short record above, which does
// carry the L.
TEST_F(PcbSysFile, EmptyFileEndsTheStartUpAtThePort) {
  dir.write("PCBOARD.SYS", "");
  door.dropFilePath = dir.file("PCBOARD.SYS");
  EXPECT_EQ(run([] { readPcbSys14("", ""); }), 1);
  EXPECT_NE(screenText().find("opening comm port"), std::string::npos) << screenText();
}

TEST_F(PcbSysFile, MissingFileEndsTheStartUpWithOneMessage) {
  door.dropFilePath = dir.file("PCBOARD.SYS");
  EXPECT_EQ(run([] { readPcbSys14("", ""); }), 1);
  EXPECT_NE(screenText().find("Could not find ( " + door.dropFilePath + " )!"), std::string::npos) << screenText();
  // Text attribute 0x0C is light red on black.
  EXPECT_EQ(attributeOf("Could not find"), 0x0C);
  // The missing file is noticed before any port is programmed.
  EXPECT_EQ(uart(1).divisorWrites, 0);
}

TEST_F(PcbSysFile, ThatCannotBeWrittenBackEndsWithExitCodeOne) {
  std::filesystem::create_directory(dir.file("node1"));
  dir.write("node1/PCBOARD.SYS", record14());
  door.dropFilePath = dir.file("node1/PCBOARD.SYS");
  ASSERT_EQ(run([] { readPcbSys14("", ""); }), std::nullopt);
  // Removes the folder and not just the file, since a writer could create a missing file anew but
  // cannot do so in a folder that is gone.
  std::filesystem::remove_all(dir.file("node1"));
  EXPECT_EQ(run(writePcbSys14), 1);
  EXPECT_NE(screenText().find("Could not write back ( " + door.dropFilePath + " ): No such file or directory"),
            std::string::npos)
      << screenText();
}

// ---- 12.x ----

Bytes record12() {
  // The 12.x layout shares the flags at offsets 0 to 7 with 14.x but differs after that: one speed
  // field of four characters, no port or node, and the time left as a single-precision count of
  // seconds at offset 76.
  Bytes r = filler();
  put(r, 0, " 0");
  put(r, 2, "-1");
  put(r, 4, "-1");
  put(r, 6, " 0");
  put(r, 8, "  ");
  put(r, 10, "2400");
  put(r, 14, "ALAN TURING                ");
  put(r, 56, "Y ");
  putWord(r, 70, 12);
  putSingle(r, 76, 6000.0f);  // 100 minutes
  return r;
}

Bytes written12(Bytes r) {
  // Only the two clear flags, at offsets 0 and 6, change their padding; "-1" fills its field
  // either way.
  put(r, 0, "0 ");
  put(r, 2, "-1");
  put(r, 4, "-1");
  put(r, 6, "0 ");
  return r;
}

// Like Case14, with the board type added because the 12.x record does not name its port: PCB121
// stands for COM1 and PCB122 for COM2. uartOpened has no default of 1 here, so a row that leaves
// it out would expect no port at all.
struct Case12 {
  std::string name;
  std::string boardType;
  std::function<void(Bytes&)> board;
  std::function<void()> checkState;
  std::function<void()> duringCall;
  std::function<void(Bytes&)> expected;
  int uartOpened;
};

void PrintTo(const Case12& c, std::ostream* os) { *os << c.name; }

class PcbSys12RoundTrip : public drop_test::DropFileTest, public ::testing::WithParamInterface<Case12> {};

TEST_P(PcbSys12RoundTrip, ReadsTheRecordAndWritesItBackInPlace) {
  const Case12& c = GetParam();
  Bytes board = record12();
  if (c.board) c.board(board);
  dir.write("PCBOARD.SYS", board);
  door.dropFilePath = dir.file("PCBOARD.SYS");
  // Has to be set before reading, as the reader picks the port from it.
  door.boardType = c.boardType;
  ASSERT_EQ(run([] { readPcbSys12("", ""); }), std::nullopt) << screenText();
  if (c.checkState) c.checkState();
  for (int port = 1; port <= 4; ++port)
    EXPECT_EQ(uart(port).divisorWrites > 0, port == c.uartOpened) << "COM" << port;
  if (c.duringCall) c.duringCall();
  ASSERT_EQ(run(writePcbSys12), std::nullopt) << screenText();
  Bytes expected = written12(board);
  if (c.expected) c.expected(expected);
  // Kept in a variable so that a mismatch can also show the seconds as a number, which is hard to
  // see in the raw bytes.
  Bytes got = dir.read("PCBOARD.SYS");
  EXPECT_EQ(got, expected) << "seconds left written: " << single(got, 76);
}

// Time makes the trip in whole minutes: 5999 seconds read as 99 minutes and return as 99 * 60 =
// 5940. A NaN in the seconds field reads as 0 minutes and is written back as 0.0.
INSTANTIATE_TEST_SUITE_P(
    Table, PcbSys12RoundTrip,
    ::testing::Values(
        Case12{"Pcb121IsCom1", "PCB121", nullptr,
               [] {
                 EXPECT_EQ(door.baudRate, 2400);
                 EXPECT_EQ(door.comPortName, "COM1:");
                 EXPECT_EQ(door.comPort, 1);
                 EXPECT_EQ(door.fullName, "ALAN TURING");
                 EXPECT_EQ(door.firstName, "ALAN");
                 EXPECT_EQ(door.lastName, "TURING");
                 EXPECT_EQ(door.ansiGraphics, 1);
                 EXPECT_EQ(door.userRecordNumber, 12);
                 // 6000 seconds / 60.
                 EXPECT_EQ(door.minutesAtEntry, 100);
                 EXPECT_EQ(door.printerFlag, -1);
                 EXPECT_EQ(door.nodeNumber, 0);  // the 12.x record has none
               },
               nullptr, nullptr, 1},
        Case12{"Pcb122IsCom2", "PCB122", nullptr, [] { EXPECT_EQ(door.comPort, 2); }, nullptr, nullptr, 2},
        Case12{"LocalSpeed", "PCB121", [](Bytes& r) { put(r, 10, "L   "); }, [] { EXPECT_EQ(door.baudRate, 1); },
               nullptr, nullptr, 0},
        // 100 minutes at entry and a 3-minute chat: the chat's credit has
        // given back the 3 minutes the clock took, so 100 are left, and they
        // are written once.
        Case12{"ChatMinutesAreInTheMinutesLeftOnce", "PCB121", nullptr, nullptr, [] { door.chatMinutes = 3; },
               [](Bytes& r) { putSingle(r, 76, 6000.0f); }, 1},
        Case12{"SecondsRoundDownToMinutes", "PCB121", [](Bytes& r) { putSingle(r, 76, 5999.0f); },
               [] { EXPECT_EQ(door.minutesAtEntry, 99); }, nullptr, [](Bytes& r) { putSingle(r, 76, 5940.0f); }, 1},
        Case12{"TimeUsedUpWritesNone", "PCB121", nullptr, nullptr,
               [] {
                 // Moves the end of the call from minute 730 to 580, which is before the current
                 // minute 630. The time left would be negative, and the two chat minutes do not
                 // lift it above zero, so 0 seconds are written.
                 door.timeUpMinute -= 150;
                 door.chatMinutes = 2;
               },
               [](Bytes& r) { putSingle(r, 76, 0.0f); }, 1},
        Case12{"SysopLetterPaddedToTwo", "PCB121", [](Bytes& r) { put(r, 8, "X "); },
               [] { EXPECT_EQ(door.exitToDosFlag, -1); }, nullptr, [](Bytes& r) { put(r, 8, "X "); }, 1},
        Case12{"SysopNextSetByTheSysop", "PCB121", nullptr, nullptr, [] { door.sysopNextFlag = -1; },
               [](Bytes& r) { put(r, 8, "N "); }, 1},
        Case12{"NoGraphics", "PCB121", [](Bytes& r) { put(r, 56, "N "); }, [] { EXPECT_EQ(door.ansiGraphics, 0); },
               nullptr, nullptr, 1},
        Case12{"SecondsThatAreNoNumber", "PCB121",
               [](Bytes& r) { putSingle(r, 76, std::numeric_limits<float>::quiet_NaN()); },
               [] { EXPECT_EQ(door.minutesAtEntry, 0); }, nullptr, [](Bytes& r) { putSingle(r, 76, 0.0f); }, 1}),
    [](const auto& info) { return info.param.name; });

}  // namespace
