// The caller's minutes left over midnights whose dates are known: the ends of
// months, leap days and years, and the first day the clock can show.
#include <gtest/gtest.h>

#include <ostream>

#include "common/clock.h"
#include "common/door_state.h"
#include "tests/support/test_machine.h"

namespace {

struct Date {
  int year, month, day;
};

struct MidnightsCase {
  const char* name;
  Date start, later;
  int daysBetween;  // counted on a calendar, not by the door's arithmetic
};

void PrintTo(const MidnightsCase& c, std::ostream* os) { *os << c.name; }

class MinutesLeftOverMidnights : public ::testing::TestWithParam<MidnightsCase> {};

// The call is set up at 23:00 with a year and a day of allowance; each check at
// 23:00 of a later day finds that many whole days gone.
TEST_P(MinutesLeftOverMidnights, CountEveryDayOfTheCalendar) {
  const MidnightsCase& c = GetParam();
  test::TestHost& host = test::freshMachine();
  const int allowance = 367 * 1440;
  door.timeUpMinute = 23 * 60 + allowance;
  host.fakeClock().setLocalTime(c.start.year, c.start.month, c.start.day, 23, 0);
  ASSERT_EQ(computeMinutesLeft(), allowance);
  // A check on each day in between, as a long call makes them.
  for (int day = 1; day < c.daysBetween; ++day) {
    host.fakeClock().advance(int64_t{86'400} * 1'000'000);
    ASSERT_EQ(computeMinutesLeft(), allowance - day * 1440) << "day " << day;
  }
  host.fakeClock().setLocalTime(c.later.year, c.later.month, c.later.day, 23, 0);
  EXPECT_EQ(computeMinutesLeft(), allowance - c.daysBetween * 1440);
}

INSTANTIATE_TEST_SUITE_P(
    KnownDates, MinutesLeftOverMidnights,
    ::testing::Values(MidnightsCase{"EndOfJanuary", {2026, 1, 31}, {2026, 2, 1}, 1},
                      MidnightsCase{"EndOfApril", {2026, 4, 30}, {2026, 5, 1}, 1},
                      MidnightsCase{"EndOfTheYear", {2026, 12, 31}, {2027, 1, 1}, 1},
                      MidnightsCase{"FebruaryOfACommonYear", {2023, 2, 28}, {2023, 3, 1}, 1},
                      MidnightsCase{"FebruaryOfALeapYear", {2024, 2, 28}, {2024, 3, 1}, 2},
                      MidnightsCase{"FebruaryOfA400thYear", {2000, 2, 28}, {2000, 3, 1}, 2},
                      MidnightsCase{"FebruaryOfACenturyNotLeap", {2100, 2, 28}, {2100, 3, 1}, 1},
                      MidnightsCase{"ALeapYear", {2023, 12, 31}, {2024, 12, 31}, 366},
                      MidnightsCase{"IntoTheNewCentury", {1999, 12, 31}, {2000, 1, 1}, 1},
                      // A machine whose clock was never set starts on this day.
                      MidnightsCase{"TheFirstDayOfTheSystemClock", {1970, 1, 1}, {1970, 1, 2}, 1},
                      MidnightsCase{"PastThe32BitSeconds", {2038, 1, 19}, {2038, 1, 20}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
