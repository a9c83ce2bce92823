// The console's keys as the PC's codes, without a terminal: the terminal
// library's key codes and characters as it hands them over, one at a time or
// in the runs a poll reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/console/keys.h"
#include "platform/host/console/ncurses_library.h"  // the library's key codes

namespace {

using host::TerminalKey;

// Checks, from tables of cases, how keys from the terminal library become the codes a PC keyboard
// gives. The first two tests look up one key at a time, plain or with Alt. The last feeds whole
// runs to the decoder through callbacks, because the meaning of ESC depends on what follows it in
// the same run. Expected codes are strings: one byte for a plain key, a NUL and a scan code for an
// extended one, and nothing for a key the PC does not have.
std::string ext(uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }
// The flag keeps key codes apart from characters, whose numbers overlap: ncurses gives KEY_DOWN
// the value 258, which as a character is U+0102.
TerminalKey code(int keyCode) { return TerminalKey{true, static_cast<uint32_t>(keyCode)}; }
TerminalKey ch(char32_t c) { return TerminalKey{false, static_cast<uint32_t>(c)}; }

// An empty pc means that the key must produce nothing. It is a std::string because the codes of
// extended keys begin with a NUL, at which a C string would end.
struct KeyCodeCase {
  const char* name;
  TerminalKey key;
  std::string pc;
};

// F1 to F10 run on from 59, so F10 is 59 + 9 = 68, but F11 and F12 jump to 133 and 134. Characters
// are looked up in code page 437, and those it lacks must give an empty string rather than a
// substitute.
TEST(ConsoleKeyCodes, EachKeyHasThePcCode) {
  const std::vector<KeyCodeCase> cases = {
      {"F1", code(KEY_F(1)), ext(59)},
      {"F5", code(KEY_F(5)), ext(63)},
      {"F10", code(KEY_F(10)), ext(68)},
      {"F11", code(KEY_F(11)), ext(133)},
      {"F12", code(KEY_F(12)), ext(134)},
      {"F13 has no PC code", code(KEY_F(13)), ""},
      {"up", code(KEY_UP), ext(72)},
      {"down", code(KEY_DOWN), ext(80)},
      {"left", code(KEY_LEFT), ext(75)},
      {"right", code(KEY_RIGHT), ext(77)},
      {"home", code(KEY_HOME), ext(71)},
      {"find is home", code(KEY_FIND), ext(71)},
      {"keypad 7 is home", code(KEY_A1), ext(71)},
      {"end", code(KEY_END), ext(79)},
      {"select is end", code(KEY_SELECT), ext(79)},
      {"keypad 1 is end", code(KEY_C1), ext(79)},
      {"page up", code(KEY_PPAGE), ext(73)},
      {"keypad 9 is page up", code(KEY_A3), ext(73)},
      {"page down", code(KEY_NPAGE), ext(81)},
      {"keypad 3 is page down", code(KEY_C3), ext(81)},
      {"keypad 5", code(KEY_B2), ext(76)},
      {"insert", code(KEY_IC), ext(82)},
      {"delete", code(KEY_DC), ext(83)},
      {"shift-tab", code(KEY_BTAB), ext(15)},
      {"backspace key", code(KEY_BACKSPACE), "\b"},
      {"keypad enter", code(KEY_ENTER), "\r"},
      {"a resize is no key", code(KEY_RESIZE), ""},
      {"a mouse event is no key", code(KEY_MOUSE), ""},
      {"Ctrl-@ is an extended key, never a lone NUL", ch(0), ext(3)},
      {"DEL is backspace", ch(127), "\b"},
      {"BS is backspace", ch(8), "\b"},
      {"carriage return", ch(13), "\r"},
      {"line feed is Enter", ch(10), "\r"},
      {"tab", ch(9), "\t"},
      {"ESC on its own", ch(27), "\x1b"},
      {"a letter", ch(U'a'), "a"},
      {"the last ASCII character", ch(U'~'), "~"},
      {"e acute in code page 437", ch(U'\u00e9'), "\x82"},
      {"a box corner", ch(U'\u2554'), "\xc9"},
      {"a letter code page 437 lacks", ch(U'\u00c3'), ""},
      {"a smiley is no control code", ch(U'\u263a'), ""},
      {"a character beyond Unicode", ch(0x110000), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host::pcKeyCode(c.key), c.pc);
  }
}

// Letters are numbered by their place on the keyboard and not by the alphabet: the rows start at q
// = 16, a = 30 and z = 44. Digits run from 1 = 120 to 9 = 128, with 0 after them at 129. A capital
// gives the code of its small letter, and 0 means that the key has no Alt code.
TEST(ConsoleKeyCodes, AltCodesFollowThePcKeyboard) {
  struct AltCase {
    char32_t key;
    uint8_t scan;
  };
  const std::vector<AltCase> cases = {
      {U'q', 16}, {U'p', 25}, {U'a', 30}, {U'l', 38}, {U'z', 44}, {U'x', 45}, {U'n', 49}, {U'm', 50},
      {U'X', 45}, {U'Q', 16}, {U'1', 120}, {U'9', 128}, {U'0', 129}, {U'-', 0},  {U' ', 0},  {U'\u00e9', 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.key));
    EXPECT_EQ(host::altScanCode(c.key), c.scan);
  }
}

