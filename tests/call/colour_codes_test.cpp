/*
 * Checks how PC colours become ANSI sequences and how outputMarkup walks a text holding colour
 * codes, attribute codes and macros. The plain conversions are tested by themselves; the markup
 * tests compare two results of one walk, the bytes the caller gets and the characters and
 * attributes on the local screen. The door's current colours link the codes in a text, so several
 * tests check them afterwards or set them first.
 */
#include <gtest/gtest.h>

#include "call/colour_codes.h"
#include "call/display.h"
#include "tests/call/output_fixture.h"

namespace {

using output_test::OutputFixture;

struct SequenceCase {
  int foreground, background;
  const char* sequence;
};

void PrintTo(const SequenceCase& c, std::ostream* os) {
  *os << "foreground " << c.foreground << ", background " << c.background;
}

class AnsiColourSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(AnsiColourSequence, MatchesTheTable) {
  auto c = GetParam();
  EXPECT_EQ(ansiColourSequence(c.foreground, c.background), c.sequence);
}

// For 12 on 1, 12 is 8 + 4: the 8 gives the bold "1" and PC colour 4 is ANSI red 31, while
// background 1 gives 44. For 7 on 9, the background is 8 + 1, so 5 (blink) goes with 44.
INSTANTIATE_TEST_SUITE_P(
    Table, AnsiColourSequence,
    ::testing::Values(SequenceCase{15, 0, "\x1b[1;37;40m"}, SequenceCase{7, 0, "\x1b[0;37;40m"},
                      SequenceCase{14, 0, "\x1b[1;33;40m"}, SequenceCase{12, 1, "\x1b[1;31;44m"},
                      SequenceCase{0, 0, "\x1b[0;30;40m"}, SequenceCase{8, 0, "\x1b[1;30;40m"},
                      SequenceCase{1, 0, "\x1b[0;34;40m"}, SequenceCase{6, 0, "\x1b[0;33;40m"},
                      SequenceCase{11, 0, "\x1b[1;36;40m"}, SequenceCase{13, 0, "\x1b[1;35;40m"},
                      // A bright background is the dark one with blink.
                      SequenceCase{7, 9, "\x1b[0;5;37;44m"}, SequenceCase{7, 8, "\x1b[0;5;37;40m"},
                      SequenceCase{14, 15, "\x1b[1;5;33;47m"}));

TEST(PcToAnsiColour, MapsTheEightColoursAndPassesOthers) {
  // PC colours hold blue in bit 0 and red in bit 2, ANSI the other way round, so 1 gives 34 and 4
  // gives 31. The bright bit has to be taken off before the call, as 9 comes back unchanged.
  const int expected[8] = {30, 34, 32, 36, 31, 35, 33, 37};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(pcToAnsiColour(c), expected[c]) << c;
  EXPECT_EQ(pcToAnsiColour(9), 9);
  EXPECT_EQ(pcToAnsiColour(-5), -5);
}

class Markup : public OutputFixture {};

TEST_F(Markup, ColourCodeSendsTheSequenceAndSetsTheLocalAttribute) {
  remoteCaller();
  // Exactly two digits are read, background first, so the A after "0F" is text although it is a
  // hex digit too. "1E" is background 1 and foreground 14.
  outputMarkup("@X0FA@X1EB");
  EXPECT_EQ(sent(), "\x1b[1;37;40mA\x1b[1;33;44mB");
  EXPECT_EQ(test::screenRow(1).substr(0, 2), "AB");
  EXPECT_EQ(test::screenAttribute(1, 1), 0x0F);
  EXPECT_EQ(test::screenAttribute(1, 2), 0x1E);
  EXPECT_EQ(door.currentForeground, 14);
  EXPECT_EQ(door.currentBackground, 1);
}

TEST_F(Markup, WithoutAnsiOnlyTheLocalColourChanges) {
  remoteCaller();
  door.ansiGraphics = 0;
  outputMarkup("@X0CHi");
  EXPECT_EQ(sent(), "Hi");
  EXPECT_EQ(test::screenAttribute(1, 1), 0x0C);
  EXPECT_EQ(door.currentForeground, 12);
}

struct TextCase {
  const char* text;
  const char* callerReceives;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.text)); }

class MarkupTexts : public OutputFixture, public ::testing::WithParamInterface<TextCase> {};

TEST_P(MarkupTexts, CallerReceives) {
  remoteCaller();
  door.fullName = "JOHN DOE";
  outputMarkup(GetParam().text);
  EXPECT_EQ(sent(), GetParam().callerReceives);
}

