// The sysop's paging hours: what reads as a list of ranges, and which minutes
// of the day they hold, past midnight included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/paging_hours.h"

namespace {

// Minutes are counted from midnight, so 23:30 is 23 * 60 + 30 = 1410.
int at(int hour, int minute) { return hour * 60 + minute; }

TEST(PagingHours, HoldTheMinutesFromTheFirstUpToTheEnd) {
  struct Case {
    const char* hours;
    int minute;
    bool inside;
  };
  // A range holds its first minute but not its end. One that ends before it starts runs over
  // midnight: 22:00-02:00 is 1320 to 120, so 1410 and 119 are inside, 120 and 720 outside. An end
  // of 24:00 reaches the day's last minute without taking in 00:00.
  const Case cases[] = {
      {"", at(3, 0), true},  // unset: every hour
      {"09:00-17:00", at(9, 0), true},
      {"09:00-17:00", at(16, 59), true},
      {"09:00-17:00", at(17, 0), false},
      {"09:00-17:00", at(8, 59), false},
      {"22:00-02:00", at(23, 30), true},
      {"22:00-02:00", at(0, 0), true},
      {"22:00-02:00", at(1, 59), true},
      {"22:00-02:00", at(2, 0), false},
      {"22:00-02:00", at(12, 0), false},
      {"00:00-24:00", at(23, 59), true},
      {"18:00-24:00", at(0, 0), false},
      {"8:30-9:00", at(8, 45), true},
      {"07:00-08:00, 19:00-23:00", at(20, 0), true},
      {"07:00-08:00, 19:00-23:00", at(12, 0), false},
  };
  for (const Case& c : cases) {
    pc::ErrorOr<std::vector<PagingRange>> ranges = parsePagingHours(c.hours);
    ASSERT_TRUE(ranges) << c.hours << ": " << ranges.reason();
    EXPECT_EQ(insidePagingHours(*ranges, c.minute), c.inside) << c.hours << " at minute " << c.minute;
  }
}

TEST(PagingHours, RefuseWhatIsNoRangeAndSayWhich) {
  // 24:00 is accepted as an end but not as a start, a range with equal ends is refused, minutes
  // need two digits, and a comma must have a range on both sides.
  for (const char* bad : {"9-17", "09:00", "09:00-", "-17:00", "24:00-02:00", "09:00-24:01", "09:60-10:00",
                          "09:00-17:00,", "09:00-17:00,,10:00-11:00", "9am-5pm", "09:00-17:00x", "09:00-09:00",
                          "123:00-13:00", "09:0-10:00"}) {
    pc::ErrorOr<std::vector<PagingRange>> ranges = parsePagingHours(bad);
    EXPECT_FALSE(ranges) << bad;
    EXPECT_FALSE(ranges.reason().empty()) << bad;
  }
  // One bad range refuses the whole list even when the range before it is good, and the reason
  // quotes the bad one.
  pc::ErrorOr<std::vector<PagingRange>> ranges = parsePagingHours("07:00-08:00,25:00-26:00");
  ASSERT_FALSE(ranges);
  EXPECT_NE(ranges.reason().find("\"25:00-26:00\""), std::string::npos) << ranges.reason();
}

}  // namespace
