// Calls from UTF-8 terminals, and from terminals that cannot play ANSI music,
// through the built program.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;

// Plays whole calls against the door process and checks the exact bytes the caller receives. The
// fixture writes a drop file and a configuration, then starts the door with the line settings
// under test. Each test walks the call forward by passing the position from one expected text as
// the start of the next search, so the order of the texts counts as well as their presence. After
// the door has exited, the two scanning helpers go over all that was received, looking for broken
// UTF-8 or for escape sequences that should not be there.
std::string doorSys() {
  const char* lines[] = {"COM1:", "2400", "8", "1", "2400", "Y", "Y", "Y", "Y", "JOHN SMITH", "Leeds", "555-1234",
                         "555-9876", "secret", "10", "5", "12-21-26", "3600", "60", "GR", "23", "Y", "", "", "",
                         "1", "0", "0", "0", "0", "2048"};
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\r\n";
  return out;
}

// Where the bytes stop being UTF-8, or npos when they all are.
size_t firstInvalidUtf8(const std::string& s) {
  // The lead byte gives the length of the character. C0, C1 and everything from F5 up can start no
  // UTF-8 character, and a continuation byte in that place is no start either, so they get length
  // 0.
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t length = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3
                                                            : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    // A character cut off by the end counts as invalid too: in "caf\xE9" the E9 at index 3
    // announces three bytes, 3 + 3 is more than the size of 4, and the answer is 3.
    if (length == 0 || i + length > s.size()) return i;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return i;
    i += length;
  }
  return std::string::npos;
}

// The first escape sequence that is not a colour, home or clear-screen one.
std::string firstOtherSequence(const std::string& s) {
  for (size_t at = s.find('\x1b'); at != std::string::npos; at = s.find('\x1b', at + 1)) {
    // Skips ESC and the bracket, then the parameters, to land on the final byte: in ESC [1;37;40m
    // that is the "m".
    size_t end = s.find_first_not_of("0123456789;", at + 2);
    // The test for npos must come before s[end] is read, as a sequence cut short by the end of the
    // text has no final byte. Such a sequence is reported like a foreign one.
    if (s.compare(at, 2, "\x1b[") != 0 || end == std::string::npos || std::string("mHJ").find(s[end]) == std::string::npos)
      return s.substr(at, 12);
  }
  return "";
}

class Utf8Call : public ::testing::Test {
 protected:
  // The tune goes into the last line of door.cfg and the line setting into the environment. Both
  // are read from outside the test process, so they have to be in place before the door is started
  // at the end.
  void start(const std::string& tune, const std::string& line) {
    dir.write("DOOR.SYS", doorSys());
    dir.write("door.cfg", dir.file("DOOR.SYS") + "\r\nHarbour BBS\r\nMorgan\r\nAshdown\r\n" + tune + "\r\n");
    test::DoorOptions options;
    options.args = {dir.file("door.cfg")};
    options.env = {{"BECKONARY_COM1", line}};
    process = std::make_unique<test::DoorProcess>(options);
  }
  // Returns a position to hand in as the start of the next search.
  size_t expectCaller(const std::string& text, size_t from = 0, std::chrono::milliseconds guard = 10s) {
    return process->expectCaller(text, from, guard);
  }
  // Declared before the process so that it is destroyed after it: the directory with the door's
  // files outlasts the door.
  test::TempDir dir;
  std::unique_ptr<test::DoorProcess> process;
};

