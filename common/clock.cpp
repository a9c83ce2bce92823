#include "common/clock.h"

#include <cstdint>
#include <cstdio>

#include "common/door_state.h"
#include "platform/pc/machine.h"

namespace {

constexpr int SECONDS_PER_DAY = 86'400;
constexpr int MINUTES_PER_DAY = 1'440;

// Days since 0000-03-01 of a civil date (proleptic Gregorian calendar): never
// 0 for a date a clock shows, so 0 can mean "no day yet", even on a machine
// whose clock starts at 1970-01-01.
int32_t dayNumber(int year, int month, int day) {
  year -= month <= 2;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yearOfEra = year - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146'097 + dayOfEra;
}

}  // namespace

int secondOfDay(const pc::LocalTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

int secondOfDayNow() { return secondOfDay(pc::machine().clock().localTime()); }

int minuteOfDayNow() {
  pc::LocalTime t = pc::machine().clock().localTime();
  return t.hour * 60 + t.minute;
}

int secondsSince(int startSecond, const pc::LocalTime& t) {
  int now = secondOfDay(t);
  if (now < startSecond) now += SECONDS_PER_DAY;
  return now - startSecond;
}

int secondsSince(int startSecond) { return secondsSince(startSecond, pc::machine().clock().localTime()); }

std::string hourMinuteNow() {
  pc::LocalTime t = pc::machine().clock().localTime();
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", t.hour % 100, t.minute % 100);
  return text;
}

int computeMinutesLeft() { return computeMinutesLeft(pc::machine().clock().localTime()); }

int computeMinutesLeft(const pc::LocalTime& t) {
  const int32_t today = dayNumber(t.year, t.month, t.day);
  // The first check of the call is made as the time is set up, so its day is
  // the day timeUpMinute was counted from.
  if (door.timeUpDay == 0) door.timeUpDay = today;
  // Minutes are counted on from that day: reduced modulo a day, an end time
  // already passed (a long shell, a day's allowance) would come back as
  // almost a whole day left. A clock set back counts as no midnight passed.
  int64_t midnights = today - door.timeUpDay;
  if (midnights < 0) midnights = 0;
  const int64_t minuteCount = t.hour * 60 + t.minute + MINUTES_PER_DAY * midnights;
  const int64_t left = int64_t{door.timeUpMinute} - minuteCount;
  if (left < 0) return 0;
  return left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}
