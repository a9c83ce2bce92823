/*
 * Exercises the checks that run during a call: the minutes left, the time warnings, the carrier,
 * pauses, the draining of output and requests to end the door. The tests set the fake clock, the
 * scripted line or the host's request flags, call one door function, and look at the door state,
 * the caller's area and the bytes sent. An end of the program arrives as a pc::ProgramExit
 * exception, so a test can still examine what the closing left behind. Time moves with the fake
 * clock, which lets the tests measure how long a wait lasted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call/display.h"
#include "call/supervision.h"
#include "common/clock.h"
#include "tests/call/input_fixture.h"
#include "tests/support/program_exit.h"

namespace {

using namespace input_test;

// --- Minutes left ----------------------------------------------------------

struct ClockReading {
  int day, hour, minute;
  int minutesLeft;
};

struct MinutesCase {
  const char* name;
  // Counted in minutes from midnight of the day the call starts, so it may pass 1440: 1460 is
  // 00:20 on the following day.
  int timeUpMinute;
  std::vector<ClockReading> readings;  // in the order the checks run
};

void PrintTo(const MinutesCase& c, std::ostream* os) { *os << c.name; }

class MinutesLeft : public InputTest, public ::testing::WithParamInterface<MinutesCase> {};

// The readings share one call and must stay in order, the first on the starting day, because later
// days are counted from there.
TEST_P(MinutesLeft, CountOnFromTheDayTheCallStarted) {
  door.timeUpMinute = GetParam().timeUpMinute;
  for (const ClockReading& r : GetParam().readings) {
    setClock(r.hour, r.minute, 0, r.day);
    EXPECT_EQ(computeMinutesLeft(), r.minutesLeft) << "on day " << r.day << " at " << r.hour << ":" << r.minute;
  }
}

// Each midnight passed takes 1440 off the end. With 2100, 10:00 on the next day leaves 2100 - 1440
// - 600 = 60. With 3600, two midnights later leaves 3600 - 2880 - 600 = 120. The result stops at 0
// and does not go negative. A clock set back a day counts as the same day: 700 - 630 = 70.
INSTANTIATE_TEST_SUITE_P(
    Table, MinutesLeft,
    ::testing::Values(
        MinutesCase{"FiveMinutesBeforeTheEnd", 600, {{22, 9, 55, 5}, {22, 10, 0, 0}}},
        MinutesCase{"RunningPastMidnight", 1460, {{22, 23, 50, 30}, {23, 0, 5, 15}, {23, 0, 20, 0}}},
        // A passed end stays passed: a modulo count would give almost a day.
        MinutesCase{"EndPassedDuringAShell", 620, {{22, 10, 0, 20}, {22, 10, 45, 0}, {22, 23, 59, 0}}},
        MinutesCase{"EndPassedAfterMidnight", 1460, {{22, 23, 50, 30}, {23, 0, 25, 0}, {23, 12, 0, 0}}},
        MinutesCase{"AllowanceOfMoreThanADay", 600 + 1500, {{22, 10, 0, 1500}, {23, 10, 0, 60}, {23, 11, 0, 0}}},
        MinutesCase{"TwoMidnights", 600 + 3000, {{22, 10, 0, 3000}, {24, 10, 0, 120}}},
        MinutesCase{"ClockSetBackADay", 700, {{22, 10, 0, 100}, {21, 10, 30, 70}}},
        MinutesCase{"NothingLeftAtTheStart", 0, {{22, 10, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Warnings and time up --------------------------------------------------

int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  // The search goes on one character after the last match, so overlapping matches count too: "aa"
  // is found twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The minutes are fed straight to checkTimeWarnings, without the clock. None of them is 0, which
// would end the program.
struct WarningCase {
  const char* name;
  std::vector<int> minutes;         // successive checks
  std::vector<int> warningsGiven;   // minutes of the warnings, in order
};

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class TimeWarnings : public InputTest, public ::testing::WithParamInterface<WarningCase> {};

// A warning is recognised by the change it makes in door.timeWarningLevel, which holds the minute
// last warned about.
TEST_P(TimeWarnings, ComeOnceEachExceptAfterTimeIsGivenBack) {
  std::vector<int> given;
  int level = door.timeWarningLevel;
  for (int m : GetParam().minutes) {
    checkTimeWarnings(m);
    if (door.timeWarningLevel != level) given.push_back(door.timeWarningLevel);
    level = door.timeWarningLevel;
  }
  EXPECT_EQ(given, GetParam().warningsGiven);
}

// A warning needs the exact minute 5, 3 or 1, so 6, 4, 2 gives none. It is given unless the level
// already holds that minute. In 5, 4, 3, 6, 5 the level has moved on to 3, so the second 5 warns
// again. In 5, 6, 5 it is still 5 and nothing is said.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeWarnings,
    ::testing::Values(WarningCase{"CountingDown", {7, 6, 5, 5, 5, 4, 3, 3, 2, 1, 1}, {5, 3, 1}},
                      WarningCase{"SkippedMinutesGiveNoWarning", {6, 4, 2}, {}},
                      WarningCase{"ChatTimeGivenBackWarnsAgain", {5, 4, 3, 6, 5, 4, 3}, {5, 3, 5, 3}},
                      WarningCase{"OnlyTheLastWarningIsNotRepeated", {5, 6, 5, 4}, {5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputTest, WarningTextsGoToBothScreensWithTheBell) {
  goRemote();
  checkTimeWarnings(5);
  checkTimeWarnings(3);
  checkTimeWarnings(1);
  const std::string area = callerArea();
  EXPECT_NE(area.find("You have 5 minutes remaining."), std::string::npos) << area;
  EXPECT_NE(area.find("You have 3 minutes remaining."), std::string::npos);
  EXPECT_NE(area.find("You have 1 minute remaining."), std::string::npos);
  const std::string sent = sentToCaller();
  // The bell must follow the full stop directly in the bytes sent.
  EXPECT_NE(sent.find("You have 5 minutes remaining.\x07"), std::string::npos);
  EXPECT_NE(sent.find("You have 1 minute remaining.\x07"), std::string::npos);
}

TEST_F(InputTest, TimeUpEndsTheCall) {
  try {
    checkTimeWarnings(0);
    // Reached only if the check returns; FAIL then leaves the test at once.
    FAIL() << "the call went on";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_EQ(door.timeWarningLevel, 99);
  // The closing writes text of its own after this notice, and that must not bring the notice up a
  // second time.
  EXPECT_EQ(occurrences(callerArea(), "Sorry, but your time is up!"), 1);
  EXPECT_NE(callerArea().find("Goodbye from the door"), std::string::npos) << "through the closing sequence";
}

// At 9:55 an end at minute 600 leaves 5 minutes, so displayText itself sets off the warning. The
// warning is displayed text too, and neither it nor the second call in the same minute may repeat
// it.
TEST_F(InputTest, AWarningShownByTheDisplayIsNotCheckedAgainForItsOwnText) {
  setClock(9, 55, 0);
  door.timeUpMinute = 600;
  displayText("Hello", 0, 1, 7);
  displayText("Again", 0, 1, 7);
  EXPECT_EQ(occurrences(callerArea(), "You have 5 minutes remaining."), 1);
  EXPECT_NE(callerArea().find("Again"), std::string::npos);
}

// --- The caller's line -------------------------------------------------------

TEST_F(InputTest, LocalCallNeverReadsTheLineAndHasCarrier) {
  // The port is open and has bytes to offer, so the empty answers below come from the rate of 1
  // alone.
  goRemote();
  com1->type("abc");
  door.baudRate = 1;
  EXPECT_EQ(carrierPresent(), 1);
  EXPECT_EQ(callerCharsWaiting(), 0);
  for (int i = 0; i < 20; ++i) {
    pc::machine().idle(std::chrono::milliseconds(50));
    EXPECT_EQ(readCallerKey(), "");
    EXPECT_EQ(readCallerChar(), "");
  }
}

TEST_F(InputTest, CallerKeysArriveOneAtATime) {
  goRemote();
  // 0xFF is -1 as a signed char; it has to come through as an ordinary key and not as a sign that
  // nothing is there.
  com1->type("ok\xFF");
  std::string got;
  // An empty string means no key yet, so the loop polls. The bound turns a lost byte into a failed
  // comparison instead of an endless loop.
  for (int guard = 0; guard < 1000 && got.size() < 3; ++guard) {
    std::string k = readCallerKey();
    EXPECT_LE(k.size(), 1u);
    got += k;
    pc::machine().idle(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(got, "ok\xFF");
  EXPECT_EQ(callerCharsWaiting(), 0);
}

TEST_F(InputTest, CarrierLossTurnsTheCallLocalAndCloses) {
  goRemote();
  com1->line.carrier = false;
  // Lets the machine run on with the carrier gone before the count of bytes sent is taken.
  pc::machine().idle(std::chrono::milliseconds(50));
  const size_t sentBefore = sentToCaller().size();
  try {
    readCallerKey();
    FAIL() << "the call went on";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  // With the rate at 1 the closing text stays on the local screen.
  EXPECT_EQ(door.baudRate, 1);
  EXPECT_NE(callerArea().find("\nCarrier Dropped...\n"), std::string::npos) << callerArea();
  EXPECT_NE(callerArea().find("Goodbye from the door"), std::string::npos);
  EXPECT_EQ(sentToCaller().size(), sentBefore) << "nothing more reaches the port";
}

TEST_F(InputTest, PauseEndsAtTheWholeSecondAcrossMidnight) {
  setClock(23, 59, 59);
  pauseSeconds(1);
  pc::LocalTime t = pc::machine().clock().localTime();
  // Seconds since midnight: 23:59:59 plus one second wraps to 0, not 86400.
  EXPECT_EQ(t.hour * 3600 + t.minute * 60 + t.second, 0);
  setClock(10, 0, 0);
  pauseSeconds(3);
  t = pc::machine().clock().localTime();
  EXPECT_EQ(t.hour * 3600 + t.minute * 60 + t.second, 10 * 3600 + 3);
}

TEST_F(InputTest, PauseWatchesTheCarrier) {
  goRemote();
  const int64_t start = host->fakeClock().monotonicMicros();
  // The hook runs while the door waits, so the carrier drops about one second into the pause.
  host->onWait = [&] {
    if (host->fakeClock().monotonicMicros() - start > SECOND) com1->line.carrier = false;
  };
  EXPECT_THROW(pauseSeconds(30), pc::ProgramExit);
  // Far below the 30 seconds asked for, so the pause was cut short and did not run out.
  EXPECT_LT(host->fakeClock().monotonicMicros() - start, 10 * SECOND);
  EXPECT_NE(callerArea().find("Carrier Dropped..."), std::string::npos);
}

TEST_F(InputTest, OutputDrainsBeforeTheNextWrite) {
  goRemote();
  (void)writeString(1, "A line for the caller\r\n");
  waitOutputDrained();
  // Starts at -1 so that the 0 expected below can only come from the driver's answer.
  int sent = 0, pending = -1;
  (void)getTransmitCounts(1, sent, pending);
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(sentToCaller(), "A line for the caller\r\n");
}

TEST_F(InputTest, DrainingEndsWhenTheLineIsGoneWithBytesStuck) {
  goRemote();
  com1->line.acceptLimit = 0;  // the line takes nothing more
  (void)writeString(1, "stuck");
  // Dropped after the write, so the bytes are already queued and can no longer leave; only the
  // lost carrier can end the wait.
  com1->line.carrier = false;
  waitOutputDrained();  // returns: the next carrier check ends the call
  EXPECT_EQ(carrierPresent(), 0);
}

// COM3 is not opened here. Coming back from the call is the whole check.
TEST_F(InputTest, DrainingAPortTheDriverDoesNotHoldReturns) {
  door.baudRate = 2400;
  door.comPort = 3;
  waitOutputDrained();
  SUCCEED();
}

}  // namespace

// --- Requests to end the door ----------------------------------------------

namespace {

// What the door is doing when the request comes: waiting for a key, pausing, or about to show
// text.
enum class Wait { KEY, PAUSE, TEXT };

struct EndRequestCase {
  const char* name;
  bool remote;
  Wait wait;
};

void PrintTo(const EndRequestCase& c, std::ostream* os) { *os << c.name; }

class HangUpRequest : public InputTest, public ::testing::WithParamInterface<EndRequestCase> {};

// The board's hang-up or termination signal ends a call as a lost carrier
// does, wherever the door is and whether or not a line is open: the notice
// on the local screen, the sign-off there only, and the program's end.
TEST_P(HangUpRequest, EndsTheCallAsALostCarrier) {
  const EndRequestCase& c = GetParam();
  if (c.remote) goRemote();
  const int64_t start = host->fakeClock().monotonicMicros();
  host->actAt(SECOND, [&] { host->hangup = true; });
  // Empty means that the program did not end, which differs from ending with code 0.
  std::optional<int> code;
  const size_t sentBefore = sentToCaller().size();
  switch (c.wait) {
    case Wait::KEY: code = read(40); break;
    case Wait::PAUSE: code = test::exitCodeOf([] { pauseSeconds(30); }); break;
    case Wait::TEXT:
      // Showing text need not last until the timed request, so the flag is raised beforehand.
      host->hangup = true;
      code = test::exitCodeOf([] { displayText("Never shown", 0, 1, 15); });
      break;
  }
  EXPECT_EQ(code, 0);
  EXPECT_LT(host->fakeClock().monotonicMicros() - start, 3 * SECOND) << "taken at once, not at a time limit";
  const std::string area = callerArea();
  EXPECT_NE(area.find("\nCarrier Dropped...\nGoodbye from the door\nBack to the board"), std::string::npos) << area;
  EXPECT_EQ(area.find("Never shown"), std::string::npos);
  // The key wait may write to the caller before the request arrives, so its byte count is not
  // compared.
  if (c.wait != Wait::KEY) {
    EXPECT_EQ(sentToCaller().size(), sentBefore);
  }
  EXPECT_EQ(sentToCaller().find("Goodbye"), std::string::npos) << "the sign-off is for the local screen";
}

INSTANTIATE_TEST_SUITE_P(Table, HangUpRequest,
                         ::testing::Values(EndRequestCase{"LocalKeyWait", false, Wait::KEY},
                                           EndRequestCase{"LocalPause", false, Wait::PAUSE},
                                           EndRequestCase{"LocalText", false, Wait::TEXT},
                                           EndRequestCase{"RemoteKeyWait", true, Wait::KEY},
                                           EndRequestCase{"RemotePause", true, Wait::PAUSE},
                                           EndRequestCase{"RemoteText", true, Wait::TEXT}),
                         [](const auto& info) { return std::string(info.param.name); });

// A hang-up request after the carrier was lost changes nothing: the closing
// under way goes on as it is.
TEST_F(InputTest, AHangUpRequestAfterTheCarrierLossIsNotASecondOne) {
  goRemote();
  door.signOffLine1.clear();  // the closing animation, with its pauses
  com1->line.carrier = false;
  pc::machine().idle(std::chrono::milliseconds(50));
  const int64_t start = host->fakeClock().monotonicMicros();
  // The line is already down when this request is raised, so the carrier loss is what starts the
  // closing.
  host->actAt(0, [&] { host->hangup = true; });
  EXPECT_EQ(test::exitCodeOf([] { readCallerKey(); }), 0);
  EXPECT_GE(host->fakeClock().monotonicMicros() - start, 2 * SECOND) << "the animation's pauses were kept";
  EXPECT_NE(callerArea().find("Closing Door . . . Click!"), std::string::npos) << callerArea();
}

// A second request while the closing pauses: the rest of the closing is
// skipped, the notice is not repeated, and the program still ends through
// the write-back.
TEST_F(InputTest, ARequestToHurryEndsTheClosingWithoutItsPauses) {
  door.signOffLine1.clear();
  host->hangup = true;
  const int64_t start = host->fakeClock().monotonicMicros();
  // The hang-up starts the closing at once, and this second request falls into its pauses.
  host->actAt(SECOND, [&] { host->hurry = true; });
  EXPECT_EQ(read(40), 0);
  // The full animation takes at least two seconds, as the test above shows.
  EXPECT_LT(host->fakeClock().monotonicMicros() - start, 2 * SECOND);
  const std::string area = callerArea();
  EXPECT_NE(area.find("\nClosing Door\n"), std::string::npos) << area;
  // "Click!" comes at the end of the animation, so its absence shows that the rest was skipped.
  EXPECT_EQ(area.find("Click!"), std::string::npos) << area;
  size_t first = area.find("Carrier Dropped...");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(area.find("Carrier Dropped...", first + 1), std::string::npos) << "said once";
}

}  // namespace
