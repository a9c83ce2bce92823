/*
 * Drives the local log-on through the whole start-up: keys are queued on the test machine, the
 * start-up runs with LOCAL on the command tail, and the checks then read the door state and the
 * text screen. The keys have to be queued first, because the start-up takes the name and then the
 * ANSI answer without coming back to the test in between. Each answer ends in a carriage return,
 * and a refused answer needs a further one after it.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/door_state.h"
#include "platform/pc/bios_data.h"
#include "startup/drop_files.h"
#include "tests/startup/startup_fixture.h"

namespace startup_test {
namespace {

class LocalLogOn : public DoorFixture {
 protected:
  // A local start-up answered with the keys typed; false when it did not return.
  bool logOnWith(const std::string& keys) {
    std::string config = standardConfig();
    host->typeTextAt(0, keys);
    // An exit code means the program ended early, so an empty result is the success here.
    return !runStartUp(config + " LOCAL").has_value();
  }
};

// The typed text goes to the keyboard as it stands, control keys included; the test adds the
// carriage return.
struct NameCase {
  const char* typed;
  const char* fullName;
  const char* firstName;
  const char* lastName;
};

// Escapes control bytes such as Backspace and ESC, so that a failing case prints readably.
void PrintTo(const NameCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.typed)); }

class LocalLogOnNames : public LocalLogOn, public ::testing::WithParamInterface<NameCase> {};

TEST_P(LocalLogOnNames, AreUpperCasedAndSplitAtTheFirstBlank) {
  const NameCase& c = GetParam();
  ASSERT_TRUE(logOnWith(std::string(c.typed) + "\rn\r"));
  EXPECT_EQ(door.fullName, c.fullName);
  EXPECT_EQ(door.firstName, c.firstName);
  EXPECT_EQ(door.lastName, c.lastName);
}

// A hex escape in a literal takes in every hex digit after it, so the letter following \x1b, \x02
// or \x81 must not be a to f. Blanks are dropped at the front only: the third case keeps its two
// trailing blanks in both the full and the last name.
INSTANTIATE_TEST_SUITE_P(
    Table, LocalLogOnNames,
    ::testing::Values(NameCase{"john smith", "JOHN SMITH", "JOHN", "SMITH"},
                      NameCase{"Cher", "CHER", "CHER", ""},
                      NameCase{"   mary ann lee  ", "MARY ANN LEE  ", "MARY", "ANN LEE  "},  // leading blanks go
                      NameCase{"\"Smith, John\"", "SMITH, JOHN", "SMITH,", "JOHN"},       // quoted: comma kept
                      NameCase{"\"Ann Lee", "ANN LEE", "ANN", "LEE"},                     // quote never closed
                      NameCase{"jxx\b\bohn", "JOHN", "JOHN", ""},                          // Backspace
                      NameCase{"\b\bjo", "JO", "JO", ""},                                  // nothing to take back
                      NameCase{"wrong\x1bjo", "JO", "JO", ""},                             // ESC empties the line
                      NameCase{"j\x01\x02o", "JO", "JO", ""},                              // control keys ignored
                      NameCase{"\x81mile", "\x81MILE", "\x81MILE", ""},                    // code page 437 kept
                      NameCase{"", "", "", ""}));

struct AnsiCase {
  const char* typed;
  int ansiGraphics;
};

void PrintTo(const AnsiCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.typed)); }

class LocalLogOnAnsi : public LocalLogOn, public ::testing::WithParamInterface<AnsiCase> {};

TEST_P(LocalLogOnAnsi, OnlyAnAnswerStartingWithYTurnsItOn) {
  ASSERT_TRUE(logOnWith(std::string("john\r") + GetParam().typed + "\r"));
  EXPECT_EQ(door.ansiGraphics, GetParam().ansiGraphics);
}

// Leading blanks and the quotes are gone before the first letter is looked at, so both "  y" and a
// quoted yes turn graphics on. An empty answer counts as no.
INSTANTIATE_TEST_SUITE_P(Table, LocalLogOnAnsi,
                         ::testing::Values(AnsiCase{"y", 1}, AnsiCase{"Yes", 1}, AnsiCase{"YES", 1},
                                           AnsiCase{"  y", 1}, AnsiCase{"n", 0}, AnsiCase{"x", 0},
                                           AnsiCase{"", 0}, AnsiCase{"\"yes\"", 1}));

// An unquoted comma costs the whole line: the refusal takes the next row and the question is put
// again below it, which makes six rows for two refusals. The screen shows the keys as typed; upper
// case appears only in the door state.
TEST_F(LocalLogOn, ACommaIsRefusedAndTheQuestionAskedAgain) {
  ASSERT_TRUE(logOnWith("Smith, John\rJohn Smith\rn,o\ry\r"));
  EXPECT_EQ(door.fullName, "JOHN SMITH");
  EXPECT_EQ(door.ansiGraphics, 1);
  EXPECT_EQ(test::screenRow(1).substr(0, 49), "Please enter your full complete name? Smith, John");
  EXPECT_EQ(test::screenRow(2).substr(0, 16), "Redo from start ");
  EXPECT_EQ(test::screenRow(3).substr(0, 48), "Please enter your full complete name? John Smith");
  EXPECT_EQ(test::screenRow(4).substr(0, 36), "Do you want ANSI graphics (Y/N)? n,o");
  EXPECT_EQ(test::screenRow(5).substr(0, 16), "Redo from start ");
  EXPECT_EQ(test::screenRow(6).substr(0, 33), "Do you want ANSI graphics (Y/N)? ");
}

TEST_F(LocalLogOn, AsksInYellowThenLightGreenOnAClearedScreen) {
  // Leftovers of whatever ran before the door.
  for (int row = 1; row <= 25; ++row) pc::machine().pokeByte(pc::COLOUR_SEGMENT, static_cast<uint16_t>((row - 1) * 160 + 100), 'Z');
  ASSERT_TRUE(logOnWith("john\ry\r"));
  EXPECT_EQ(DoorFixture::attributeOf("Please enter"), 0x0E);
  EXPECT_EQ(DoorFixture::attributeOf("Do you want"), 0x0A);
  // A row is 160 bytes, two to a cell, so the Z at byte 100 sits in cell 50 counted from 0.
  // Questions and answers end well before that, so only clearing the screen can blank it.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(test::screenRow(row)[50], ' ') << "row " << row;
}

TEST_F(LocalLogOn, FillsTheLocalCallersFixedValues) {
  // Two minutes before midnight, so that the 500 minutes run into the next day: 1438 + 500 stays
  // 1938 instead of becoming 498.
  host->fakeClock().setLocalTime(2026, 12, 22, 23, 58, 40);
  ASSERT_TRUE(logOnWith("john smith\rn\r"));
  EXPECT_EQ(door.baudRate, 1);
  EXPECT_EQ(door.comPort, 0);
  EXPECT_EQ(door.comPortName, "");
  EXPECT_EQ(door.dataBits, 8);
  EXPECT_EQ(door.userRecordNumber, 0);
  EXPECT_EQ(door.sysopFullName, "Morgan Ashdown");
  EXPECT_EQ(door.minutesAtEntry, 500);
  EXPECT_EQ(door.timeUpMinute, 23 * 60 + 58 + 500);  // not reduced modulo a day
  EXPECT_EQ(door.minutesLeft, 500);
  EXPECT_EQ(door.timeEnteredDoor, "23:58");
  EXPECT_EQ(door.pageBell, -1);
  EXPECT_EQ(door.callerAlarm, -1);
  EXPECT_EQ(door.displayFlag, 0);
  EXPECT_EQ(door.printerFlag, 0);
  EXPECT_EQ(door.nodeNumber, 1);
  EXPECT_EQ(door.suppressLocalEcho, 0);
  EXPECT_EQ(door.currentForeground, 7);
}

// Queues its own keys, since logOnWith would make them available at once; the delay is in
// microseconds.
TEST_F(LocalLogOn, WaitsForKeysWithoutSpinning) {
  std::string config = standardConfig();
  // An hour with nobody at the keyboard, then the answers.
  host->typeTextAt(3'600'000'000, "john\rn\r");
  ASSERT_FALSE(runStartUp(config + " LOCAL").has_value());
  EXPECT_EQ(door.fullName, "JOHN");
  // Each pass waits for a key, the next timer tick or a second: an hour is
  // some 65,000 passes. A loop that spun would take millions, or never end.
  EXPECT_LT(pc::machine().idleCount(), 100'000u);
}

// The first 255 letters are kept and the other 745 dropped, yet the carriage return still ends the
// line and the ANSI question gets its own answer.
TEST_F(LocalLogOn, AFloodOfKeysStopsAtTheLineLength) {
  ASSERT_TRUE(logOnWith(std::string(1000, 'a') + "\rn\r"));
  EXPECT_EQ(door.fullName, std::string(255, 'A'));
}

}  // namespace
}  // namespace startup_test
