// The paging tune and bells as a remote caller and the sysop get them.
#include <gtest/gtest.h>

#include <string>

#include "door/paging.h"
#include "platform/pc/speaker.h"
#include "tests/call/output_fixture.h"
#include "tests/support/program_exit.h"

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

void PrintTo(const MusicCase& c, std::ostream* os) { *os << c.name; }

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

// The caller hangs up while the foreground tune holds the door: the next
// string's sequence finds the carrier gone, and the sign-off that follows is
// shown on the sysop's screen, although the sequence itself never was.
class TuneCarrierLoss : public OutputFixture {};

TEST_F(TuneCarrierLoss, LeavesTheSignOffOnTheLocalScreen) {
  remoteCaller();
  door.pageBell = -1;
  door.boardType = "LOCAL";
  door.signOffLine1 = "Beckonary signing off";
  door.signOffLine2 = "Returning to Harbour BBS";
  host->actAt(500'000, [&] { line->carrier = false; });
  const int code = test::exitCodeOf([] {
    for (const char* s : {"o2 l4", "f#8 p8 a8. f#16 f#16 f#16 b8 f#8 e8", "f#8 p8 o3 c#8 o2 f#16 F#16 F#16 o3 d8 c#8 o2 a8"})
      playMusic(s, 1);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sent().find("c#8"), std::string::npos) << "the third string found the carrier gone";
  EXPECT_EQ(test::screenRow(2).substr(0, 18), "Carrier Dropped...");
  EXPECT_EQ(test::screenRow(3).substr(0, 21), "Beckonary signing off");
  EXPECT_EQ(test::screenAttribute(3, 1), 0x0A);
  EXPECT_EQ(test::screenRow(4).substr(0, 24), "Returning to Harbour BBS");
  EXPECT_EQ(test::screenAttribute(4, 1), 0x0D);
}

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
