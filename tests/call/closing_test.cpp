/*
 * Plays local calls from start-up to the end and checks what closeDoor leaves behind: the sign-off
 * lines or the animation on the screen, exit code 0, and the sharing retry settings. Each test
 * starts the call first and sets the sign-off lines afterwards, just before close(). That helper
 * turns the program's exit into a number, so the screen can still be read.
 */
#include <gtest/gtest.h>

#include <string>

#include "call/closing.h"
#include "common/door_state.h"
#include "tests/startup/startup_fixture.h"
#include "tests/support/program_exit.h"

namespace startup_test {
namespace {

class Closing : public DoorFixture {
 protected:
  // A local call as the start-up leaves it.
  void startLocalCall() {
    std::string config = standardConfig();
    answerLogOn();
    ASSERT_EQ(runStartUp(config + " LOCAL"), std::nullopt);
  }

  int close() { return test::exitCodeOf(closeDoor); }
};

TEST_F(Closing, ALocalCallShowsBothSignOffLinesInTheirColoursAndExitsWithZero) {
  startLocalCall();
  door.signOffLine1 = "Beckonary signing off";
  door.signOffLine2 = "Returning to Harbour BBS";
  EXPECT_EQ(close(), 0);
  // Rows count from 1, and rowHolding gives 0 for text found nowhere, which the last check relies
  // on.
  int row = rowHolding("Beckonary signing off");
  ASSERT_GT(row, 0);
  EXPECT_EQ(rowHolding("Returning to Harbour BBS"), row + 1);
  EXPECT_EQ(attributeOf("Beckonary signing off"), 0x0A);
  EXPECT_EQ(attributeOf("Returning to Harbour BBS"), 0x0D);
  EXPECT_EQ(rowHolding("Closing Door"), 0);
}

TEST_F(Closing, WithoutSignOffLinesPlaysTheAnimationWithItsPauses) {
  startLocalCall();
  door.signOffLine1 = "    ";  // blanks alone count as empty
  int64_t before = pc::machine().clock().monotonicMicros();
  EXPECT_EQ(close(), 0);
  int row = rowHolding("Closing Door . . . Click!");
  ASSERT_GT(row, 0);
  EXPECT_EQ(test::screenRow(row + 1).substr(0, 48), "Returning you to PCBoard . . . Please wait . . .");
  // The colour is read where the searched text starts: ". . . Click!" lands on a dot (0x0D),
  // "Click!" on its C (0x0C).
  EXPECT_EQ(attributeOf("Closing Door"), 0x0A);
  EXPECT_EQ(attributeOf(". . . Click!"), 0x0D);
  EXPECT_EQ(attributeOf("Click!"), 0x0C);
  EXPECT_EQ(attributeOf("Returning you"), 0x0E);
  EXPECT_EQ(attributeOf("Please wait"), 0x0F);
  EXPECT_GE(pc::machine().clock().monotonicMicros() - before, 3'000'000);
}

TEST_F(Closing, PutsTheSharingRetryCountBackOnlyWhenSharingWasOn) {
  for (bool share : {true, false}) {
    SCOPED_TRACE(share ? "SHARE loaded" : "no SHARE");
    // The framework has already run SetUp once; this call gives each pass a fresh fixture, and the
    // clear keeps the first pass's pairs out of the second.
    SetUp();
    retrySettings.clear();
    fakeDos(5, share);
    startLocalCall();
    door.signOffLine1 = "bye";
    EXPECT_EQ(close(), 0);
    if (share) {
      EXPECT_EQ(retrySettings, (std::vector<RetrySetting>{{5, 2}, {3, 1}}));
    } else {
      EXPECT_TRUE(retrySettings.empty());
    }
  }
}

TEST_F(Closing, NetworkWithoutShareStillRestoresTheDosDefaults) {
  fakeDos(5, false);
  std::string config = standardConfig();
  answerLogOn();
  ASSERT_EQ(runStartUp(config + " NETWORK LOCAL"), std::nullopt);
  door.signOffLine1 = "bye";
  EXPECT_EQ(close(), 0);
  EXPECT_EQ(retrySettings, (std::vector<RetrySetting>{{3, 1}}));
}

}  // namespace
}  // namespace startup_test