// One run as a single poll would read it, with what must come out in order.
struct RunCase {
  const char* name;
  std::vector<TerminalKey> read;
  std::vector<std::string> keys;  // a "resize" entry stands for a resize
};

// ESC joins a following letter or digit into an Alt key, otherwise it stands as a key of its own
// and the next key is decoded separately. ESC with "[" or "O" opens a sequence that is swallowed:
// in ESC [ 5 7 q b the q closes the sequence, and only b is left. A run that ends inside a
// sequence yields nothing.
TEST(ConsoleKeyCodes, RunsOfKeysAsAPollReadsThem) {
  const std::vector<RunCase> cases = {
      {"nothing read", {}, {}},
      {"ESC alone", {ch(27)}, {"\x1b"}},
      {"ESC twice", {ch(27), ch(27)}, {"\x1b", "\x1b"}},
      {"Alt with a letter", {ch(27), ch(U'x')}, {ext(45)}},
      {"Alt with a capital", {ch(27), ch(U'X')}, {ext(45)}},
      {"Alt with a digit", {ch(27), ch(U'0')}, {ext(129)}},
      {"ESC then a key without an Alt code", {ch(27), ch(U' ')}, {"\x1b", " "}},
      {"ESC then Enter", {ch(27), ch(13)}, {"\x1b", "\r"}},
      {"ESC then a function key", {ch(27), code(KEY_UP)}, {"\x1b", ext(72)}},
      {"ESC then a resize", {ch(27), code(KEY_RESIZE)}, {"\x1b", "resize"}},
      {"an unknown CSI sequence is dropped whole", {ch(27), ch(U'['), ch(U'9'), ch(U'9'), ch(U';'), ch(U'5'), ch(U'~')}, {}},
      {"the key after an unknown CSI sequence", {ch(27), ch(U'['), ch(U'5'), ch(U'7'), ch(U'q'), ch(U'b')}, {"b"}},
      {"a CSI sequence cut short", {ch(27), ch(U'['), ch(U'1')}, {}},
      {"a key code ends a CSI sequence", {ch(27), ch(U'['), code(KEY_UP), ch(U'a')}, {"a"}},
      {"an unknown SS3 key is dropped", {ch(27), ch(U'O'), ch(U'~'), ch(U'z')}, {"z"}},
      {"SS3 takes one character only", {ch(27), ch(U'O'), ch(U'1'), ch(U'2')}, {"2"}},
      {"keys around a resize", {ch(U'a'), code(KEY_RESIZE), ch(U'b')}, {"a", "resize", "b"}},
      {"keys without a PC code are left out", {code(KEY_MOUSE), ch(U'\u263a'), ch(U'a')}, {"a"}},
      {"Ctrl-@ between keys", {ch(U'a'), ch(0), ch(U'b')}, {"a", ext(3), "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t at = 0;
    std::vector<std::string> keys;
    // The decoder pulls keys through the first callback until it returns false, which here means
    // the end of the run. Codes and resizes come back through the other two, and both append to
    // one list so that their order can be compared.
    host::decodeTerminalKeys(
        [&](TerminalKey& key) {
          if (at == c.read.size()) return false;
          key = c.read[at++];
          return true;
        },
        [&](std::string key) { keys.push_back(std::move(key)); }, [&] { keys.push_back("resize"); });
    EXPECT_EQ(keys, c.keys);
    // Matching output is not enough: a sequence cut short gives no keys, yet its three entries
    // must have been taken, or they would be left for the next read.
    EXPECT_EQ(at, c.read.size()) << "every key read";
  }
}

}  // namespace
