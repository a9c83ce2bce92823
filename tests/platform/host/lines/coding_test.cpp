/*
 * Checks the translation between a door that speaks code page 437 and a caller on UTF-8, first on
 * the bare encoder and decoder and then through a whole line. The line tests use a socket pair:
 * the door's end is opened from a setting string, and the test reads and writes the other end
 * while the machine idles. Both directions keep state between bytes, so many cases cut a sequence
 * short or split it between reads. The last test covers how the options are parsed.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/lines/coding.h"
#include "platform/host/lines/setting.h"
#include "tests/platform/host/lines/fixture.h"

namespace {

using linetest::drain;
using linetest::idleSome;

// Feeds the encoder byte by byte, as a door's output arrives. An escape sequence may be held back
// until it is known whether it is music, so release() is needed at the end: without it a final
// "\x1b[A" could be lost.
std::string encoded(const std::string& door, bool utf8, bool dropMusic) {
  host::LineEncoder encoder(utf8, dropMusic);
  std::string out;
  for (char c : door) encoder.encode(static_cast<uint8_t>(c), out);
  encoder.release(out);
  return out;
}

// Every string of both paging tunes, as the door sends them.
const std::vector<std::string> TUNES = {
    "o2 l4", "f#8 p8 a8. f#16 f#16 f#16 b8 f#8 e8", "f#8 p8 o3 c#8 o2 f#16 F#16 F#16 o3 d8 c#8 o2 a8",
    "F#8 O3 C#8 F#8 O2 F#16 e16 E16 E16 C#8 G#8 F#8 F# P2", "MBL16T155", "p8mso1bbb8bbb8bbo2e8f#8g#8o1bb",
    "b8bbo2e8g#g#f#8d#8o1b8bbb8bb", "b8bbo2e8f#8g#8eg#mlb4bmsag#f#", "e8g#8e8o3bbb8bbb8bbo4e8f#8"};

// Wraps a tune as the door sends it: ESC [ to begin and 0Eh to end. Outside such a sequence, 0Eh
// is an ordinary glyph.
std::string music(const std::string& play) { return "\x1b[" + play + "\x0e"; }

TEST(LineEncoder, CodePage437BecomesUtf8AndControlsStayControls) {
  struct Case {
    const char* what;
    std::string door, caller;
  };
  const std::vector<Case> cases = {
      {"the five bells' smiling face", "\x07\x01 ", "\x07\u263A "},
      {"the logo's frame", "\xDA\xC4\xBF\xB3\xC0\xD9", "\u250C\u2500\u2510\u2502\u2514\u2518"},
      {"the logo's blocks", "\xDB\xDF\xDC", "\u2588\u2580\u2584"},
      {"accented letters", "caf\x82 \x9A", "caf\u00E9 \u00DC"},
      {"line ends, erasure, tab and bell", "a\r\nb\b \b\tc\x07", "a\r\nb\b \b\tc\x07"},
      {"the form feed clears a UTF-8 screen", "\x0C" "x", "\x1b[H\x1b[2Jx"},
      {"colour sequences pass", "\x1b[1;37;40mHi\x1b[0;32;40m", "\x1b[1;37;40mHi\x1b[0;32;40m"},
      {"cursor and erase sequences pass", "\x1b[2J\x1b[H\x1b[K\x1b[A\r", "\x1b[2J\x1b[H\x1b[K\x1b[A\r"},
      {"ESC not followed by [", "\x1b" "7\x1b\xC4", "\x1b" "7\x1b\u2500"},
      {"other control-range glyphs", std::string("\x00\x0E\x1A\x7F", 4), " \u266B\u2192\u2302"},
      {"FFh is the no-break space", "\xFF", "\u00A0"},
      {"music is left out", music("MBL16T155") + "ok", "ok"},
      {"music between colours", "\x1b[1;31;40m" + music("o2 l4") + "\x1b[0;37;40m",
       "\x1b[1;31;40m\x1b[0;37;40m"},
      {"a sequence that breaks off on a letter is no music", "\x1b[Meet\x82", "\x1b[Meet\u00E9"},
      {"one that breaks off on a new sequence", "\x1b[o2\x1b[1m", "\x1b[o2\x1b[1m"},
      {"one that never ends", "\x1b[" + std::string(300, 'a') + "\r", "\x1b[" + std::string(300, 'a') + "\r"},
      {"held at the end of the call", "\x1b[A", "\x1b[A"},
  };
  // Runs with both UTF-8 and music removal on, so each case also shows that looking for music
  // leaves other sequences whole and in order.
  for (const Case& c : cases) EXPECT_EQ(encoded(c.door, true, true), c.caller) << c.what;
}

TEST(LineEncoder, EveryTuneStringIsLeftOutAndOnlyWithMusicOff) {
  for (const std::string& play : TUNES) {
    EXPECT_EQ(encoded(music(play) + "\r\n", true, true), "\r\n") << play;
    // A code page 437 line without music: the rest stays byte for byte.
    EXPECT_EQ(encoded("\x0C\x01" + music(play) + "\xDA", false, true), "\x0C\x01\xDA") << play;
    // With both options off the encoder must pass the tune through unchanged, its closing 0Eh
    // included.
    EXPECT_EQ(encoded(music(play), false, false), music(play)) << play;
  }
}

// One decoder serves all the pieces, so a character cut between two of them is still put together.
// Nothing is flushed at the end, so an unfinished sequence gives no output here.
std::string decoded(const std::vector<std::string>& pieces) {
  host::Utf8Decoder decoder;
  std::string out;
  for (const std::string& piece : pieces)
    for (char c : piece) decoder.decode(static_cast<uint8_t>(c), out);
  return out;
}

TEST(Utf8Decoder, TypedCharactersBecomeCodePage437) {
  struct Case {
    const char* what;
    std::vector<std::string> caller;  // as the reads cut it
    std::string door;
  };
  const std::vector<Case> cases = {
      {"ASCII and its controls pass", {"ab\r\x7f\x1b[A\x08"}, "ab\r\x7f\x1b[A\x08"},
      {"two bytes", {"caf\xC3\xA9"}, "caf\x82"},
      {"two bytes cut between reads", {"\xC3", "\xA9"}, "\x82"},
      {"three bytes cut twice", {"\xE2", "\x94", "\x8C!"}, "\xDA!"},
      {"the no-break space", {"\xC2\xA0"}, "\xFF"},
      {"Greek beta for sharp s", {"\xCE\xB2\xC3\x9F"}, "\xE1\xE1"},
      {"no code page 437 form", {"\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC2\x85"}, "???"},
      {"a glyph of the control range is no key", {"\xE2\x99\xAA\xE2\x98\xBA\xE2\x8C\x82"}, "???"},
      // A malformed sequence is one '?' each: the longest start that could
      // still have become a character, or a byte that begins none.
      {"a stray continuation byte", {"\x80" "a\xBF"}, "?a?"},
      {"a sequence broken off by ASCII", {"\xC3" "a\xE2\x94" "b"}, "?a?b"},
      {"broken off by a new sequence", {"\xE2\xC3\xA9"}, "?\x82"},
      {"four bytes broken off after three", {"\xF0\x9F", "\x98" "A"}, "?A"},
      {"Latin-1 letters", {"caf\xE9\r", "\xFC" "ber \xC3 x"}, "caf?\r?ber ? x"},
      {"overlong forms", {"\xC0\xAF\xC1\xBF\xE0\x80\xAF\xF0\x80\x80\xAF"}, "???????????"},
      {"surrogates and beyond U+10FFFF", {"\xED\xA0\x80\xF4\x90\x80\x80\xF5\x80"}, "?????????"},
      {"bytes that never start a sequence", {"\xFE\xFF" "x"}, "??x"},
      {"a start with nothing after it yet", {"ab\xE9"}, "ab"},
  };
  // In the overlong case all eleven bytes become '?': C0h and C1h can begin nothing, and 80h may
  // not follow E0h or F0h, so each byte is rejected alone. By contrast F0h 9Fh 98h is a valid
  // start, and breaking it off costs a single '?'.
  for (const Case& c : cases) EXPECT_EQ(decoded(c.caller), c.door) << c.what;
}

// The door on one end of a socket pair through openLine, the caller on the other.
class CodedCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    test::freshMachine();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  }
  void TearDown() override { close(fds[1]); }
  // The options are appended to the descriptor, so ",utf8" on descriptor 7 gives "fd:7,utf8". The
  // line must be installed in the machine before openFast() opens the port on it.
  void start(const std::string& options) {
    host::LineSetting s;
    std::string reason;
    pc::Result parsing = host::parseLineSetting("fd:" + std::to_string(fds[0]) + options, s);
    ASSERT_TRUE(parsing) << parsing.reason();
    auto line = host::openLine(s, nullptr, reason);
    ASSERT_TRUE(line) << reason;
    linetest::installLine(std::move(line));
    linetest::openFast();
  }
  void callerSends(const std::string& s) { ASSERT_EQ(write(fds[1], s.data(), s.size()), ssize_t(s.size())); }
  // Idles until count bytes have come or 200 rounds have passed. It can return more than count,
  // since whole reads are appended, so a surplus byte still fails the comparison.
  std::string doorReads(size_t count) {
    std::string got;
    for (int i = 0; i < 200 && got.size() < count; ++i) {
      idleSome(1);
      got += linetest::readAll();
    }
    return got;
  }
  // The door's write is followed by a few idle rounds, which give the line a chance to send before
  // the socket is drained.
  std::string callerGets(const std::string& door) {
    EXPECT_EQ(writeString(1, door), SERIAL_OK);
    idleSome(3);
    return drain(fds[1]);
  }
  int fds[2] = {-1, -1};
};

TEST_F(CodedCaller, Utf8BothWaysWithTypedSequencesCutBetweenReads) {
  start(",utf8");
  callerSends("\xC3");
  EXPECT_EQ(doorReads(1), "") << "half a character is not a key";
  callerSends("\xA9x");
  EXPECT_EQ(doorReads(2), "\x82x");
  // The utf8 option alone also leaves music out: the form feed becomes home and clear, the tune
  // vanishes, and the two glyphs around it are encoded.
  EXPECT_EQ(callerGets("\x0C\x01" + music("o2 l4") + "\xDA"), "\x1b[H\x1b[2J\u263A\u250C");
}

// A Latin-1 terminal's letter pressed on its own begins a sequence that
// nothing completes: it becomes a key once nothing has followed for a while.
TEST_F(CodedCaller, AnIncompleteSequenceThatNothingFollowsBecomesAQuestionMark) {
  start(",utf8");
  callerSends("\xE9");
  EXPECT_EQ(doorReads(1), "") << "a UTF-8 terminal's next byte may still be on its way";
  // Moves on by the full waiting time at once, after which the lone E9h is given up and handed to
  // the door as '?'.
  pc::machine().idle(std::chrono::microseconds(host::CodedLine::INCOMPLETE_MICROS));
  EXPECT_EQ(doorReads(1), "?");
  callerSends("\xC3");
  idleSome();
  // A9h completes the C3h sent before the short idle, giving 82h. The second C3h starts a new
  // sequence, which stays pending until the next long idle turns it into '?'.
  callerSends("\xA9\xC3");
  EXPECT_EQ(doorReads(1), "\x82") << "a sequence completed in time is its character";
  pc::machine().idle(std::chrono::microseconds(host::CodedLine::INCOMPLETE_MICROS));
  EXPECT_EQ(doorReads(1), "?");
}

TEST_F(CodedCaller, NoMusicLeavesEveryOtherByteAlone) {
  start(",nomusic");
  callerSends("\xC3\xA9");
  EXPECT_EQ(doorReads(2), "\xC3\xA9") << "input untouched on a code page 437 line";
  // On this line FFh and the colour sequence reach the caller as they were written; just the tune
  // is missing.
  EXPECT_EQ(callerGets("\x0C\x01\x1b[1;32;40m" + music("MBL16T155") + "\xDA\xFF"), "\x0C\x01\x1b[1;32;40m\xDA\xFF");
}

// Telnet sits next to the socket: its commands are stripped before UTF-8 is
// decoded, and the door's FFh, already UTF-8, has nothing left to double.
TEST_F(CodedCaller, TelnetIsNextToTheSocketInEitherOrder) {
  for (const char* options : {",utf8,telnet", ",telnet,utf8"}) {
    SCOPED_TRACE(options);
    // Ends the first round's socket pair and makes a new one with a fresh machine, so that the
    // second order of options starts from nothing.
    TearDown();
    SetUp();
    start(options);
    idleSome();
    // The bytes are IAC WILL ECHO and IAC WILL SUPPRESS-GO-AHEAD. Reading them here also keeps
    // them out of what callerGets() returns below.
    EXPECT_EQ(drain(fds[1]), "\xFF\xFB\x01\xFF\xFB\x03") << "the greeting, not coded";
    // IAC NOP inside a character, CR NUL as one Enter, a doubled IAC (FFh is
    // no UTF-8) one '?'.
    const char typed[] = "\xC3\xFF\xF1\xA9\r\0\xFF\xFFok";
    // The length is given because the text contains a NUL, at which a plain string conversion
    // would stop; the - 1 drops the terminator.
    callerSends(std::string(typed, sizeof typed - 1));
    // Ten bytes become five: C3h and A9h join to 82h once the command between them is gone, CR NUL
    // is one CR, the doubled FFh is one '?', and "ok" follows.
    EXPECT_EQ(doorReads(5), "\x82\r?ok");
    EXPECT_EQ(callerGets("\xFF\x01"), "\u00A0\u263A");
  }
}

TEST(LineOptions, ParseInAnyOrderOnEveryKind) {
  struct Case {
    const char* value;
    bool ok;
    bool telnet, utf8, noMusic;
  };
  // The refused values cover telnet on a tty, an option on "none", a misspelled name, an empty
  // option after a trailing comma, and an unknown name behind a valid one.
  const Case cases[] = {{"stdio,utf8", true, false, true, false},
                        {"stdio,utf8,telnet", true, true, true, false},
                        {"stdio,telnet,utf8", true, true, true, false},
                        {"fd:5,nomusic", true, false, false, true},
                        {"fd:5,telnet,nomusic,utf8", true, true, true, true},
                        {"tty:/dev/ttyS0,utf8", true, false, true, false},
                        {"tty:/dev/ttyS0,nomusic", true, false, false, true},
                        {"listen:127.0.0.1:2323,utf8,telnet", true, true, true, false},
                        {"connect:127.0.0.1:2323,telnet,utf8", true, true, true, false},
                        {"tty:/dev/ttyS0,utf8,telnet", false, false, false, false},
                        {"none,utf8", false, false, false, false},
                        {"stdio,utf-8", false, false, false, false},
                        {"stdio,utf8,", false, false, false, false},
                        {"fd:5,telnet,color", false, false, false, false}};
  for (const Case& c : cases) {
    host::LineSetting s;
    pc::Result parsing = host::parseLineSetting(c.value, s);
    EXPECT_EQ(static_cast<bool>(parsing), c.ok) << c.value;
    if (!c.ok) {
      // A refusal must come with a reason; the setting's fields are not looked at in that case.
      EXPECT_FALSE(parsing.reason().empty()) << c.value;
      continue;
    }
    EXPECT_EQ(s.telnet, c.telnet) << c.value;
    EXPECT_EQ(s.utf8, c.utf8) << c.value;
    EXPECT_EQ(s.noMusic, c.noMusic) << c.value;
  }
  host::LineSetting s;
  pc::Result parsing = host::parseLineSetting("stdio,utf-8", s);
  EXPECT_FALSE(parsing);
  EXPECT_NE(parsing.reason().find("unknown line option \"utf-8\""), std::string::npos) << parsing.reason();
  // Only the trailing ",utf8" is taken off as an option. The ",b" before it is no known option and
  // remains part of the path, where other kinds of line would be refused.
  ASSERT_TRUE(host::parseLineSetting("tty:/dev/serial/by-id/a,b,utf8", s));
  EXPECT_EQ(s.path, "/dev/serial/by-id/a,b") << "a comma in a device path stays in it";
}

}  // namespace