// An unknown or empty name between two "@" vanishes whole, as in "x@y z@w". The blank in "50@ off"
// is lost because no second "@" follows.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkupTexts,
    ::testing::Values(TextCase{"A@@B", "AB"}, TextCase{"50@ off", "50off"},
                      TextCase{"Hi @USER@, bye", "Hi JOHN DOE, bye"}, TextCase{"x@y z@w", "xw"},
                      // Only lower-case b, i and n make attribute codes: capital B is a background.
                      TextCase{"@XB1z", "\x1b[0;5;34;46mz"},
                      // A lower-case x starts a macro name instead.
                      TextCase{"@x0F@q", "q"},
                      // "@X" at the very end: colour 0 on 0, the walk ends.
                      TextCase{"ab@X", "ab\x1b[0;30;40m"},
                      // Broken digits read as 0.
                      TextCase{"@XZZ!", "\x1b[0;30;40m!"},
                      // An unterminated macro eats its "@" and the next character only.
                      TextCase{"tail@", "tail"}, TextCase{"@USER", "SER"},
                      // Attribute codes send nothing.
                      TextCase{"@Xbb@Xii@Xnn", "bin"},
                      // Text fields no drop file filled are blanks, not NULs.
                      TextCase{"[@LASTTIMEON@]", "[     ]"}));

// After a bright background, blink goes off with the colour that leaves it,
// bold or not; colours that keep it send it again.
TEST_F(Markup, LeavingABrightBackgroundTurnsBlinkOff) {
  remoteCaller();
  outputMarkup("@XB7a@XBEb@X0Ec@X97d@X17e@X1Ef");
  // Bold alone does not end blink, so the step from BE to 0E needs "0;" before the "1". From 97 to
  // 17 the usual leading 0 does it, and 1E then needs no reset because blink is already off.
  EXPECT_EQ(sent(),
            "\x1b[0;5;37;46ma\x1b[1;5;33;46mb\x1b[0;1;33;40mc\x1b[0;5;37;44md\x1b[0;37;44me\x1b[1;33;44mf");
  EXPECT_EQ(test::screenAttribute(1, 1), 0xB7);
  EXPECT_EQ(test::screenAttribute(1, 3), 0x0E);
}

TEST_F(Markup, MarkupInsideAMacroIsNotInterpreted) {
  remoteCaller();
  // The expanded name is not walked again: its "@X0C" goes out as text and the colour stays 7.
  door.fullName = "EVIL @X0C@USER@";
  outputMarkup("@USER@");
  EXPECT_EQ(sent(), "EVIL @X0C@USER@");
  EXPECT_EQ(door.currentForeground, 7);
}

TEST_F(Markup, AMacroThatRewritesTheTextBeingWalkedIsSafe) {
  remoteCaller();
  // The 200 letters are longer than the text being walked, which is the door's own buffer; a walk
  // still reading that buffer after it was overwritten would lose the tail.
  door.firstName = std::string(200, 'J');
  door.utilityOutput = "@FIRST@ and a tail that must still go out";
  outputMarkup(door.utilityOutput);
  EXPECT_EQ(sent(), "J" + std::string(199, 'j') + " and a tail that must still go out");
}

TEST_F(Markup, AttributeCodesChangeOnlyTheLocalWindow) {
  door.currentForeground = 14;
  door.currentBackground = 1;
  outputMarkup("@XbA@XiB@XnC");
  EXPECT_EQ(test::screenAttribute(1, 1), 0x1E | 0x80);  // blinking yellow on blue
  // Inverse swaps the halves of the door's colours, 0x1E, and not of the blinking 0x9E before it,
  // which would give 0xE9. The codes leave the door's colours alone, so "n" can return to 0x1E.
  EXPECT_EQ(test::screenAttribute(1, 2), 0xE1);  // blue on yellow
  EXPECT_EQ(test::screenAttribute(1, 3), 0x1E);
  EXPECT_EQ(door.currentForeground, 14);
  EXPECT_EQ(door.currentBackground, 1);
}

TEST_F(Markup, SuppressedEchoKeepsPlainCharactersOffTheLocalScreen) {
  remoteCaller();
  door.suppressLocalEcho = 1;
  outputMarkup("\x1b[MFT120cde\x0e");
  EXPECT_EQ(sent(), "\x1b[MFT120cde\x0e");
  EXPECT_EQ(test::screenRow(1), std::string(80, ' '));
}

TEST_F(Markup, SelectColourWithKeepColourChangesNothing) {
  std::string sequence = "untouched";
  // The background 3 is ignored as well: KEEP_COLOUR leaves both colours and the string as they
  // were.
  selectColour(sequence, KEEP_COLOUR, 3);
  EXPECT_EQ(sequence, "untouched");
  EXPECT_EQ(door.currentForeground, 7);
  EXPECT_EQ(door.currentBackground, 0);
}

TEST_F(Markup, BytesOfEveryValueAreSentAsThemselves) {
  remoteCaller();
  std::string all;
  // Zero is left out, and "@" because it would start markup.
  for (int c = 1; c < 256; ++c)
    if (c != '@') all += static_cast<char>(c);
  outputMarkup(all);
  EXPECT_EQ(sent(), all);
}

}  // namespace
