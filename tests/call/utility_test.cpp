/*
 * Drives the door's text utility and its macros through the global door state. A utility command
 * goes into door.utilityCommand and its argument into door.utilityInput; runUtility then leaves
 * the answer in door.utilityOutput. expandMacro returns its text directly. The more prompt needs a
 * remote caller with a key queued beforehand, and the tests on dates and minutes left set the fake
 * clock first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "call/macros.h"
#include "call/utility.h"
#include "tests/call/output_fixture.h"
#include "tests/support/door_process.h"

namespace {

using output_test::OutputFixture;

struct UtilityCase {
  const char* command;
  std::string input;
  std::string key;  // timeCheckFlag, for CODE
  // "previous" stands for a command that leaves the old output alone.
  std::string output;
};

// PrintToString escapes control characters and high bytes, so a failing input stays readable.
void PrintTo(const UtilityCase& c, std::ostream* os) { *os << c.command << ' ' << ::testing::PrintToString(c.input); }

class Utility : public OutputFixture, public ::testing::WithParamInterface<UtilityCase> {};

TEST_P(Utility, Answers) {
  const auto& c = GetParam();
  door.utilityCommand = c.command;
  door.utilityInput = c.input;
  door.timeCheckFlag = c.key;
  // A known old value tells an untouched output from one set to the empty string.
  door.utilityOutput = "previous";
  runUtility();
  EXPECT_EQ(door.utilityOutput, c.output);
  EXPECT_EQ(door.utilityInput, c.input);
}

// Shortened and lengthened words such as LTRI and rtrimmed still work, but REVERSE alone picks
// neither of its two commands. NAME raises the character right after a blank, apostrophe or full
// stop, even when that is a blank: in "ANNE  MARIE" it is the second blank, so marie stays small.
// CODE XORs each byte with the key and 0x80: 'A' with 'k' gives 0x41 ^ 0x6B ^ 0x80 = 0xAA. Without
// a key the text is unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, Utility,
    ::testing::Values(
        UtilityCase{"LTRIM", "  a b  ", "", "a b  "}, UtilityCase{"rtrimmed", "  a b  ", "", "  a b"},
        UtilityCase{"LTRI", "\t x", "", "\t x"},  // only code 32 is a blank
        UtilityCase{"UPPER", "abc-XYZ \x84", "", "ABC-XYZ \x84"}, UtilityCase{"lower", "ABC-xyz", "", "abc-xyz"},
        UtilityCase{"NAME", "JOHN SMITH", "", "John Smith"}, UtilityCase{"NAME", "O'BRIEN", "", "O'Brien"},
        UtilityCase{"NAME", "MARY-ANN", "", "Mary-ann"}, UtilityCase{"NAME", "  mcdonald  ", "", "Mcdonald"},
        UtilityCase{"NAME", "ANNE  MARIE", "", "Anne  marie"}, UtilityCase{"NAME", "J.R. EWING", "", "J.R. ewing"},
        UtilityCase{"NAME", "JOHN ", "", "John"}, UtilityCase{"NAME", "", "", "previous"},
        UtilityCase{"NAME", "BOB.", "", "Bob."}, UtilityCase{"NAME", "   ", "", ""},
        UtilityCase{"CODE", "AB", "k", std::string{static_cast<char>('A' ^ 'k' ^ 0x80), static_cast<char>('B' ^ 'k' ^ 0x80)}},
        UtilityCase{"CODE", "", "k", ""}, UtilityCase{"CODE", "abc", "", "abc"},
        UtilityCase{"REVERSECHAR", "abcd", "", "dcba"}, UtilityCase{"REVERSECHAR", "a", "", "a"},
        UtilityCase{"REVERSECHAR", "", "", ""}, UtilityCase{"REVERSEBIT", "\x01\xFE", "", "\xFE\x01"},
        UtilityCase{"REVERSE", "abc", "", "previous"}, UtilityCase{"FROB", "abc", "", "previous"}));

// XOR with the same values undoes itself, so feeding the output back as input has to give the
// plain text again.
TEST_F(OutputFixture, CodeTwiceWithTheSameKeyRestoresTheInput) {
  door.timeCheckFlag = "key!";
  door.utilityCommand = "CODE";
  door.utilityInput = "Secret message";
  runUtility();
  door.utilityInput = door.utilityOutput;
  runUtility();
  EXPECT_EQ(door.utilityOutput, "Secret message");
}

TEST_F(OutputFixture, CommandWordIsUpperCasedInPlace) {
  door.utilityCommand = "ltrim";
  runUtility();
  EXPECT_EQ(door.utilityCommand, "LTRIM");
}

TEST_F(OutputFixture, DayOfWeekIsNumberText) {
  host->fakeClock().setLocalTime(2026, 12, 22, 10, 0);  // a Tuesday
  door.utilityCommand = "DAYOFWEEK";
  runUtility();
  // Sunday is 1, so Tuesday is 3; the blank in front is the place of the sign.
  EXPECT_EQ(door.utilityOutput, " 3");
}

TEST_F(OutputFixture, ExistFindsFilesDirectoriesAndHiddenFiles) {
  test::TempDir dir;
  dir.write(".hidden", "x");
  std::filesystem::create_directory(dir.file("sub"));
  struct Case {
    std::string pattern;
    const char* answer;
  } cases[] = {{dir.file(".hidden"), "Y"}, {dir.file("sub"), "Y"}, {dir.file("*.nothing"), "N"},
               {dir.file("missing"), "N"}, {dir.file("nofolder/x"), "Y"}};
  // "Y" does not prove that a file is there: directories and a path through an absent folder get
  // it too.
  for (const auto& c : cases) {
    door.utilityCommand = "EXIST";
    door.utilityInput = c.pattern;
    runUtility();
    EXPECT_EQ(door.utilityOutput, c.answer) << c.pattern;
  }
}

struct MoreCase {
  // Only the first character is sent, so the string must not be empty.
  std::string key;
  const char* answer;
};

void PrintTo(const MoreCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.key); }

class MorePrompt : public OutputFixture, public ::testing::WithParamInterface<MoreCase> {};

TEST_P(MorePrompt, AnswersYesNoOrContinuous) {
  remoteCaller();
  setInputDefaults();
  // Queued before the command runs, because the prompt waits for a key.
  line->input.push_back({static_cast<uint8_t>(GetParam().key[0]), 0});
  door.utilityCommand = "more";
  runUtility();
  EXPECT_EQ(door.utilityOutput, GetParam().answer);
  // The prompt went out, and was erased again with BS SP BS.
  EXPECT_NE(sent().find("More ["), std::string::npos);
  EXPECT_NE(sent().find("\b \b"), std::string::npos);
}

// Upper and lower case count alike. Only N and C have answers of their own; Enter, the space bar
// and other keys mean yes.
INSTANTIATE_TEST_SUITE_P(Keys, MorePrompt,
                         ::testing::Values(MoreCase{"n", "N"}, MoreCase{"Y", "Y"}, MoreCase{"c", "C"},
                                           MoreCase{"\r", "Y"}, MoreCase{" ", "Y"}, MoreCase{"x", "Y"}));

// Nothing has been printed yet, so there is no prompt to erase and no byte may go out.
TEST_F(OutputFixture, ErasePromptLineInColumnOneDoesNothing) {
  remoteCaller();
  erasePromptLine();
  EXPECT_EQ(sent(), "");
}

struct MacroCase {
  const char* name;
  std::string expansion;
};

void PrintTo(const MacroCase& c, std::ostream* os) { *os << c.name; }

class Macros : public OutputFixture, public ::testing::WithParamInterface<MacroCase> {};

TEST_P(Macros, Expand) {
  door.securityLevel = 10;
  door.nodeNumber = 1;
  door.fullName = "JOHN DOE";
  // The trailing blank matters: @FIRSTU@ keeps it, while @FIRST@ drops it and gives "John".
  door.firstName = "JOHN ";
  door.bbsName = "Harbour";
  // Padded to 24 characters, so @CITY@ expands to "Leeds" and 19 blanks.
  door.city = fixedText("Leeds", 24);
  door.bytesLeft = 0;
  door.downloads = 3;
  door.downloadKbytes = 2048;
  host->fakeClock().setLocalTime(2026, 3, 4, 9, 5);
  EXPECT_EQ(expandMacro(GetParam().name), GetParam().expansion);
}

// Numbers carry a leading blank for the sign. Names must match in case, so @user@ expands to
// nothing, just as an unknown name does.
INSTANTIATE_TEST_SUITE_P(
    Table, Macros,
    ::testing::Values(MacroCase{"@SECURITY@", " 10"}, MacroCase{"@NODE@", " 1"}, MacroCase{"@KBLEFT@", " 0"},
                      MacroCase{"@CITY@", "Leeds" + std::string(19, ' ')}, MacroCase{"@USER@", "JOHN DOE"},
                      MacroCase{"@user@", ""}, MacroCase{"@FIRST@", "John"}, MacroCase{"@FIRSTU@", "JOHN "},
                      MacroCase{"@BOARDNAME@", "Harbour"}, MacroCase{"@DLFILES@", " 3"},
                      MacroCase{"@BYTELIMIT@", " 2048"}, MacroCase{"@SYSDATE@", "03-04-2026"},
                      MacroCase{"@SYSTIME@", "09:05"}, 
                      // Fields no drop file filled go out as blanks of their width.
                      MacroCase{"@LASTTIMEON@", std::string(5, ' ')}, MacroCase{"@EXPDATE@", std::string(20, ' ')},
                      MacroCase{"@HOMEPHONE@", std::string(13, ' ')},
                      MacroCase{"@NOSUCH@", ""}));

// The fixture's end is minute 780 and 12:30 is minute 750, which leaves 30 although the entry
// value was 60.
TEST_F(OutputFixture, MinutesLeftMacrosComputeAtExpansion) {
  host->fakeClock().setLocalTime(2026, 12, 22, 12, 30);
  EXPECT_EQ(expandMacro("@MINLEFT@"), " 30");
  EXPECT_EQ(expandMacro("@TIMELEFT@"), " 30");
}

}  // namespace
