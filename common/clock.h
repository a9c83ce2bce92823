// The clock as the door reads it, and the caller's minutes left by it.
#pragma once

#include <string>

#include "platform/pc/clock.h"

// The whole second of the day (0-86,399) and the whole minute (0-1,439).
int secondOfDayNow();
int minuteOfDayNow();
// Elapsed whole seconds from a second of the day to now, across one midnight.
int secondsSince(int startSecond);
// The first five characters of the 24-hour time of day ("hh:mm").
std::string hourMinuteNow();
// The caller's whole minutes left: the minute the time is up at, counted on
// across midnights from the day the time was set up; never below 0.
int computeMinutesLeft();

// The same from a local time already read, for a pass that needs several of
// them at one moment.
int secondOfDay(const pc::LocalTime& t);
int secondsSince(int startSecond, const pc::LocalTime& t);
int computeMinutesLeft(const pc::LocalTime& t);