TEST_F(Utf8Call, TheCallerGetsUtf8WithTheLogoAndNoMusicAndTypesUtf8) {
  start("2", "fd:3,utf8");
  size_t at = expectCaller("\x1b[1;37;40m     Quenlowe Presents....\r\n");
  // rfind with position 0 can match only at the very start, so this asks whether the output begins
  // with home and clear.
  EXPECT_EQ(process->callerReceived().rfind("\x1b[H\x1b[2J", 0), 0u) << "the screen is cleared, not form-fed";
  // The frame's top line in box drawing characters.
  std::string top = "\u250C";
  // With its two corners the line has 36 characters, which take 108 bytes here, three for each.
  // The code page 437 test below expects the same line in 36 bytes.
  for (int i = 0; i < 34; ++i) top += "\u2500";
  top += "\u2510";
  at = expectCaller("\x1b[1;32;40m" + top, at);
  at = expectCaller("\u2502", at);
  at = expectCaller("\u2588", at);
  at = expectCaller("continue:", at);
  process->sendCaller(" ");
  at = expectCaller(" Please Enter reason for CHAT :> ", at);
  // The é is one key: echoed as one character, erased by one backspace.
  process->sendCaller("caf\xC3\xA9");
  at = expectCaller("caf\u00E9", at);
  process->sendCaller("\x08");
  // Step back, blank, step back: this clears one column, though the letter came in as two bytes.
  at = expectCaller("\b \b", at);
  process->sendCaller("e\r");
  at = expectCaller("e", at);
  at = expectCaller("Morgan Press F10 to activate Chat Mode, after music stops!!\r\n", at);
  at = expectCaller("continue:", at);
  process->sendCaller("x");
  expectCaller("Returning to Harbour BBS\r\n", at);
  EXPECT_EQ(process->waitExit(5s), 0);

  const std::string& all = process->callerReceived();
  // Checked over the whole call and after the exit, so that the closing text is covered as well.
  EXPECT_EQ(firstInvalidUtf8(all), std::string::npos) << "invalid UTF-8 at " << firstInvalidUtf8(all);
  EXPECT_EQ(firstOtherSequence(all), "") << "only colours, home and clear: the tune is left out";
  // 0E is the byte that ends an ANSI music string, and a form feed is how the code page 437 call
  // below clears its screen. Neither belongs in this call.
  EXPECT_EQ(all.find('\x0e'), std::string::npos);
  EXPECT_EQ(all.find('\x0c'), std::string::npos);
  EXPECT_NE(dir.read("DOOR.SYS").find("JOHN SMITH"), std::string::npos);
}

TEST_F(Utf8Call, TheFiveBellsRingWithSmilingFaces) {
  // With "OLD" in the tune's place the door rings bells instead of sending music.
  start("OLD", "fd:3,utf8");
  size_t at = expectCaller("continue:");
  process->sendCaller(" ");
  at = expectCaller("CHAT :> ", at);
  process->sendCaller("\r");
  at = expectCaller("after music stops!!\r\n", at);
  // Each round searches on from the position of the last, so the five bells have to follow one
  // another.
  for (int i = 0; i < 5; ++i) at = expectCaller("\x07\u263A ", at);
  at = expectCaller("continue:", at);
  process->sendCaller("x");
  EXPECT_EQ(process->waitExit(5s), 0);
  EXPECT_EQ(firstInvalidUtf8(process->callerReceived()), std::string::npos);
}

// A caller on a Latin-1 terminal: each byte the line cannot read as UTF-8 is
// a key all the same, one '?' each, even one pressed on its own.
TEST_F(Utf8Call, ALatin1CallerGetsAQuestionMarkForEachLetterTheLineCannotRead) {
  start("OLD", "fd:3,utf8");
  size_t at = expectCaller("continue:");
  // In UTF-8 E9 opens a character of three bytes. Nothing follows it here, so the door must take
  // it as a key without the rest ever coming, or the prompt would stay unanswered.
  process->sendCaller("\xE9");
  at = expectCaller(" Please Enter reason for CHAT :> ", at);
  // E9 and C3 are each followed by a blank, which cannot continue a character: each becomes one
  // '?' and the blank is kept. FC can start no UTF-8 character and becomes '?' by itself. The echo
  // is therefore "caf? ? d?".
  process->sendCaller("caf\xE9 \xC3 d\xFC\r");
  at = expectCaller("caf? ? d?", at);
  at = expectCaller("after music stops!!\r\n", at);
  at = expectCaller("continue:", at);
  process->sendCaller("x");
  EXPECT_EQ(process->waitExit(10s), 0);
  EXPECT_EQ(firstInvalidUtf8(process->callerReceived()), std::string::npos);
}

// A code page 437 terminal without music: only the tune is missing.
TEST_F(Utf8Call, NoMusicLeavesTheCodePage437CallAsItIsWithoutTheTune) {
  start("2", "fd:3,nomusic");
  size_t at = expectCaller("\x1b[1;32;40m\xDA" + std::string(34, '\xC4') + "\xBF");
  EXPECT_EQ(process->callerReceived()[0], '\f');
  at = expectCaller("continue:", at);
  process->sendCaller(" ");
  at = expectCaller("CHAT :> ", at);
  // 82 is the e acute of code page 437. It is echoed as the same single byte, since this line is
  // not set to UTF-8.
  process->sendCaller("caf\x82\r");
  at = expectCaller("caf\x82", at);
  at = expectCaller("after music stops!!\r\n", at);
  at = expectCaller("continue:", at);
  process->sendCaller("x");
  expectCaller("Returning to Harbour BBS\r\n", at);
  EXPECT_EQ(process->waitExit(5s), 0);
  std::string afterFormFeed = process->callerReceived().substr(1);
  EXPECT_EQ(firstOtherSequence(afterFormFeed), "");
  EXPECT_EQ(process->callerReceived().find('\x0e'), std::string::npos);
}

}  // namespace
