/*
 * Turns the paging hours' text into minute ranges and tests a minute of the day against them.
 * Parsing gives up at the first bad range and returns the failure, not a partial list. It also
 * refuses ranges that start where they end, which the test depends on: it would take such a range
 * as every minute.
 */
#include "common/paging_hours.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// H:MM or HH:MM; 24:00 only where it ends a range. -1 when it is none.
int minuteOf(std::string_view text, bool end) {
  const size_t colon = text.find(':');
  // Demanding exactly two characters after the colon keeps the indexing below inside the text:
  // 9:30 passes, 9:3 does not.
  if (colon == std::string_view::npos || colon < 1 || colon > 2 || text.size() != colon + 3) return -1;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != colon && !isDigit(text[i])) return -1;
  const int hour = colon == 1 ? text[0] - '0' : (text[0] - '0') * 10 + (text[1] - '0');
  const int minute = (text[colon + 1] - '0') * 10 + (text[colon + 2] - '0');
  if (minute > 59) return -1;
  if (hour == 24 && minute == 0 && end) return 1440;
  if (hour > 23) return -1;
  return hour * 60 + minute;
}

}  // namespace

pc::ErrorOr<std::vector<PagingRange>> parsePagingHours(std::string_view text) {
  std::vector<PagingRange> ranges;
  text = trimmed(text);
  if (text.empty()) return ranges;
  while (true) {
    const size_t comma = text.find(',');
    // Without a comma this takes all the remaining text. An empty piece, as after a trailing
    // comma, has no dash and is refused.
    const std::string_view range = trimmed(text.substr(0, comma));
    const size_t dash = range.find('-');
    const int first = dash == std::string_view::npos ? -1 : minuteOf(trimmed(range.substr(0, dash)), false);
    const int end = dash == std::string_view::npos ? -1 : minuteOf(trimmed(range.substr(dash + 1)), true);
    if (first < 0 || end < 0)
      return pc::failure("\"" + std::string(range) + "\" is no range of times: give HH:MM-HH:MM, from 00:00 to 24:00");
    if (first == end)
      return pc::failure("\"" + std::string(range) + "\" starts where it ends: give 00:00-24:00 for the whole day");
    ranges.push_back(PagingRange{first, end});
    if (comma == std::string_view::npos) break;
    text = text.substr(comma + 1);
  }
  return ranges;
}

bool insidePagingHours(const std::vector<PagingRange>& ranges, int minuteOfDay) {
  if (ranges.empty()) return true;
  for (const PagingRange& r : ranges) {
    // 22:00-02:00 is stored as 1320 and 120, so it takes the other branch: 1380 and 60 are inside,
    // 120 is not.
    if (r.firstMinute < r.endMinute) {
      if (minuteOfDay >= r.firstMinute && minuteOfDay < r.endMinute) return true;
    } else if (minuteOfDay >= r.firstMinute || minuteOfDay < r.endMinute) {
      return true;  // past midnight
    }
  }
  return false;
}
