// Numbers as the door reads them from text and writes them as text: the
// drop files, the macros and the status line all use these rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// ---- Numbers read from text ----

// The usual decimal text-to-number rule: leading blanks and tabs skipped, an
// optional sign, digits with an optional point and exponent (E or D);
// reading stops at the first character that cannot continue the number.
// "&H" reads hexadecimal digits, "&O" (or "&" alone) octal ones, as 16-bit
// values. An empty or non-numeric text gives 0.
double numberValue(std::string_view text);

// Whole numbers for the door state's fields, rounded to the nearest (halves
// to even) and held to the field's range, so a board's 65535 in a 16-bit
// field becomes 32767 rather than wrapping to -1.
int16_t toInt16(double value);
int32_t toInt32(double value);

// ---- Numbers written as text ----

// The number text: a blank before a number that is not negative (a minus sign
// otherwise), no decimal point for whole values, at most 7 significant digits
// for single-precision values and 16 for double-precision ones, exponent form
// beyond that.
std::string numberText(double singleValue);
std::string doubleNumberText(double value);
// The exact text of a whole number (32-bit fields such as the speed).
std::string integerText(int64_t value);
// A count that boards read back as an integer (the minutes and seconds left
// in the text drop files), in the number text's form but never in exponent
// form: held to the seven digits a single-precision number text shows whole,
// -9,999,999 to 9,999,999.
constexpr int64_t LARGEST_WHOLE_NUMBER_TEXT = 9'999'999;
std::string wholeNumberText(int64_t value);
// The number line's text: the number text and one blank (the line end is
// added by the writer).
std::string numberLine(std::string_view numberText);
