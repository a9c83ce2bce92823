#include <gtest/gtest.h>

#include "call/display.h"
#include "common/local_screen.h"
#include "tests/call/output_fixture.h"

namespace {

using output_test::OutputFixture;

class Display : public OutputFixture {};

TEST_F(Display, EmptyTextWithOneLineBreakSendsOnlyCrLf) {
  remoteCaller();
  displayText("", 0, 1, KEEP_COLOUR);
  EXPECT_EQ(sent(), "\r\n");
  int row = 0, column = 0;
  (void)getWindowCursor(1, row, column);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(column, 1);
}

TEST_F(Display, ColourThenTextThenBellThenLineBreaks) {
  remoteCaller();
  displayText("Hi", 1, 2, 12);
  EXPECT_EQ(sent(), "\x1b[1;31;40mHi\x07\r\n\r\n");
  EXPECT_EQ(test::screenRow(1).substr(0, 2), "Hi");
  EXPECT_EQ(test::screenAttribute(1, 1), 0x0C);
}

TEST_F(Display, LocalCallSendsNothingButShowsEverything) {
  auto port = test::installScriptedPort(1);
  (void)openPort(1, 2400, 0, 1, 8);
  door.comPort = 1;
  door.baudRate = 1;
  door.ansiGraphics = 1;
  displayText("@X0ELocal only", 1, 1, 15);
  EXPECT_EQ(port.line.output, "");
  EXPECT_NE(test::screenRow(1).find("Local only"), std::string::npos);
}

TEST_F(Display, TimeCheckIsSkippedExactlyOnce) {
  door.timeCheckFlag = "N";
  door.minutesLeft = -99;
  displayText("a", 0, 0, KEEP_COLOUR);
  EXPECT_EQ(door.timeCheckFlag, "Y");
  EXPECT_EQ(door.minutesLeft, -99);
  displayText("b", 0, 0, KEEP_COLOUR);
  EXPECT_EQ(door.minutesLeft, 60);
}

TEST_F(Display, EmitNewLinesAlternatesBothSides) {
  remoteCaller();
  emitNewLines(3);
  EXPECT_EQ(sent(), "\r\n\r\n\r\n");
  int row = 0, column = 0;
  (void)getWindowCursor(1, row, column);
  EXPECT_EQ(row, 4);
}

TEST_F(Display, CarrierLostStopsTheTextAndClosesTheDoor) {
  remoteCaller();
  door.boardType = "LOCAL";  // no drop file to write back
  door.signOffLine1 = "x";
  displayText("before", 0, 0, KEEP_COLOUR);
  ASSERT_EQ(sent(), "before");
  // The caller hangs up; the machine notices at its next idle.
  line->carrier = false;
  pc::machine().idle(std::chrono::milliseconds(1));
  try {
    displayText(std::string(200, 'z'), 0, 0, KEEP_COLOUR);
    FAIL() << "the door should have closed";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_EQ(sent(), "before");
  EXPECT_EQ(door.baudRate, 1);
  bool shown = false;
  for (int row = 1; row <= 23; ++row) shown |= test::screenRow(row).find("Carrier Dropped...") != std::string::npos;
  EXPECT_TRUE(shown);
}

TEST_F(Display, RingBellBeepsLocallyOnlyWithThePageBellOn) {
  remoteCaller();
  door.pageBell = 0;
  ringBell();
  EXPECT_EQ(sent(), "\x07");
}

TEST_F(Display, SetLocalColourRoundsAndMakesBlink) {
  setLocalColour(14.4, 0.6);
  localPrint("a", 0);
  EXPECT_EQ(test::screenAttribute(1, 1), 0x1E);
  setLocalColour(16 + 12, 0);
  localPrint("b", 0);
  EXPECT_EQ(test::screenAttribute(1, 2), 0x8C);
}

}  // namespace
