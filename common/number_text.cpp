/*
 * Converts numbers from text and back. Reading reports no errors: text without digits gives 0, and
 * a decimal too large for a double becomes the largest finite one. Floating values are written
 * through one printf-based formatter, whole ones through std::to_string, and both put a blank
 * where a minus sign would stand.
 */
#include "common/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/pc/whole_numbers.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "&H1F", "&O17", "&17": 16-bit constants, so &HFFFF reads as -1.
double radixValue(std::string_view text, size_t at) {
  int radix = 8;
  if (at < text.size() && (text[at] == 'H' || text[at] == 'h')) radix = 16, ++at;
  else if (at < text.size() && (text[at] == 'O' || text[at] == 'o')) ++at;
  uint32_t value = 0;
  for (; at < text.size(); ++at) {
    int d = hexDigit(text[at]);
    if (d < 0 || d >= radix) break;
    value = (value * radix + d) & 0xFFFF;
  }
  // The mask has kept only the low 16 bits, so &H12345 leaves 0x2345 and gives 9029; from 0x8000
  // up the cast turns the value negative.
  return static_cast<int16_t>(value);
}

template <typename T>
T clampedWhole(double value) {
  // NaN fails both limit comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  double r = pc::nearestWhole(value);
  // The limits are compared as doubles before the cast, because casting an out-of-range double is
  // undefined.
  if (r <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

// printf's %.*g made into the number text: exponent letter in capitals with a
// sign and at least two digits, no zero before the point.
std::string formatted(double value, int digits, char exponentLetter) {
  if (value == 0) return " 0";
  if (!std::isfinite(value)) value = value > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
  char text[64];
  // With 7 digits, 1234567 stays whole while 12345678 becomes 1.234568e+07. The sign is left to
  // the return line.
  std::snprintf(text, sizeof text, "%.*g", digits, std::fabs(value));
  std::string s(text);
  size_t e = s.find('e');
  if (e != std::string::npos) s[e] = exponentLetter;
  // 0.5 is written as .5.
  if (s.size() > 1 && s[0] == '0' && s[1] == '.') s.erase(0, 1);
  return (value < 0 ? "-" : " ") + s;
}

}  // namespace

double numberValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && text[i] == '&') return radixValue(text, i + 1);
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
  size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) number += text[i++], ++digits;
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (i < text.size() && isDigit(text[i])) number += text[i++], ++digits;
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    size_t j = i + 1;
    // strtod does not know D as an exponent letter, so both letters become e.
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    size_t expDigits = 0;
    while (j < text.size() && isDigit(text[j]) && expDigits < 6) exponent += text[j++], ++expDigits;
    // An exponent letter without digits is dropped: "5E+" reads as 5.
    if (expDigits > 0) number += exponent;
  }
  double value = std::strtod(number.c_str(), nullptr);
  return std::isfinite(value) ? value : (value > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max());
}

int16_t toInt16(double value) { return clampedWhole<int16_t>(value); }
int32_t toInt32(double value) { return clampedWhole<int32_t>(value); }

std::string numberText(double singleValue) {
  // Clamping first keeps the narrowing to float from overflowing.
  return formatted(static_cast<float>(std::isfinite(singleValue) ? std::clamp(singleValue, -3.4e38, 3.4e38) : 0.0),
                   7, 'E');
}

std::string doubleNumberText(double value) { return formatted(value, 16, 'D'); }

std::string integerText(int64_t value) { return (value < 0 ? "" : " ") + std::to_string(value); }

std::string wholeNumberText(int64_t value) {
  if (value > LARGEST_WHOLE_NUMBER_TEXT) value = LARGEST_WHOLE_NUMBER_TEXT;
  if (value < -LARGEST_WHOLE_NUMBER_TEXT) value = -LARGEST_WHOLE_NUMBER_TEXT;
  return integerText(value);
}

std::string numberLine(std::string_view text) { return std::string(text) + " "; }
