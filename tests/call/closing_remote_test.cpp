// The closing sequence on a remote call: what the caller still gets.
#include <gtest/gtest.h>

#include <string>

#include "call/closing.h"
#include "call/display.h"
#include "tests/call/output_fixture.h"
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

// A prompt in the board's name stops the sign-off for a key. A caller who
// hangs up there, or never answers, ends the call: the closing does not
// start over, and the program ends through the write-back.
struct PromptCase {
  const char* name;
  const char* macro;
  bool hangsUp;  // else the caller stays silent
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class PromptInTheSignOff : public ClosingRemote, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptInTheSignOff, EndsTheCallWhenTheCallerHangsUpOrNeverAnswers) {
  const PromptCase& c = GetParam();
  remoteCaller();
  door.boardType = "LOCAL";
  door.keyboardTimeoutSeconds = 300;
  door.signOffLine1 = "Beckonary signing off";
  door.signOffLine2 = std::string("Returning to Harbour BBS") + c.macro;
  const int64_t start = host->fakeClock().monotonicMicros();
  if (c.hangsUp) host->actAt(2'000'000, [&] { line->carrier = false; });
  EXPECT_EQ(close(), 0);
  const int64_t waited = host->fakeClock().monotonicMicros() - start;
  // The rows one after another, so that a text wrapped at the edge is found whole.
  std::string screen;
  for (int row = 1; row <= 23; ++row) screen += test::screenRow(row);
  auto count = [&](const std::string& text) {
    int n = 0;
    for (size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Beckonary signing off"), 1) << screen;
  EXPECT_EQ(count("Returning to Harbour BBS"), 1) << screen;
  if (c.hangsUp) {
    EXPECT_LT(waited, 3'000'000);
    EXPECT_EQ(count("Carrier Dropped..."), 1) << screen;
    EXPECT_EQ(count("Sorry, but your keyboard time has expired!"), 0) << screen;
  } else {
    EXPECT_GE(waited, 300'000'000);
    EXPECT_LT(waited, 302'000'000);
    EXPECT_EQ(count("Sorry, but your keyboard time has expired!"), 1) << screen;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PromptInTheSignOff,
                         ::testing::Values(PromptCase{"MoreHangUp", "@MORE@", true},
                                           PromptCase{"MoreSilent", "@MORE@", false},
                                           PromptCase{"WaitHangUp", "@WAIT@", true},
                                           PromptCase{"WaitSilent", "@WAIT@", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Once the caller is gone, a prompt in the sign-off has nobody to answer it:
// the closing goes on without waiting for the keyboard limit.
TEST_F(ClosingRemote, APromptInTheSignOffAfterTheCarrierLossDoesNotWait) {
  remoteCaller();
  door.boardType = "LOCAL";
  door.keyboardTimeoutSeconds = 300;
  door.signOffLine1 = "Beckonary signing off";
  door.signOffLine2 = "Returning to Harbour BBS@MORE@";
  line->carrier = false;
  pc::machine().idle(std::chrono::milliseconds(50));
  const int64_t start = host->fakeClock().monotonicMicros();
  EXPECT_EQ(test::exitCodeOf([] { sendToCaller("x"); }), 0);
  EXPECT_LT(host->fakeClock().monotonicMicros() - start, 1'000'000);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(test::screenRow(3).substr(0, 21), "Beckonary signing off");
  EXPECT_EQ(test::screenRow(4).substr(0, 24), "Returning to Harbour BBS");
}

}  // namespace
