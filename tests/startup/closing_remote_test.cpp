// The closing sequence on a remote call: what the caller still gets.
#include <gtest/gtest.h>

#include <string>

#include "startup/closing.h"
#include "tests/output/output_fixture.h"
#include "tests/support/program_exit.h"

namespace {

using output_test::OutputFixture;

class ClosingRemote : public OutputFixture {
 protected:
  int close() { return test::exitCodeOf(closeDoor); }
};

TEST_F(ClosingRemote, TheCallerGetsBothSignOffLinesInTheirColours) {
  remoteCaller();
  door.boardType = "LOCAL";  // no drop file to write in this test
  door.signOffLine1 = "Beckonary signing off";
  door.signOffLine2 = "Returning to Harbour BBS";
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(sent(), "\x1b[1;32;40mBeckonary signing off\r\n\x1b[1;35;40mReturning to Harbour BBS\r\n");
}

TEST_F(ClosingRemote, AfterCarrierLossNothingMoreIsSentButTheLinesShowLocally) {
  remoteCaller();
  door.boardType = "LOCAL";
  door.signOffLine1 = "Beckonary signing off";
  door.signOffLine2 = "Returning to Harbour BBS";
  door.baudRate = 1;  // as the carrier-loss sequence leaves it
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(test::screenRow(1).substr(0, 21), "Beckonary signing off");
  EXPECT_EQ(test::screenRow(2).substr(0, 24), "Returning to Harbour BBS");
}

}  // namespace
