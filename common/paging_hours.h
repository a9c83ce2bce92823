// The sysop's paging hours: the times of day in which the door pages the
// sysop, as HH:MM-HH:MM ranges separated by commas. A range may run past
// midnight (22:00-02:00); it starts at its first minute and ends before its
// last, so 09:00-17:00 takes a page at 16:59 and not at 17:00. 24:00 may end
// a range. No ranges at all: every hour.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/result.h"

struct PagingRange {
  int firstMinute = 0;  // minute of the day, 0-1439
  int endMinute = 0;    // the minute after the last one, 1-1440
};

// The ranges, or the reason when the text is no list of them. An empty text
// is every hour.
pc::ErrorOr<std::vector<PagingRange>> parsePagingHours(std::string_view text);
// Whether the minute of the day (0-1439) is inside the hours.
bool insidePagingHours(const std::vector<PagingRange>& ranges, int minuteOfDay);
