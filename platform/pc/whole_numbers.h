// Rounding a double to a whole number in plain arithmetic, with the results
// of the C library's floor, lround and nearbyint (in the default rounding
// mode), and powers of one half. The compiler inlines those library calls
// only where it optimises for speed; elsewhere they are calls into libm, and
// the program would load that library at every start for a handful of
// roundings.
#pragma once

#include <cstdint>

namespace pc {

namespace detail {
// From 2^52 on every double is a whole number.
constexpr double FIRST_ALL_WHOLE = 4503599627370496.0;
constexpr bool alreadyWhole(double x) { return !(x > -FIRST_ALL_WHOLE && x < FIRST_ALL_WHOLE); }
}  // namespace detail

// The largest whole number not above x; NaN and infinities as they are.
constexpr double wholeBelow(double x) {
  if (detail::alreadyWhole(x)) return x;
  const double t = static_cast<double>(static_cast<int64_t>(x));  // toward zero
  return t > x ? t - 1 : t;
}

// x rounded to the nearer whole number, halves to the even one; NaN and
// infinities as they are.
constexpr double nearestWhole(double x) {
  if (detail::alreadyWhole(x)) return x;
  const double t = static_cast<double>(static_cast<int64_t>(x));
  const double rest = x - t;  // exact: below 2^52 the whole part takes no bits of it
  const double away = x < 0 ? t - 1 : t + 1;
  const double half = x < 0 ? -rest : rest;
  if (half > 0.5) return away;
  if (half < 0.5) return t;
  return static_cast<int64_t>(t) % 2 == 0 ? t : away;
}

// x rounded to the nearer whole number, halves away from zero. x must lie
// within int64_t's range, as for llround.
constexpr int64_t roundedWhole(double x) {
  const int64_t t = static_cast<int64_t>(x);
  const double rest = x - static_cast<double>(t);
  if (rest >= 0.5) return t + 1;
  if (rest <= -0.5) return t - 1;
  return t;
}

// 2^-n for n >= 0: halving is exact down to the smallest double, and the
// next halving gives 0, as ldexp does.
constexpr double halfToThe(int n) {
  double p = 1;
  for (int i = 0; i < n && p > 0; ++i) p *= 0.5;
  return p;
}

}  // namespace pc
