// The roundings the door does in plain arithmetic give what the C library's
// floor, nearbyint, llround and ldexp give, at the halves, around zero, at
// the edge of the whole doubles and past it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/pc/whole_numbers.h"

namespace {

const double INF = std::numeric_limits<double>::infinity();
const double CASES[] = {0.0,
                        0.25,
                        0.5,
                        0.75,
                        1.5,
                        2.5,
                        3.5,
                        -0.25,
                        -0.5,
                        -1.5,
                        -2.5,
                        -3.5,
                        0.49999999999999994,  // the largest below a half: x + 0.5 would round up to 1
                        -0.49999999999999994,
                        2.0000000000000004,
                        1e-300,
                        -1e-300,
                        4503599627370495.5,  // the last half a double holds
                        -4503599627370495.5,
                        4503599627370496.0,  // 2^52: every double from here is whole
                        9007199254740993.0,
                        -9007199254740993.0,
                        1e18,
                        -1e18,
                        123456.789,
                        -123456.789,
                        59.999999999999993,
                        -60.000000000000007};

TEST(WholeNumbers, RoundLikeTheCLibrary) {
  for (double x : CASES) {
    // A zero may come back without its sign; the door only makes integers of it.
    EXPECT_EQ(pc::wholeBelow(x), std::floor(x)) << x;
    EXPECT_EQ(pc::nearestWhole(x), std::nearbyint(x)) << x;
    EXPECT_EQ(pc::roundedWhole(x), std::llround(x)) << x;
  }
}

TEST(WholeNumbers, NonFiniteValuesStayAsTheyAre) {
  EXPECT_EQ(pc::wholeBelow(INF), INF);
  EXPECT_EQ(pc::wholeBelow(-INF), -INF);
  EXPECT_EQ(pc::nearestWhole(-INF), -INF);
  EXPECT_TRUE(std::isnan(pc::wholeBelow(std::nan(""))));
  EXPECT_TRUE(std::isnan(pc::nearestWhole(std::nan(""))));
}

TEST(WholeNumbers, PowersOfOneHalfAsLdexpGivesThem) {
  for (int n : {0, 1, 2, 3, 10, 52, 1022, 1023, 1074, 1075, 1076, 5000})
    EXPECT_EQ(pc::halfToThe(n), std::ldexp(1.0, -n)) << n;
  EXPECT_EQ(pc::halfToThe(1074), DBL_TRUE_MIN);
}

}  // namespace
