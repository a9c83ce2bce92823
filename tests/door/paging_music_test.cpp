// The paging tune and bells as a remote caller and the sysop get them.
#include <gtest/gtest.h>

#include <string>

#include "door/paging.h"
#include "platform/pc/speaker.h"
#include "tests/output/output_fixture.h"

namespace {

using output_test::OutputFixture;

struct MusicCase {
  const char* name;
  int ansiGraphics;
  int pageBell;
  const char* playString;
  int enable;
  const char* sent;          // to the caller
  int64_t stringsPlayed;     // on the sysop's speaker
};

class PlayMusic : public OutputFixture, public ::testing::WithParamInterface<MusicCase> {};

TEST_P(PlayMusic, SendsTheAnsiMusicSequenceToTheCallerOnly) {
  const MusicCase& c = GetParam();
  remoteCaller();
  door.ansiGraphics = c.ansiGraphics;
  door.pageBell = c.pageBell;
  std::string before = test::screenRow(1);
  playMusic(c.playString, c.enable);
  EXPECT_EQ(sent(), c.sent);
  EXPECT_EQ(pc::machine().speaker().counts().strings, c.stringsPlayed);
  EXPECT_EQ(test::screenRow(1), before);  // nothing of it on the local screen
  EXPECT_EQ(door.suppressLocalEcho, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlayMusic,
    ::testing::Values(MusicCase{"AnsiCaller", 1, -1, "o2 l4", 1, "\x1b[o2 l4\x0e", 1},
                      MusicCase{"AvatarCallerGetsAnsiToo", 2, -1, "MBL16T155", 1, "\x1b[MBL16T155\x0e", 1},
                      MusicCase{"PageBellOffSilencesOnlyTheSysop", 1, 0, "o2 l4", 1, "\x1b[o2 l4\x0e", 0},
                      MusicCase{"PlainTextCallerHearsNothingNorDoesTheSysop", 0, -1, "o2 l4", 1, "", 0},
                      MusicCase{"EmptyString", 1, -1, "", 1, "", 0},
                      MusicCase{"Disabled", 1, -1, "o2 l4", 0, "", 0}),
    [](const ::testing::TestParamInfo<MusicCase>& info) { return std::string(info.param.name); });

class PrintText : public OutputFixture {};

TEST_F(PrintText, GoesToBothSidesInTheCurrentColourWithoutTheBell) {
  remoteCaller();
  door.pageBell = -1;
  printText("\x01 ", 0);
  printText("@X0C!", 1);
  EXPECT_EQ(sent(), "\x01 \x1b[1;31;40m!\r\n");
  EXPECT_EQ(test::screenRow(1).substr(0, 3), "\x01 !");
  EXPECT_EQ(test::screenAttribute(1, 1), 0x07);
  EXPECT_EQ(test::screenAttribute(1, 3), 0x0C);
  EXPECT_EQ(pc::machine().speaker().counts().beeps, 0);
}

}  // namespace
