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

// The caller window's text, row after row (rows 1-23).
std::string windowText() {
  std::string shown;
  for (int row = 1; row <= 23; ++row) shown += test::screenRow(row);
  return shown;
}

// Letters in no repeating order, `length` of them: no blank for word wrap to
// break at and no markup, so they fill the window's rows from the top, and
// any 20 of them are found in one place only.
std::string rowsOfText(size_t length) {
  std::string text;
  uint32_t state = 12345;
  for (size_t i = 0; i < length; ++i) {
    state = state * 1103515245 + 12345;
    text.push_back(static_cast<char>('A' + (state >> 16) % 26));
  }
  return text;
}

TEST_F(Display, ALongTextReachesTheCallerWholeAndInOrder) {
  // Longer than the transmit ring several times over, with a colour code
  // part way: every character goes, and the window ends with its tail.
  remoteCaller();
  const std::string first = rowsOfText(20'000), second = rowsOfText(9'000);
  displayText(first + "@X0E" + second, 0, 0, KEEP_COLOUR);
  EXPECT_EQ(sent(), first + "\x1b[1;33;40m" + second);
  const std::string tail = second.substr(second.size() - 9'000 % 80);
  EXPECT_EQ(test::screenRow(23).substr(0, tail.size()), tail);
  EXPECT_EQ(test::screenAttribute(23, 1), 0x0E);
}

TEST_F(Display, AMacroLongerThanTheTransmitRingReachesTheCallerWhole) {
  // A board name of 20,000 characters through @BOARDNAME@: the driver's
  // ring holds 8 kB, and a text it cannot hold whole it refuses whole.
  remoteCaller();
  door.bbsName = rowsOfText(20'000);
  displayText("[@BOARDNAME@]", 0, 0, KEEP_COLOUR);
  EXPECT_EQ(sent(), "[" + door.bbsName + "]");
}

TEST_F(Display, ASlowLineShowsLocallyOnlyWhatHasLeft) {
  // The caller's line takes 100 bytes at a time: at every wait the window
  // shows what has left the transmit queue (the caller's bytes and the one
  // in the UART's holding register), never the text ahead of it.
  remoteCaller();
  const std::string text = rowsOfText(1'500);
  line->acceptLimit = 100;
  int waits = 0;
  host->onWait = [&] {
    ++waits;
    EXPECT_EQ(windowText().substr(0, text.size()).find(' '), line->output.size() + 1);
    line->acceptLimit = 100;
  };
  displayText(text, 0, 0, KEEP_COLOUR);
  host->onWait = nullptr;
  EXPECT_GE(waits, 10);
  EXPECT_EQ(sent(), text);
  EXPECT_EQ(windowText().substr(0, text.size()), text);
}

TEST_F(Display, CarrierLostInsideALongTextEndsItWhereTheCallerWasLost) {
  // The line stalls after 600 bytes and the caller hangs up: nothing more is
  // sent, and the window shows what had left the transmit queue (the 600 and
  // the one in the UART) and the carrier message, not the rest of the text.
  remoteCaller();
  door.boardType = "LOCAL";  // no drop file to write back
  door.signOffLine1 = "x";
  const std::string text = rowsOfText(1'500);
  line->acceptLimit = 600;
  host->onWait = [&] { line->carrier = false; };
  EXPECT_THROW(displayText(text, 0, 0, KEEP_COLOUR), pc::ProgramExit);
  host->onWait = nullptr;
  EXPECT_EQ(sent(), text.substr(0, 600));
  const std::string shown = windowText();
  EXPECT_EQ(shown.substr(0, 601), text.substr(0, 601));
  EXPECT_EQ(shown.find(text.substr(601, 20)), std::string::npos);
  EXPECT_NE(shown.find("Carrier Dropped..."), std::string::npos);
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
