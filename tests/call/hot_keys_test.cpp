/*
 * Feeds hot keys to the line input on a fake machine and checks what they leave behind. The key
 * tests queue their keys first, let read() run the input to its end, and then compare the door
 * flags, the text page and the bytes sent to the caller. The image tests call saveScreen or
 * restoreScreen directly, some of them on an image file built byte by byte. A fake command
 * processor stands in for the shell, so a test can look at the machine, or spoil it, at the moment
 * the shell would run.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "call/display.h"
#include "call/hot_keys.h"
#include "call/status_line.h"
#include "common/local_screen.h"
#include "platform/pc/scan_codes.h"
#include "tests/call/input_fixture.h"

namespace {

using namespace input_test;
namespace fs = std::filesystem;

// The hot-key tests run in a folder of their own, since the shell key
// writes its screen image into the current folder.
class HotKeys : public InputTest {
 protected:
  // The current folder is noted before anything here can fail, so TearDown has a folder to go back
  // to even when mkdtemp fails.
  void SetUp() override {
    InputTest::SetUp();
    previous = fs::current_path();
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/hotkeys-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    fs::current_path(folder);
  }
  // The process leaves the folder before it is removed; otherwise the next test would start in a
  // deleted folder, and current_path() in its SetUp would fail.
  void TearDown() override {
    fs::current_path(previous);
    fs::remove_all(folder);
  }
  // Gives an empty vector when the file is missing, since a stream that failed to open yields no
  // characters.
  std::vector<uint8_t> imageFile() const {
    std::ifstream file(folder / SCREEN_IMAGE_FILE, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  fs::path previous, folder;
};

// --- Flag toggles ---------------------------------------------------------------

struct ToggleCase {
  const char* name;
  std::vector<int> scanCodes;
  // 0 and -1 are the two states a key switches between; the table also holds other values to show
  // that they stay as they are.
  int32_t printer, bell, alarm, exitToDos, sysopNext;  // before
  int32_t printerAfter, bellAfter, alarmAfter, exitToDosAfter, sysopNextAfter;
  // The length of the text decides how many cells are compared: "(P)" checks columns 40 to 42.
  std::string flagsField;   // row 24 from column 40
  // A single blank checks column 73 alone, while " 10:00" checks the clock in columns 74 to 78 as
  // well.
  std::string letters;      // row 25 from column 73, before the clock
};

// GoogleTest calls this to describe a parameter in its messages; without it a failure would show
// the raw bytes of the struct.
void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }

class Toggles : public HotKeys, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(Toggles, ChangeTheFlagsAndTheStatusRows) {
  const ToggleCase& c = GetParam();
  door.printerFlag = c.printer, door.pageBell = c.bell, door.callerAlarm = c.alarm;
  door.exitToDosFlag = c.exitToDos, door.sysopNextFlag = c.sysopNext;
  std::vector<std::string> parts;
  // key() puts a NUL in front of the scan code, and keys() passes such a part on as one extended
  // key instead of splitting it into characters.
  for (int scan : c.scanCodes) parts.push_back(key(scan));
  parts.push_back("\r");
  keys(parts);
  // nullopt means that Enter ended the input normally; an exit code would mean that the program
  // ended inside it.
  ASSERT_EQ(read(10), std::nullopt);
  EXPECT_EQ(door.printerFlag, c.printerAfter);
  EXPECT_EQ(door.pageBell, c.bellAfter);
  EXPECT_EQ(door.callerAlarm, c.alarmAfter);
  EXPECT_EQ(door.exitToDosFlag, c.exitToDosAfter);
  EXPECT_EQ(door.sysopNextFlag, c.sysopNextAfter);
  EXPECT_EQ(cells(24, 40, 39 + static_cast<int>(c.flagsField.size())), c.flagsField);
  EXPECT_EQ(cells(25, 73, 72 + static_cast<int>(c.letters.size())), c.letters);
  EXPECT_EQ(door.inputResult, "") << "hot keys type nothing";
}

// The letters stand in the order P, B, A whatever the order of the keys: F7, F3, F4 still gives
// "(PBA)". X and N exclude each other, and switching X off does not bring N back, as
// AltXTwiceAfterN shows. In OddValueKept the printer flag of 1 stays and shows no P, and the 5 in
// the exit flag makes Alt-X leave N set.
INSTANTIATE_TEST_SUITE_P(
    Table, Toggles,
    ::testing::Values(
        ToggleCase{"F3", {pc::SCAN_F3}, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, "(P)", " 10:00"},
        ToggleCase{"F3Twice", {pc::SCAN_F3, pc::SCAN_F3}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "()", " 10:00"},
        ToggleCase{"F4", {pc::SCAN_F4}, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, "(B)", " "},
        ToggleCase{"F4Off", {pc::SCAN_F4}, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, "()", " "},
        ToggleCase{"F7", {pc::SCAN_F7}, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, "(A)", " "},
        ToggleCase{"AllThree", {pc::SCAN_F7, pc::SCAN_F3, pc::SCAN_F4}, 0, 0, 0, 0, 0, -1, -1, -1, 0, 0, "(PBA)", " "},
        ToggleCase{"AltX", {pc::letterScanCode('X')}, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, "()", "X10:00"},
        ToggleCase{"AltXClearsN", {pc::letterScanCode('X')}, 0, 0, 0, 0, -1, 0, 0, 0, -1, 0, "()", "X10:00"},
        ToggleCase{"AltXTwiceAfterN", {pc::letterScanCode('X'), pc::letterScanCode('X')}, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, "()", " 10:00"},
        ToggleCase{"AltN", {pc::letterScanCode('N')}, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, "()", "N10:00"},
        ToggleCase{"AltNClearsX", {pc::letterScanCode('N')}, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, "()", "N10:00"},
        // A flag of another value is left alone, and then the other one too.
        ToggleCase{"OddValueKept", {pc::SCAN_F3, pc::letterScanCode('X')}, 1, 0, 0, 5, -1, 1, 0, 0, 5, -1, "()", "N10:00"},
        ToggleCase{"UnknownKeysChangeNothing", {59, 60, 64, 67, 72, 0, 255}, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, "(B)",
                   " 10:00"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Return to the board ---------------------------------------------------------

TEST_F(HotKeys, F8SendsTheCallerBack) {
  goRemote();
  // No Enter follows, so F8 alone has to end the input, with half an answer already typed.
  keys({"half", key(pc::SCAN_F8)});
  EXPECT_EQ(read(10), 0);
  const std::string area = callerArea();
  EXPECT_NE(area.find("Sysop requested you return to PCBoard..."), std::string::npos) << area;
  EXPECT_NE(area.find("Goodbye from the door"), std::string::npos);
  // The caller's copy of the message must have the bell byte directly behind it.
  EXPECT_NE(sentToCaller().find("Sysop requested you return to PCBoard...\x07"), std::string::npos);
}

TEST_F(HotKeys, F8DuringChatToo) {
  keys({key(pc::SCAN_F10), "bye", key(pc::SCAN_F8)});
  EXPECT_EQ(read(10), 0);
  EXPECT_NE(callerArea().find("Sysop requested you return to PCBoard..."), std::string::npos);
}

// --- The DOS shell ----------------------------------------------------------------

TEST_F(HotKeys, F5SavesTheScreenRunsTheShellAndRestoresIt) {
  // Puts a B on row 24, so that the check after the shell has something on the status rows to
  // find.
  door.pageBell = -1;
  drawStatusLine();
  std::vector<uint8_t> screenAtShell, fileAtShell;
  int32_t timeUpBefore = door.timeUpMinute;
  // Runs in place of the shell, when the screen should already be in the file, and takes copies of
  // both for the comparison below.
  host->commandProcessor = [&] {
    screenAtShell = screenImage();
    fileAtShell = imageFile();
    // The shell's own output all over the screen, and a long time in it.
    for (uint16_t i = 0; i < 4000; ++i) pc::machine().pokeByte(VIDEO, i, i % 2 ? 0x4F : '#');
    // 400 seconds is longer than the default keyboard limit of 300, so the call would end here if
    // the time in the shell counted as inactivity.
    host->fakeClock().advance(400 * SECOND);
    return 0;
  };
  keys({"ab", key(pc::SCAN_F5)});
  // Inactivity counts from the return, not from the last key before the shell.
  type("c\r", 402 * SECOND);
  ASSERT_EQ(read(10), std::nullopt);

  EXPECT_EQ(host->commandProcessorRuns, 1);
  EXPECT_EQ(door.inputResult, "abc");
  // 7 bytes of header and 25 rows of 80 cells with 2 bytes each: 7 + 4000.
  ASSERT_EQ(fileAtShell.size(), 4007u);
  // The mark FD, then three words with the low byte first: segment B800, offset 0 and length 0FA0,
  // which is 4000.
  EXPECT_EQ(std::vector<uint8_t>(fileAtShell.begin(), fileAtShell.begin() + 7),
            (std::vector<uint8_t>{0xFD, 0x00, 0xB8, 0x00, 0x00, 0xA0, 0x0F}));
  EXPECT_EQ(std::vector<uint8_t>(fileAtShell.begin() + 7, fileAtShell.end()), screenAtShell);
  EXPECT_FALSE(fs::exists(folder / SCREEN_IMAGE_FILE));

  const std::string area = callerArea();
  EXPECT_NE(area.find("Sysop has exited to DOS, please wait..."), std::string::npos) << area;
  EXPECT_NE(area.find("Thank you for waiting!"), std::string::npos);
  EXPECT_EQ(area.find('#'), std::string::npos) << "nothing of the shell's screen is left";
  EXPECT_EQ(cells(24, 40, 42), "(B)");
  // Unlike a chat, the shell gives no minutes back: 400 seconds have passed and the end of the
  // call has not moved.
  EXPECT_EQ(door.timeUpMinute, timeUpBefore) << "the shell's minutes are the caller's";
}

TEST_F(HotKeys, StatusRowsComeBackExactlyAsTheyWere) {
  std::vector<uint8_t> before;
  host->commandProcessor = [&] {
    // 23 * 160 = 3680 is the first byte of row 24, so the loop wipes just the two status rows,
    // characters and attributes.
    for (uint16_t i = 23 * 160; i < 4000; ++i) pc::machine().pokeByte(VIDEO, i, 0);
    return 0;
  };
  drawStatusLine();
  before = screenImage();
  EXPECT_TRUE(saveScreen());
  // Called by hand between saving and restoring, so that this test needs neither a key nor the
  // input loop.
  host->commandProcessor();
  EXPECT_TRUE(restoreScreen());
  EXPECT_EQ(screenImage(), before);
  EXPECT_FALSE(fs::exists(folder / SCREEN_IMAGE_FILE));
}

TEST_F(HotKeys, F5InARemoteCallSuspendsThePortMeanwhile) {
  goRemote();
  // -1 is neither of the two expected states, so the check also fails when the shell never ran.
  int suspendedInShell = -1;
  host->commandProcessor = [&] {
    (void)getSuspended(1, suspendedInShell);
    return 0;
  };
  keys({key(pc::SCAN_F5), "\r"});
  ASSERT_EQ(read(10), std::nullopt);
  EXPECT_EQ(suspendedInShell, 1);
  int suspended = -1;
  (void)getSuspended(1, suspended);
  EXPECT_EQ(suspended, 0);
  EXPECT_NE(sentToCaller().find("Thank you for waiting!"), std::string::npos);
}

TEST_F(HotKeys, AShellThatCannotStartStillRestoresTheScreen) {
  // -1 reports a failed start. The steps after the shell must still run, or the caller would go on
  // waiting and the image file would stay behind.
  host->commandProcessor = [] { return -1; };
  keys({"x", key(pc::SCAN_F5), "\r"});
  ASSERT_EQ(read(10), std::nullopt);
  EXPECT_EQ(door.inputResult, "x");
  EXPECT_NE(callerArea().find("Thank you for waiting!"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder / SCREEN_IMAGE_FILE));
}

// --- The screen image file ---------------------------------------------------------

TEST_F(HotKeys, ImageGoesBackToTheAddressInItsOwnHeader) {
  // Offset 00A0 is 160, the start of row 2, and the length is 3. The odd length ends on the
  // character y and leaves the attribute of column 2 as it was.
  std::vector<uint8_t> file = {0xFD, 0x00, 0xB8, 0xA0, 0x00, 0x03, 0x00, 'x', 0x1E, 'y'};
  // The stream is a temporary, closed at the end of this statement, so the 7 + 3 bytes are on disk
  // before restoreScreen opens the file.
  std::ofstream(folder / SCREEN_IMAGE_FILE, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), 10);
  EXPECT_TRUE(restoreScreen());
  EXPECT_EQ(cells(2, 1, 2), "xy");
  EXPECT_EQ(attributeAt(2, 1), 0x1E);
  EXPECT_FALSE(fs::exists(folder / SCREEN_IMAGE_FILE));
}

struct BadImageCase {
  const char* name;
  std::vector<uint8_t> bytes;
};

void PrintTo(const BadImageCase& c, std::ostream* os) { *os << c.name; }

class BadImages : public HotKeys, public ::testing::WithParamInterface<BadImageCase> {};

TEST_P(BadImages, LeaveTheScreenAloneAndAreDeleted) {
  // Gives the page some content, so that a wrongly restored or cleared screen would differ from
  // the copy taken next.
  localPrint("kept", 0);
  const std::vector<uint8_t> before = screenImage();
  std::ofstream(folder / SCREEN_IMAGE_FILE, std::ios::binary)
      .write(reinterpret_cast<const char*>(GetParam().bytes.data()), static_cast<std::streamsize>(GetParam().bytes.size()));
  EXPECT_FALSE(restoreScreen());
  EXPECT_EQ(screenImage(), before);
  EXPECT_FALSE(fs::exists(folder / SCREEN_IMAGE_FILE));
}

// HeaderCut has 3 of the 7 header bytes. WrongMark is complete, with length 1 and one data byte,
// so its first byte alone must condemn it. LengthBeyondTheData promises 4000 bytes and brings one,
// which must not reach the screen.
INSTANTIATE_TEST_SUITE_P(Table, BadImages,
                         ::testing::Values(BadImageCase{"Empty", {}},
                                           BadImageCase{"HeaderCut", {0xFD, 0x00, 0xB8}},
                                           BadImageCase{"WrongMark", {0xFE, 0x00, 0xB8, 0, 0, 1, 0, 'z'}},
                                           BadImageCase{"LengthBeyondTheData", {0xFD, 0x00, 0xB8, 0, 0, 0xA0, 0x0F, 'z'}}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no file at all the result is the same as for a bad one: false, and an untouched screen.
TEST_F(HotKeys, NoImageFileRestoresNothing) {
  localPrint("kept", 0);
  const std::vector<uint8_t> before = screenImage();
  EXPECT_FALSE(restoreScreen());
  EXPECT_EQ(screenImage(), before);
}

}  // namespace
