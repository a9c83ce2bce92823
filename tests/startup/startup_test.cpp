#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/door_state.h"
#include "door/paging.h"
#include "platform/pc/bios_data.h"
#include "startup/startup.h"
#include "tests/startup/startup_fixture.h"

namespace startup_test {
namespace {

constexpr int BRIGHT_RED_ON_BLACK = 0x0C;
constexpr int YELLOW_ON_BLACK = 0x0E;

const char* const USAGE_1 = "Example: DOOR DOORCONF.CFG        (for local or remote use)";
const char* const USAGE_2 = "         DOOR DOORCONF.CFG LOCAL  (for local mode use)";

// --- Errors of the command line and the configuration file ---------------

class StartUpErrors : public DoorFixture {};

struct UsageCase {
  const char* tail;
  const char* message;
};

TEST_F(StartUpErrors, MissingOrLocalOnlyNameShowsTheMessageAndTheExamples) {
  for (const UsageCase& c : {UsageCase{"", "No configuration file given!"},
                             UsageCase{"   ", "No configuration file given!"},
                             UsageCase{"LOCAL", "Must still include a configuration file for local mode use!"},
                             UsageCase{"local", "Must still include a configuration file for local mode use!"}}) {
    SCOPED_TRACE(std::string("tail '") + c.tail + "'");
    SetUp();
    EXPECT_EQ(runStartUp(c.tail), 1);
    ASSERT_EQ(rowHolding(c.message), 1);
    EXPECT_EQ(attributeOf(c.message), BRIGHT_RED_ON_BLACK);
    EXPECT_EQ(rowHolding(USAGE_1), 2);
    EXPECT_EQ(attributeOf(USAGE_1), YELLOW_ON_BLACK);
    EXPECT_EQ(rowHolding(USAGE_2), 3);
    EXPECT_EQ(attributeOf(USAGE_2), YELLOW_ON_BLACK);
    EXPECT_TRUE(door.dropFilePath.empty());
  }
}

TEST_F(StartUpErrors, EachProblemWithTheFileIsOneBrightRedLineNamingIt) {
  std::string shortFile = writeConfig({"/bbs/PCBOARD.SYS", "Harbour BBS"}, "short.cfg");
  std::string emptyFile = writeConfig({}, "empty.cfg");
  std::filesystem::create_directory(dir.file("folder.cfg"));
  struct Case {
    std::string name, message;
  };
  for (const Case& c : {
           Case{dir.file("absent.cfg"), "Configuration file ( " + dir.file("absent.cfg") + " ) not found!"},
           Case{shortFile, "Configuration file ( " + shortFile + " ) holds only 2 of its 4 lines!"},
           Case{emptyFile, "Configuration file ( " + emptyFile + " ) holds only 0 of its 4 lines!"},
           Case{dir.file("folder.cfg"),
                "Configuration file ( " + dir.file("folder.cfg") + " ) is a directory, not a file!"},
           // A folder that does not exist is not "file not found" to DOS; the
           // open that follows fails and says so.
           Case{dir.file("nowhere/door.cfg"),
                "Configuration file ( " + dir.file("nowhere/door.cfg") + " ) cannot be opened!"},
       }) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EQ(runStartUp(c.name + " LOCAL"), 1);
    // The message may run on into the next row when the path is long.
    std::string shown = test::screenRow(1) + test::screenRow(2);
    EXPECT_EQ(shown.substr(0, c.message.size()), c.message);
    EXPECT_EQ(test::screenAttribute(1, 1), BRIGHT_RED_ON_BLACK);
    EXPECT_EQ(rowHolding("Example:"), 0);
  }
}

TEST_F(StartUpErrors, TheFileNameKeepsItsCase) {
  std::string path = writeConfig({"/bbs/PCBOARD.SYS", "Harbour BBS", "Morgan", "Ashdown"}, "Door.Cfg");
  answerLogOn();
  EXPECT_EQ(runStartUp(path + " local"), std::nullopt);
  EXPECT_EQ(door.bbsName, "Harbour BBS");
}

// --- Board type: drop-file endings, then keywords ------------------------

struct BoardCase {
  const char* dropFile;
  const char* keywords;
  const char* boardType;
};

void PrintTo(const BoardCase& c, std::ostream* os) {
  *os << c.dropFile;
  if (*c.keywords) *os << " " << c.keywords;
}

class BoardType : public DoorFixture, public ::testing::WithParamInterface<BoardCase> {};

// Every case but LOCAL goes on to a reader, which cannot find the drop file
// in the temporary folder and ends the start-up; the board type is chosen by
// then.
TEST_P(BoardType, IsChosenFromTheDropFileAndTheKeywords) {
  const BoardCase& c = GetParam();
  std::string config = writeConfig({dir.file(c.dropFile), "Harbour BBS", "Morgan", "Ashdown", "1"});
  EXPECT_EQ(runStartUp(config + " " + c.keywords), 1);
  EXPECT_EQ(door.boardType, c.boardType);
  EXPECT_EQ(test::screenAttribute(1, 1), BRIGHT_RED_ON_BLACK);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BoardType,
    ::testing::Values(BoardCase{"PCBOARD.SYS", "", "PCB14"},        //
                      BoardCase{"pcboard.sys", "", "PCB14"},        //
                      BoardCase{"DOOR.SYS", "", "DOORSYS"},         //
                      BoardCase{"door.sys", "", "DOORSYS"},         // lower case, as Linux boards write it
                      BoardCase{"Callinfo.Bbs", "", "WILDCAT"},     //
                      BoardCase{"DORINFO1.DEF", "", "RBBS"},        //
                      BoardCase{"dorinfo3.def", "", "RBBS"},        //
                      BoardCase{"DORINFO/DOOR.SYS", "", "RBBS"},    // the DORINFO test comes last
                      BoardCase{"USERINFO.DAT", "", "PCB14"},       // unknown: read as PCBoard 14
                      BoardCase{"DOOR32.SYS", "", "DOOR32"},        //
                      BoardCase{"door32.sys", "", "DOOR32"},        //
                      BoardCase{"node1.Door32.Sys", "", "DOOR32"},  // only the ending counts
                      BoardCase{"DORINFO/door32.sys", "", "DOOR32"},  // tested after DORINFO
                      BoardCase{"door32.sys.bak", "", "PCB14"},     //
                      BoardCase{"DOOR.SYS", "door32", "DOOR32"},    //
                      BoardCase{"door32.sys", "DOORSYS", "DOORSYS"},  // a keyword beats the ending
                      BoardCase{"PCBOARD.SYS", "DOOR32 WILDCAT", "DOOR32"},  // DOOR32 is tested last
                      BoardCase{"DOOR.SYS", "PCB121", "PCB121"},    // keywords beat the ending
                      BoardCase{"DOOR.SYS", "pcb122", "PCB122"},    //
                      BoardCase{"DOOR.SYS", "PCB121 LOCAL", "PCB121"},  // PCB121 is tested after LOCAL
                      BoardCase{"DOOR.SYS", "WILDCAT RBBS", "WILDCAT"},
                      BoardCase{"PCBOARD.SYS", "RBBS DOORSYS", "RBBS"},
                      BoardCase{"PCBOARD.SYS", "xxDOORSYSxx", "DOORSYS"},  // found by substring
                      // Port options are cut before the keywords are looked for.
                      BoardCase{"PCBOARD.SYS", "IRQ=RBBS", "PCB14"},
                      BoardCase{"PCBOARD.SYS", "ADDR=&HDOORSYS IRQ=5 NETWORK", "PCB14"}));

// --- BECKONARY_DROPFILE: one configuration file for every node ------------

class DropFileSetting : public DoorFixture {
 protected:
  // The local screen as one text, so that a message running on into the next
  // row reads whole.
  static std::string screenText() {
    std::string s;
    for (int row = 1; row <= 25; ++row) s += test::screenRow(row);
    return s;
  }
};

// The setting takes the place of line 1 (still read, so still needed); the
// board type follows the path it gives.
TEST_F(DropFileSetting, TakesThePlaceOfLineOne) {
  struct Case {
    std::string setting, dropFilePath, boardType;
  };
  const std::string line1 = dir.file("PCBOARD.SYS");
  for (const Case& c : {Case{"", line1, "PCB14"},
                        Case{dir.file("door32.sys"), dir.file("door32.sys"), "DOOR32"},
                        Case{dir.file("DOOR.SYS"), dir.file("DOOR.SYS"), "DOORSYS"}}) {
    SCOPED_TRACE("setting '" + c.setting + "'");
    SetUp();
    std::string config = writeConfig({line1, "Harbour BBS", "Morgan", "Ashdown", "1"});
    pc::machine().dos().environment = {"HOME=/tmp", "BECKONARY_DROPFILEX=/not/this", "BECKONARY_DROPFILE=" + c.setting};
    EXPECT_EQ(runStartUp(config), 1) << "no drop file in the folder";
    EXPECT_EQ(door.dropFilePath, c.dropFilePath);
    EXPECT_EQ(door.boardType, c.boardType);
    EXPECT_NE(screenText().find("Could not find ( " + c.dropFilePath + " )!"), std::string::npos);
    EXPECT_EQ(door.bbsName, "Harbour BBS");
  }
}

TEST_F(DropFileSetting, LineOneMustStillBeThere) {
  std::string config = writeConfig({"Harbour BBS", "Morgan", "Ashdown"});
  pc::machine().dos().environment = {"BECKONARY_DROPFILE=" + dir.file("door32.sys")};
  EXPECT_EQ(runStartUp(config), 1);
  EXPECT_NE(screenText().find("holds only 3 of its 4 lines!"), std::string::npos);
}

// --- A local start-up: what is set besides the caller ---------------------

class LocalStartUp : public DoorFixture {};

TEST_F(LocalStartUp, FillsTheSharedDefaultsAndLeavesTheFileAtItsFifthLine) {
  std::string config = writeConfig({"/bbs/DOOR.SYS", "Harbour BBS, node 1", "Morgan", "Ashdown", "  2, more"});
  host->fakeClock().setLocalTime(2026, 12, 22, 9, 5, 30);
  answerLogOn();
  ASSERT_EQ(runStartUp(config + " LOCAL"), std::nullopt);

  EXPECT_EQ(door.boardType, "LOCAL");
  EXPECT_EQ(door.dropFilePath, "/bbs/DOOR.SYS");
  EXPECT_EQ(door.bbsName, "Harbour BBS, node 1");  // whole lines, commas included
  EXPECT_EQ(door.sysopFirstName, "Morgan");
  EXPECT_EQ(door.sysopLastName, "Ashdown");
  EXPECT_EQ(door.inputColour, 11);
  ASSERT_EQ(door.allowedInputChars.size(), 255u);
  for (int i = 0; i < 255; ++i) EXPECT_EQ(static_cast<unsigned char>(door.allowedInputChars[i]), i + 1);
  EXPECT_EQ(door.allInputChars, door.allowedInputChars);
  EXPECT_EQ(door.keyboardTimeoutSeconds, 300);
  EXPECT_EQ(door.startTimeText, "09:05");
  EXPECT_EQ(door.chatMinutes, 0);
  EXPECT_EQ(door.currentWindow, 1);
  EXPECT_EQ(door.videoSegment, 0xB800);
  ASSERT_TRUE(door.configFile);
  EXPECT_EQ(readListItem(*door.configFile), "2");
}

TEST_F(LocalStartUp, LinesEndingInLineFeedAloneReadTheSame) {
  dir.write("unix.cfg", "/bbs/DOOR.SYS\nHarbour BBS\nMorgan\nAshdown\n");
  answerLogOn();
  ASSERT_EQ(runStartUp(dir.file("unix.cfg") + " LOCAL"), std::nullopt);
  EXPECT_EQ(door.bbsName, "Harbour BBS");
  EXPECT_EQ(door.sysopLastName, "Ashdown");
}

TEST_F(LocalStartUp, AMonochromeAdapterUsesItsOwnSegment) {
  pc::Machine& m = pc::machine();
  m.pokeByte(pc::bda::SEGMENT, pc::bda::EQUIPMENT,
             static_cast<uint8_t>(m.peekByte(pc::bda::SEGMENT, pc::bda::EQUIPMENT) | pc::bda::EQUIPMENT_MONO));
  std::string config = standardConfig();
  answerLogOn();
  ASSERT_EQ(runStartUp(config + " LOCAL"), std::nullopt);
  EXPECT_EQ(door.videoSegment, 0xB000);
}

// --- File sharing --------------------------------------------------------

struct SharingCase {
  int dosVersion;
  bool shareLoaded;
  const char* keywords;
  int sharingMode;
  std::vector<RetrySetting> retries;
};

void PrintTo(const SharingCase& c, std::ostream* os) {
  *os << "DOS " << c.dosVersion << (c.shareLoaded ? " with SHARE" : " without SHARE");
  if (*c.keywords) *os << ", " << c.keywords;
}

class FileSharing : public DoorFixture, public ::testing::WithParamInterface<SharingCase> {};

TEST_P(FileSharing, IsDetectedAndSetsTheRetryCountOnlyWhenShareRuns) {
  const SharingCase& c = GetParam();
  fakeDos(c.dosVersion, c.shareLoaded);
  std::string config = standardConfig();
  answerLogOn();
  ASSERT_EQ(runStartUp(config + " LOCAL " + c.keywords), std::nullopt);
  EXPECT_EQ(door.sharingMode, c.sharingMode);
  EXPECT_EQ(retrySettings, c.retries);
}

INSTANTIATE_TEST_SUITE_P(Table, FileSharing,
                         ::testing::Values(SharingCase{5, true, "", 1, {{5, 2}}},       //
                                           SharingCase{3, true, "", 1, {{5, 2}}},       //
                                           SharingCase{2, true, "", 0, {}},             // too old for SHARE
                                           SharingCase{5, false, "", 0, {}},            //
                                           SharingCase{5, false, "NETWORK", 1, {}},     // retries untouched
                                           SharingCase{5, true, "network", 1, {{5, 2}}}));

// --- The text helpers ----------------------------------------------------

TEST(CutText, RemovesTheInclusiveRangeAndIgnoresPositionsPastTheEnd) {
  struct Case {
    const char* text;
    int first, last;
    const char* result;
  };
  for (const Case& c : {Case{"ABCDEF", 2, 3, "ADEF"}, Case{"ABCDEF", 1, 6, ""}, Case{"ABCDEF", 5, 10, "ABCD"},
                        Case{"ABCDEF", 7, 9, "ABCDEF"}, Case{"ABCDEF", 3, 3, "ABDEF"}, Case{"", 1, 2, ""}}) {
    EXPECT_EQ(cutText(c.text, c.first, c.last), c.result) << c.text << " " << c.first << "-" << c.last;
  }
}

class FileExists : public DoorFixture {};

TEST_F(FileExists, OnlyNotFoundCountsAsMissing) {
  dir.write("here.txt", "x");
  std::filesystem::create_directory(dir.file("sub"));
  EXPECT_TRUE(fileExists(dir.file("here.txt")));
  EXPECT_TRUE(fileExists(dir.file("sub")));  // every attribute is allowed, directories too
  EXPECT_FALSE(fileExists(dir.file("gone.txt")));
  EXPECT_FALSE(fileExists(dir.file("*.none")));  // no more files
  EXPECT_FALSE(fileExists(dir.file("HERE.TXT")));  // Linux tells the cases apart
  // A missing folder is "path not found", which is not "missing".
  EXPECT_TRUE(fileExists(dir.file("nowhere/gone.txt")));
}

}  // namespace
}  // namespace startup_test
