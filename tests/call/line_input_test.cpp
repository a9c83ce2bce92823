/*
 * Runs readLine against a scripted keyboard and caller on a fake clock, and checks the answer, the
 * local screen and the bytes sent out. Keys and events are queued with their times before read()
 * starts, because read() comes back only when the input has ended or the program has exited. The
 * tests go from plain editing to the supervision inside the loop (status rows, inactivity, time
 * warnings) and then to the sysop's chat, which interrupts an answer and later hands it back.
 * Minutes spent in chat move the end of the call, so the chat tests also check the time accounts
 * and the drop file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "call/hot_keys.h"
#include "call/line_input.h"
#include "call/supervision.h"
#include "common/clock.h"
#include "common/local_screen.h"
#include "platform/pc/scan_codes.h"
#include "tests/call/input_fixture.h"
#include "tests/support/door_process.h"

namespace {

using namespace input_test;

// An extended key, NUL and scan code, which keys() passes on whole; ESC below is an ordinary
// one-byte key.
const std::string F10 = key(pc::SCAN_F10);
const std::string ESC = "\x1b";
const std::string F8 = key(pc::SCAN_F8);

// Row of the caller area holding the text, 0 when none does.
int rowWith(const std::string& text) {
  // Searches the caller area from the top and leaves out the status rows 24 and 25. Rows count
  // from 1, so 0 is free to mean not found.
  for (int row = 1; row <= 23; ++row)
    if (cells(row, 1, 80).find(text) != std::string::npos) return row;
  return 0;
}

// --- Editing ------------------------------------------------------------------

struct EditCase {
  const char* name;
  // 0 sets no limit.
  int maximumLength;
  std::string keys;
  std::string answer;
  std::string shown;  // the prompt row afterwards, blanks at its end dropped; empty: not checked
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class Editing : public InputTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(Editing, BuildsTheAnswerAndShowsIt) {
  type(GetParam().keys);
  ASSERT_EQ(read(GetParam().maximumLength), std::nullopt);
  EXPECT_EQ(door.inputResult, GetParam().answer);
  std::string row = cells(1, 1, 80);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased.
  row.erase(row.find_last_not_of(' ') + 1);
  if (!GetParam().shown.empty()) {
    EXPECT_EQ(row, GetParam().shown);
  }
  // The prompt stands on row 1, so after Enter the cursor must be at the start of row 2.
  EXPECT_EQ(cursorOf(1), std::make_pair(2, 1)) << "Enter ends the line";
}

// Backspace: "helo" loses o and l, and "lp" makes it "help". BackspaceAtTheLimit: f, g and h are
// dropped at five characters, the backspace takes the e, x fills the free place and y is dropped
// again. BackspaceEverything sends one backspace more than there are letters, and the prompt must
// survive it. The literal "a\x1b" "b" is split because b is a hex digit and would otherwise become
// part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Table, Editing,
    ::testing::Values(
        EditCase{"Plain", 40, "hello\r", "hello", "Reason: hello"},
        EditCase{"EmptyAnswer", 40, "\r", "", "Reason:"},
        EditCase{"Backspace", 40, "helo\b\blp\r", "help", "Reason: help"},
        EditCase{"BackspaceOnEmptyPrintsNothing", 40, "\b\b\bab\r", "ab", "Reason: ab"},
        EditCase{"BackspaceEverything", 40, "abc\b\b\b\b\r", "", "Reason:"},
        EditCase{"LimitHoldsBackTheRest", 5, "abcdefgh\r", "abcde", "Reason: abcde"},
        EditCase{"BackspaceAtTheLimit", 5, "abcdefgh\bxy\r", "abcdx", "Reason: abcdx"},
        EditCase{"NoLimit", 0, std::string(60, 'z') + "\r", std::string(60, 'z'), "Reason: " + std::string(60, 'z')},
        EditCase{"EscapeIsOrdinaryOutsideChat", 40, "a\x1b" "b\r", "a\x1b" "b", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputTest, FortyFirstCharacterIsNeitherStoredNorEchoed) {
  type(std::string(41, 'q') + "\r");
  ASSERT_EQ(read(40), std::nullopt);
  EXPECT_EQ(door.inputResult, std::string(40, 'q'));
  // The prompt takes columns 1 to 8, so 40 characters fill columns 9 to 48 and column 49 must
  // still be blank.
  EXPECT_EQ(cells(1, 9, 49), std::string(40, 'q') + " ");
}

TEST_F(InputTest, CharactersOutsideTheAllowedSetAreDropped) {
  // Enter is not in this set and still ends the line: the set filters what goes into the answer,
  // not the keys that control the input.
  door.allowedInputChars = "0123456789";
  type("1a2-3 \r");
  ASSERT_EQ(read(10), std::nullopt);
  EXPECT_EQ(door.inputResult, "123");
}

TEST_F(InputTest, PromptInItsColourAndTypingInTheInputColour) {
  type("ab\r");
  ASSERT_EQ(read(10, "Go: ", 14), std::nullopt);
  // Colour 14 on black. "Go: " is four columns wide, so the typed letters stand in columns 5 and 6
  // and have the input colour 0B.
  EXPECT_EQ(attributeAt(1, 1), 0x0E);
  EXPECT_EQ(attributeAt(1, 5), 0x0B);
  EXPECT_EQ(attributeAt(1, 6), 0x0B);
}

TEST_F(InputTest, EnterWithoutNewlineWhenAPromptAsksOnce) {
  // Good for one Enter: the input sets it back to 0 itself, so a caller must set it again before
  // each prompt that needs it.
  door.suppressEnterNewline = 1;
  type("\r");
  ASSERT_EQ(read(0, ""), std::nullopt);
  EXPECT_EQ(cursorOf(1).first, 1);
  EXPECT_EQ(door.suppressEnterNewline, 0);
  type("\r");
  ASSERT_EQ(read(0, ""), std::nullopt);
  EXPECT_EQ(cursorOf(1).first, 2) << "the next Enter ends its line again";
}

struct SingleKeyCase {
  std::string keys;
  std::string answer;
  // Keys not taken stay in the keyboard buffer for the next input.
  size_t keysLeft;
};

// These cases have no name, so the keys themselves are printed; PrintToString shows control
// characters as escapes.
void PrintTo(const SingleKeyCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.keys); }

class SingleKey : public InputTest, public ::testing::WithParamInterface<SingleKeyCase> {};

TEST_P(SingleKey, ReturnsAfterTheFirstAcceptedKey) {
  press({}, 0);
  // Pushed straight into the buffer, so that all the keys are waiting before the read starts and
  // the rest can be counted after it.
  for (char c : GetParam().keys) pc::machine().keyboard().push(std::string(1, c));
  ASSERT_EQ(read(SINGLE_KEY, ""), std::nullopt);
  EXPECT_EQ(door.inputResult, GetParam().answer);
  EXPECT_EQ(pc::machine().keyboard().size(), GetParam().keysLeft);
  // An empty answer has no echo, so the first cell must still be blank.
  EXPECT_EQ(cells(1, 1, 1), GetParam().answer.empty() ? " " : GetParam().answer) << "echoed";
  // The special length must survive the call, or a second read with the same variable would no
  // longer be a single-key one.
  EXPECT_EQ(length, SINGLE_KEY);
}

// Enter ends the read with an empty answer. Backspaces on an empty answer are used up without
// ending it, so "\b\by" returns y. A blank counts as a key like any other, and the four letters of
// "rest" stay behind.
INSTANTIATE_TEST_SUITE_P(Table, SingleKey,
                         ::testing::Values(SingleKeyCase{"x", "x", 0}, SingleKeyCase{"xyz", "x", 2},
                                           SingleKeyCase{"\r", "", 0}, SingleKeyCase{"\b\by", "y", 0},
                                           SingleKeyCase{" rest", " ", 4}));

TEST_F(InputTest, SingleKeyFromTheCaller) {
  goRemote();
  com1->type("Y");
  ASSERT_EQ(read(SINGLE_KEY, ""), std::nullopt);
  EXPECT_EQ(door.inputResult, "Y");
  // The line is ended after the one key although the caller never sent Enter.
  EXPECT_NE(sentToCaller().find("Y\r\n"), std::string::npos) << "echoed, then the line ended";
}

TEST_F(InputTest, TheCallerTypesTheAnswer) {
  goRemote();
  com1->type("hi there\r");
  ASSERT_EQ(read(40), std::nullopt);
  EXPECT_EQ(door.inputResult, "hi there");
  EXPECT_EQ(cells(1, 1, 16), "Reason: hi there");
  const std::string sent = sentToCaller();
  EXPECT_NE(sent.find("Reason: "), std::string::npos);
  EXPECT_NE(sent.find("hi there\r\n"), std::string::npos);
  // The input colour follows the prompt: light cyan on black.
  EXPECT_LT(sent.find("\x1b[", sent.find("Reason: ")), sent.find("hi there"));
}

// Backspace (8) and Enter (13) are left out because they would edit or end the answer. That leaves
// 254 bytes with NUL first, so substr(1) is the answer of 253 bytes; the limit is 0 so that none
// is held back for its length.
TEST_F(InputTest, NulAndAnyOtherByteFromTheCaller) {
  goRemote();
  std::string bytes;
  for (int c = 0; c < 256; ++c)
    if (c != 8 && c != 13) bytes += static_cast<char>(c);
  com1->type(bytes + "\r");
  ASSERT_EQ(read(0), std::nullopt);
  EXPECT_EQ(door.inputResult, bytes.substr(1)) << "all but NUL";
}

TEST_F(InputTest, KeyboardFloodIsTakenOneKeyAPass) {
  std::string flood;
  // The values run from 1 to 255 and leave out NUL, which would mark an extended key.
  for (int i = 0; i < 20000; ++i) flood += static_cast<char>(1 + i % 255);
  type(flood + "\r");
  ASSERT_EQ(read(40), std::nullopt);
  EXPECT_LE(door.inputResult.size(), 40u);
  EXPECT_EQ(door.currentWindow, 1);
}

TEST_F(InputTest, BrokenMarkupInThePromptAndTheName) {
  // The name carries markup of its own, whole and cut off, and the chat greeting prints it, so the
  // broken text comes in by both ways.
  door.fullName = "@X1F@USER@ @X";
  const char* prompts[] = {"@X", "@X4", "@XZZ text", "@USER", "@@@", "@", "@BOGUS@ @X1"};
  for (const char* prompt : prompts) {
    SCOPED_TRACE(prompt);
    // Opens and closes a chat in the middle of the answer, so that prompt and answer are shown a
    // second time; "hi" belongs to the chat, and "ok" must come back alone. All the prompts run on
    // the same machine, one after the other.
    keys({"ok", F10, "hi\r", ESC, "\r"});
    ASSERT_EQ(read(10, prompt), std::nullopt);
    EXPECT_EQ(door.inputResult, "ok");
  }
}

// --- Supervision inside the loop -----------------------------------------------

TEST_F(InputTest, StatusRowsAreDrawnOnTheFirstPassAndWhenTheMinuteChanges) {
  // Enter comes at 10:01:01, after the clock has passed a minute. The call ends at 11:00, so a
  // redrawn row shows 59 minutes left and one drawn only at the start would still show 60.
  type("\r", 61 * SECOND);
  ASSERT_EQ(read(10, ""), std::nullopt);
  EXPECT_EQ(cells(24, 3, 10), " (Local)");
  EXPECT_EQ(cells(25, 74, 78), "10:01");
  EXPECT_EQ(cells(24, 62, 75), "Timeleft :  59");
}

struct InactivityCase {
  const char* name;
  int hour, minute, second;
  std::vector<std::pair<int64_t, std::string>> keys;  // at seconds from the start
  // Counted from midnight, so it starts again at 0 on the next day: 23:58 plus 300 seconds is
  // second 180.
  int expiresAtSecondOfDay;
};

void PrintTo(const InactivityCase& c, std::ostream* os) { *os << c.name; }

class Inactivity : public InputTest, public ::testing::WithParamInterface<InactivityCase> {};

TEST_P(Inactivity, EndsTheCallAfterTheLimit) {
  setClock(GetParam().hour, GetParam().minute, GetParam().second);
  // Two days in minutes, far behind each expected end, so that the time limit cannot end the call
  // before the inactivity limit does.
  door.timeUpMinute = 24 * 60 * 2;
  for (const auto& [at, text] : GetParam().keys) keys({text}, at * SECOND);
  EXPECT_EQ(read(10), 0);
  EXPECT_EQ(secondOfDayNow(), GetParam().expiresAtSecondOfDay);
  EXPECT_NE(callerArea().find("Sorry, but your keyboard time has expired!"), std::string::npos);
  EXPECT_NE(callerArea().find("Goodbye from the door"), std::string::npos);
}

// The default limit is 300 seconds after the last character accepted into the answer. An a at 200
// moves the end to 500. A backspace at 200 leaves it at 400, counted from the a at 100. Ten w's at
// 100 fill the answer, so the three at 250 are dropped and do not count either. F3 at 200 changes
// nothing, and the end stays at 300.
INSTANTIATE_TEST_SUITE_P(
    Table, Inactivity,
    ::testing::Values(InactivityCase{"NothingTyped", 10, 0, 0, {}, 10 * 3600 + 300},
                      InactivityCase{"AcrossMidnight", 23, 58, 0, {}, 3 * 60},
                      InactivityCase{"TypingRestartsIt", 10, 0, 0, {{200, "a"}}, 10 * 3600 + 500},
                      InactivityCase{"BackspaceDoesNot", 10, 0, 0, {{100, "a"}, {200, "\b"}}, 10 * 3600 + 400},
                      InactivityCase{"KeysBeyondTheLimitDoNot", 10, 0, 0, {{100, std::string(10, 'w')}, {250, "www"}}, 10 * 3600 + 400},
                      InactivityCase{"HotKeysDoNot", 10, 0, 0, {{200, key(pc::SCAN_F3)}}, 10 * 3600 + 300}),
    [](const auto& info) { return std::string(info.param.name); });

// Opening the chat at 100 seconds does not restart the count: the end still comes 300 seconds
// after the start.
TEST_F(InputTest, InactivityLimitRunsDuringChat) {
  keys({F10}, 100 * SECOND);
  EXPECT_EQ(read(0), 0);
  EXPECT_EQ(secondOfDayNow(), 10 * 3600 + 300);
}

TEST_F(InputTest, WarningsAndTimeUpWhileWaiting) {
  // Six minutes from the start, so that all three warnings fall into the wait. The keyboard limit
  // is raised to an hour because its usual 300 seconds would end the call first.
  door.timeUpMinute = 10 * 60 + 6;
  door.keyboardTimeoutSeconds = 3600;
  EXPECT_EQ(read(10), 0);
  EXPECT_EQ(secondOfDayNow(), 10 * 3600 + 6 * 60);
  const std::string area = callerArea();
  const size_t five = area.find("You have 5 minutes remaining.");
  const size_t three = area.find("You have 3 minutes remaining.");
  const size_t one = area.find("You have 1 minute remaining.");
  const size_t up = area.find("Sorry, but your time is up!");
  ASSERT_NE(up, std::string::npos) << area;
  // npos is larger than any position, so with the time-up message found, this chain also proves
  // that the three warnings are there.
  EXPECT_LT(five, three);
  EXPECT_LT(three, one);
  EXPECT_LT(one, up);
  // The loop passes many times within one minute, and the warning must still come once.
  EXPECT_EQ(area.find("You have 5 minutes remaining.", five + 1), std::string::npos);
}

// What the caller types reaches the sysop's screen as glyphs: a control
// character or an escape sequence there can neither clear the caller area
// nor move the cursor, while the caller's own echo is the bytes typed.
struct TypedControlCase {
  const char* name;
  std::string typed;
};

void PrintTo(const TypedControlCase& c, std::ostream* os) { *os << c.name; }

class TypedControls : public InputTest, public ::testing::WithParamInterface<TypedControlCase> {};

TEST_P(TypedControls, ShowAsGlyphsOnTheSysopsScreen) {
  goRemote();
  // Fills row 1 and moves the prompt to row 2, so that a cleared screen or a cursor sent home
  // would show as damage to this text.
  localPrint("Earlier text", 1);
  const std::string typed = "ab" + GetParam().typed + "cd";
  com1->type(typed + "\r");
  ASSERT_EQ(read(40), std::nullopt);
  EXPECT_EQ(door.inputResult, typed);
  EXPECT_EQ(cells(1, 1, 12), "Earlier text");
  // Each control byte takes one cell. For the clear-screen sequence "ab", 4 bytes and "cd" make 8
  // cells, and with the 8 of the prompt columns 1 to 16 are compared.
  EXPECT_EQ(cells(2, 1, static_cast<int>(8 + typed.size())), "Reason: " + typed);
  EXPECT_NE(sentToCaller().find(typed + "\r\n"), std::string::npos) << "the caller's echo is what was typed";
}

INSTANTIATE_TEST_SUITE_P(Table, TypedControls,
                         ::testing::Values(TypedControlCase{"ClearScreenSequence", "\x1b[2J"},
                                           TypedControlCase{"CursorHome", "\x1b[H"},
                                           TypedControlCase{"FormFeed", "\x0c"},
                                           TypedControlCase{"LineFeedAndTab", "\n\t"},
                                           TypedControlCase{"Bell", "\x07"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The input shown again after a chat, and a chat word moved by the wrap, are
// the caller's typing too.
TEST_F(InputTest, TypedControlsShownAgainAreGlyphsToo) {
  goRemote();
  door.ansiGraphics = 0;
  const std::string before = "a\x1b[2Jb";
  com1->type(before);
  // The times are spaced out so that the caller's first text is in the answer before the chat
  // opens, and the later text goes into the chat.
  press({F10}, 2 * SECOND);
  // The greeting fills columns 1-43: 30 letters and a blank, then a word
  // with a form feed in it that the wrap moves to the next line.
  host->actAt(3 * SECOND, [this] { com1->type(std::string(30, 'x') + " wr\x0cap"); });
  // Comes from the sysop's keyboard, the side whose ESC ends the chat.
  press({ESC}, 8 * SECOND);
  type("\r", 9 * SECOND);
  ASSERT_EQ(read(40), std::nullopt);
  EXPECT_EQ(door.inputResult, before);
  const std::string area = callerArea();
  EXPECT_NE(area.find("Hello, JOHN SMITH."), std::string::npos) << area;
  EXPECT_NE(area.find("\nwr\x0cap"), std::string::npos) << area;
  EXPECT_NE(area.find("Reason: " + before + "\n"), std::string::npos) << area;
}

// --- Chat ---------------------------------------------------------------------

TEST_F(InputTest, ChatAndBackToTheInterruptedAnswer) {
  // "ab" is typed, F10 interrupts, and the chat takes everything up to ESC, where the backspace
  // removes the b before x. The c then continues the old answer to "abc".
  keys({"ab", F10, "Hi there\r", "b\bx", ESC, "c\r"});
  ASSERT_EQ(read(40), std::nullopt);
  EXPECT_EQ(door.inputResult, "abc");
  EXPECT_EQ(length, 40) << "the limit is given back";
  EXPECT_EQ(door.chatActive, 0);
  const std::string area = callerArea();
  // The interrupted line stays as it was above the chat, and the prompt is printed again below it
  // with the answer so far. The blank rows are part of the comparison.
  EXPECT_EQ(area,
            "Reason: ab\n"
            "\n"
            "\n"
            "Sysop started chat at 10:00\n"
            "\n"
            "Hello, JOHN SMITH. This is Morgan Ashdown. Hi there\n"
            "x\n"
            "\n"
            "\n"
            "Sysop ended chat at 10:00\n"
            "\n"
            "\n"
            "Reason: abc\n");
}

TEST_F(InputTest, ChatColoursTellTheSysopFromTheCaller) {
  goRemote();
  door.ansiGraphics = 1;
  // Sysop and caller act at different seconds, so the order of the two characters on the screen is
  // fixed.
  press({F10}, 0);
  type("S", SECOND);
  host->actAt(3 * SECOND, [this] { com1->type("C\x1b" "D"); });
  press({ESC}, 6 * SECOND);
  type("\r", 7 * SECOND);
  ASSERT_EQ(read(10), std::nullopt);
  const int row = rowWith("Hello, JOHN SMITH.");
  ASSERT_GT(row, 0);
  // The greeting with its last blank is 43 characters long, so the sysop's S stands in column 44
  // and the caller's C in 45; the attributes 0A and 0B tell the two apart.
  EXPECT_EQ(cells(row, 44, 44), "S");
  EXPECT_EQ(attributeAt(row, 44), 0x0A);
  EXPECT_EQ(cells(row, 45, 45), "C");
  EXPECT_EQ(attributeAt(row, 45), 0x0B);
  EXPECT_NE(rowWith("Sysop ended chat"), 0) << "the caller's ESC did not end the chat";
  const std::string sent = sentToCaller();
  // Starts behind the sysop's name, since capital S also occurs earlier, in "Sysop" and in
  // "SMITH".
  const size_t s = sent.find("S", sent.find("Ashdown"));
  ASSERT_NE(s, std::string::npos);
  // A colour sequence comes before each chat character.
  EXPECT_EQ(sent.rfind("\x1b[", s) + 0 < s, true);
  EXPECT_EQ(door.inputResult, "") << "the caller's D went into the chat, not into the answer";
}

TEST_F(InputTest, SecondF10InChatIsIgnored) {
  keys({F10, "x", F10, "y", ESC, "\r"});
  ASSERT_EQ(read(10), std::nullopt);
  const std::string area = callerArea();
  // Both searches give the same place when the heading occurs once. They would also agree if it
  // were missing; the greeting in the next check shows that the chat did begin.
  EXPECT_EQ(area.find("Sysop started chat"), area.rfind("Sysop started chat"));
  EXPECT_NE(area.find("Ashdown. xy"), std::string::npos) << area;
}

TEST_F(InputTest, ChatLiftsTheLimitAndTheCharacterSet) {
  door.allowedInputChars = "abc";
  // Fourteen characters with just a few of the allowed letters' neighbours, against a limit of 2
  // and the set "abc": none of it could be typed as an answer.
  const std::string chatLine = "xyz 0123456789";
  // The q before the chat and the z after it must both be dropped, leaving "ab".
  keys({"aq", F10, chatLine, ESC, "bz\r"});
  ASSERT_EQ(read(2), std::nullopt);
  EXPECT_NE(callerArea().find("Ashdown. " + chatLine), std::string::npos);
  EXPECT_EQ(door.inputResult, "ab") << "limit and set are back after the chat";
  EXPECT_EQ(door.allowedInputChars, "abc");
}

TEST_F(InputTest, ChatWrapsTheLastWordAtColumn79) {
  goRemote();
  // Without ANSI no colour sequences come between the chat characters, so the sent text can be
  // searched as one run of bytes.
  door.ansiGraphics = 0;
  // The greeting fills columns 1-43; 29 letters, a blank and a word follow.
  const std::string line = std::string(29, 'x') + " wrapword more";
  keys({F10, line, ESC, "\r"});
  ASSERT_EQ(read(10), std::nullopt);
  const int row = rowWith("Hello, JOHN SMITH.");
  ASSERT_GT(row, 0);
  std::string first = cells(row, 1, 80);
  // 43 + 29 = 72 columns stay on the row, and the other 8 must be blank, the start of the moved
  // word erased.
  EXPECT_EQ(first, "Hello, JOHN SMITH. This is Morgan Ashdown. " + std::string(29, 'x') + std::string(8, ' '));
  EXPECT_EQ(cells(row + 1, 1, 14), "wrapword more ");
  const std::string sent = sentToCaller();
  // "wrapw" fills columns 74 to 78, and the o would be in column 79. Six erasures take back the
  // five letters and the blank before them; then the word is sent again from its start on a new
  // line.
  EXPECT_NE(sent.find(std::string(29, 'x') + " wrapw" + std::string("\b \b") + "\b \b\b \b\b \b\b \b\b \b\r\nwrapword"),
            std::string::npos)
      << "the caller's screen is erased and wrapped the same way";
}

TEST_F(InputTest, ChatLineWithoutABlankBreaksWhereItStands) {
  // A first line ended with Enter, then 78 letters and more on the next.
  keys({F10, "\r" + std::string(78, 'k') + "mm", ESC, "\r"});
  ASSERT_EQ(read(10), std::nullopt);
  const int row = rowWith(std::string(78, 'k'));
  ASSERT_GT(row, 0);
  // The 78 letters fill columns 1 to 78 and hold no blank to break at, so nothing is moved: the
  // first m simply starts the next row.
  EXPECT_EQ(cells(row + 1, 1, 3), "mm ");
}

struct CreditCase {
  const char* name;
  int hour, minute, second;
  int64_t chatSeconds;
  // Whole minutes of elapsed time, rounded down.
  int creditedMinutes;
};

void PrintTo(const CreditCase& c, std::ostream* os) { *os << c.name; }

class ChatCredit : public InputTest, public ::testing::WithParamInterface<CreditCase> {};

TEST_P(ChatCredit, GivesBackTheWholeMinutes) {
  setClock(GetParam().hour, GetParam().minute, GetParam().second);
  // One hour after the start; for 23:59 this passes 1440 and counts on into the next day.
  door.timeUpMinute = GetParam().hour * 60 + GetParam().minute + 60;
  const int timeUpBefore = door.timeUpMinute;
  // Not 0, so that the test can tell adding to the total from overwriting it.
  door.chatMinutes = 1;
  press({F10}, 0);
  press({ESC}, GetParam().chatSeconds * SECOND);
  // One microsecond after ESC, so that Enter ends the answer and does not go into the chat.
  type("\r", GetParam().chatSeconds * SECOND + 1);
  ASSERT_EQ(read(10), std::nullopt);
  EXPECT_EQ(door.timeUpMinute - timeUpBefore, GetParam().creditedMinutes);
  EXPECT_EQ(door.chatMinutes, 1 + GetParam().creditedMinutes);
}

// 150 seconds give 2 minutes, and the half is not credited. StartedLateInTheSecond runs from
// 10:00:59 to 10:02:00: the clock's minute changes twice, but 61 seconds are one whole minute.
INSTANTIATE_TEST_SUITE_P(Table, ChatCredit,
                         ::testing::Values(CreditCase{"FiftyNineSeconds", 10, 0, 0, 59, 0},
                                           CreditCase{"TwoAndAHalfMinutes", 10, 0, 0, 150, 2},
                                           CreditCase{"AcrossMidnight", 23, 59, 0, 180, 3},
                                           CreditCase{"StartedLateInTheSecond", 10, 0, 59, 61, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// KEYBOARD_LIMIT and TIME_UP need no event of their own: after F10 the test just lets the clock
// run until the limit is reached.
enum class ChatEnding { ESC_THEN_F8, F8, KEYBOARD_LIMIT, TIME_UP, CARRIER_LOSS };

struct ChatEndCase {
  const char* name;
  ChatEnding ending;
  int64_t atSeconds;  // when the sysop's key comes or the carrier goes
  int creditedMinutes;
  // A float, since the record holds the time as four bytes in that form.
  float secondsLeftWritten;
};

void PrintTo(const ChatEndCase& c, std::ostream* os) { *os << c.name; }

class ChatEnd : public InputTest, public ::testing::WithParamInterface<ChatEndCase> {};

// However a chat ends, its whole minutes are given back once, and the drop
// file carries the time left to the board. A PCBoard 12 caller with 100
// minutes (3 where time runs out) chats from 10:00:00.
TEST_P(ChatEnd, GivesTheChatsMinutesBackAndWritesThemOnce) {
  const ChatEndCase& c = GetParam();
  test::TempDir dir;
  // One blank record of 128 bytes; the size check at the end shows that it was rewritten in place
  // and has not grown.
  dir.write("PCBOARD.SYS", std::string(128, ' '));
  door.dropFilePath = dir.file("PCBOARD.SYS");
  door.boardType = "PCB121";
  door.timeUpMinute = 10 * 60 + (c.ending == ChatEnding::TIME_UP ? 3 : 100);
  if (c.ending == ChatEnding::CARRIER_LOSS) {
    goRemote();
    host->actAt(c.atSeconds * SECOND, [this] { com1->line.carrier = false; });
  }
  press({F10}, 0);
  // ESC has already credited the chat when F8 ends the call a second later, so a second credit
  // would show as 4 minutes instead of 2.
  if (c.ending == ChatEnding::ESC_THEN_F8) {
    press({ESC}, c.atSeconds * SECOND);
    press({F8}, (c.atSeconds + 1) * SECOND);
  }
  if (c.ending == ChatEnding::F8) press({F8}, c.atSeconds * SECOND);

  EXPECT_EQ(read(10), 0) << "the call ends inside the input";
  EXPECT_EQ(door.chatMinutes, c.creditedMinutes);
  // The chat must be closed on the way out, also when no ESC came.
  EXPECT_EQ(door.chatActive, 0);
  const std::string record = dir.read("PCBOARD.SYS");
  ASSERT_EQ(record.size(), 128u);
  float seconds = 0;
  // Bytes 76 to 79 of the record; memcpy avoids reading a float through a char pointer that may
  // not be aligned for it.
  std::memcpy(&seconds, record.data() + 76, sizeof seconds);
  EXPECT_EQ(seconds, c.secondsLeftWritten);
}

// After 150 seconds it is 10:02 and the end has moved from 11:40 to 11:42, so 100 minutes or 6000
// seconds are left. TimeUp ends at 10:03 with 3 minutes credited, so the 180 seconds it started
// with are written. CarrierLoss at 200 seconds credits 3 whole minutes.
INSTANTIATE_TEST_SUITE_P(
    Table, ChatEnd,
    ::testing::Values(ChatEndCase{"EscThenTheReturnKey", ChatEnding::ESC_THEN_F8, 150, 2, 6000},
                      ChatEndCase{"TheReturnKey", ChatEnding::F8, 150, 2, 6000},
                      ChatEndCase{"KeyboardLimit", ChatEnding::KEYBOARD_LIMIT, 300, 5, 6000},
                      ChatEndCase{"TimeUp", ChatEnding::TIME_UP, 180, 3, 180},
                      ChatEndCase{"CarrierLoss", ChatEnding::CARRIER_LOSS, 200, 3, 6000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InputTest, ChatAcrossMidnightKeepsTheCallersMinutes) {
  setClock(23, 50, 0);
  door.timeUpMinute = 23 * 60 + 50 + 20;  // ends at 00:10
  computeMinutesLeft();                   // the call's first check, on its first day
  press({F10}, 0);
  press({ESC}, 15 * MINUTE);
  type("\r", 15 * MINUTE + SECOND);
  // The chat lasts 15 minutes without a key, far beyond the default limit of 300 seconds, which
  // would end the call first.
  door.keyboardTimeoutSeconds = 3600;
  ASSERT_EQ(read(10), std::nullopt);
  // It is 00:05, or minute 1445 counted from the first day. The end has moved from 1450 to 1465,
  // which leaves 20.
  EXPECT_EQ(computeMinutesLeft(), 20) << "15 minutes used, 15 given back";
}

}  // namespace
