// Numbers read from text and written as text, as the drop files, the macros
// and the status line use them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/number_text.h"

namespace {

// The text is a std::string, not a character pointer, so that a case can hold a NUL in its middle.
struct NumberCase {
  std::string text;
  double value;
};

// The text is escaped before it is printed, so tabs and NULs show up in a failure message.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class NumberValueTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberValueTest, ReadsTheLeadingNumber) { EXPECT_DOUBLE_EQ(numberValue(GetParam().text), GetParam().value); }

// Reading skips leading blanks and stops at the first character that cannot continue the number:
// "2400 BAUD,N,8,1" gives 2400, "3E" gives 3, and a text without a number gives 0. E and D both
// start an exponent, and one that is too large gives the largest finite double. &HFFFF is taken as
// a signed 16-bit value, 65535 - 65536 = -1. The literal "5\0" "7" is split because "\07" would be
// a single octal escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberValueTest,
    ::testing::Values(NumberCase{"19200", 19200}, NumberCase{"  2400 BAUD,N,8,1", 2400}, NumberCase{"\t-1", -1},
                      NumberCase{" 0", 0}, NumberCase{"0 ", 0}, NumberCase{"-1", -1}, NumberCase{"+7", 7},
                      NumberCase{"12.5", 12.5}, NumberCase{".5", 0.5}, NumberCase{"1E3", 1000},
                      NumberCase{"2D2", 200}, NumberCase{"3E", 3}, NumberCase{"Y", 0}, NumberCase{"N", 0},
                      NumberCase{"", 0}, NumberCase{"-", 0}, NumberCase{"COM2", 0}, NumberCase{"12abc", 12},
                      NumberCase{"1,2", 1}, NumberCase{"&H2E8", 0x2E8}, NumberCase{"&h3f8", 0x3F8},
                      NumberCase{"&HFFFF", -1}, NumberCase{"&O17", 15}, NumberCase{"&HZZ", 0},
                      NumberCase{std::string("5\0" "7", 3), 5}, NumberCase{"1E999999999", 1.7976931348623157e308}));

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. A value outside the field stops
// at its nearest limit instead of wrapping: 65535 fits 32 bits but becomes 32767 in 16.
TEST(WholeNumbers, AreRoundedAndHeldToTheirField) {
  struct Case {
    double value;
    int16_t i16;
    int32_t i32;
  };
  for (Case c : {Case{65535, 32767, 65535}, Case{-40000, -32768, -40000}, Case{2.5, 2, 2}, Case{3.5, 4, 4},
                 Case{-1.4, -1, -1}, Case{1e300, 32767, 2147483647}, Case{-1e300, -32768, -2147483647 - 1}}) {
    EXPECT_EQ(toInt16(c.value), c.i16) << c.value;
    EXPECT_EQ(toInt32(c.value), c.i32) << c.value;
  }
}

TEST(NumberText, HasTheBlankSignNoPointForWholeValuesAndTheDigitsOfItsPrecision) {
  struct Case {
    double value;
    std::string single, twice;
  };
  // The single form keeps seven digits and the double form sixteen. 12345678 has eight, so the
  // first turns to 1.234568E+07 while the second still writes it whole. The exponent letter
  // differs too, E against D, and minus zero loses its sign.
  for (const Case& c : {Case{19200, " 19200", " 19200"}, Case{-1, "-1", "-1"}, Case{0, " 0", " 0"},
                        Case{-0.0, " 0", " 0"}, Case{12.5, " 12.5", " 12.5"}, Case{0.1, " .1", " .1"},
                        Case{-0.25, "-.25", "-.25"}, Case{1234567, " 1234567", " 1234567"},
                        Case{12345678, " 1.234568E+07", " 12345678"}, Case{1.0 / 3, " .3333333", " .3333333333333333"},
                        Case{1e17, " 1E+17", " 1D+17"}, Case{115200, " 115200", " 115200"}}) {
    EXPECT_EQ(numberText(c.value), c.single) << c.value;
    EXPECT_EQ(doubleNumberText(c.value), c.twice) << c.value;
  }
  // numberLine adds one blank after the number, whatever its sign.
  EXPECT_EQ(numberLine(numberText(3)), " 3 ");
  EXPECT_EQ(numberLine(integerText(-1)), "-1 ");
  EXPECT_EQ(integerText(2147483647), " 2147483647");
}

// Counts that boards read as integers never take the exponent form.
TEST(WholeNumberText, IsHeldToSevenDigits) {
  struct Case {
    int64_t value;
    std::string text;
  };
  // 9999999 is the last count written as it is; 10000000 and beyond stay at that text, and
  // negative counts stop at -9999999 in the same way.
  for (const Case& c : {Case{0, " 0"}, Case{45, " 45"}, Case{-3, "-3"}, Case{9'999'999, " 9999999"},
                        Case{10'000'000, " 9999999"}, Case{64'424'509'820, " 9999999"},
                        Case{-10'000'000, "-9999999"}}) {
    EXPECT_EQ(wholeNumberText(c.value), c.text) << c.value;
  }
}

}  // namespace
