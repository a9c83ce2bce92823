// Keys typed at the sysop's terminal reach the machine's keyboard as the PC's
// codes: the bytes below are what real terminals send.
#include <poll.h>
#include <string>
#include <vector>

#include "tests/platform/host/console/fixture.h"

namespace {

using test::ConsoleOnPty;

// Types raw bytes into a pseudo-terminal and checks what the console puts into the machine's
// keyboard buffer. The bytes pass through the terminal library and the console's poll(), and the
// tests then empty the buffer and compare. The remaining tests cover poll()'s result and the
// descriptors the console asks to be waited on, while it is active, suspended or hung up.
std::string ext(uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }

// Leaves the keyboard empty, so keys from one case cannot show up in the next.
std::vector<std::string> drainKeys() {
  std::vector<std::string> keys;
  while (!pc::machine().keyboard().empty()) keys.push_back(pc::machine().keyboard().readNoWait());
  return keys;
}

// Writes the codes as decimal numbers, since control bytes and NULs would not show in a failure
// message: F10 becomes "[0 68 ]". The unsigned type makes 82h print as 130 and not as a negative
// number.
std::string show(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& k : keys) {
    out += '[';
    for (unsigned char c : k) out += std::to_string(c) + ' ';
    out += ']';
  }
  return out;
}

class ConsoleKeys : public ConsoleOnPty {
 protected:
  // Types the bytes and lets the console read them as idle() would.
  std::vector<std::string> typeAndPoll(std::string_view bytes, bool* reported = nullptr) {
    pty_.type(bytes);
    // Bytes written to the master are not necessarily readable on the slave at once. Polling
    // before they are could find nothing and fail the case for no reason.
    EXPECT_TRUE(pty_.waitSlaveReadable());
    bool any = console_->poll();
    if (reported) *reported = any;
    return drainKeys();
  }
};

// The bytes are a std::string so that the Ctrl-@ case can hold a single NUL, which a plain literal
// would turn into an empty string.
struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> keys;
};

TEST_F(ConsoleKeys, TerminalSequencesBecomePcKeys) {
  // In the Alt-A case the literal is split because "a" is a hex digit: written together, the
  // escape would read on and take it in. All cases share one console, so a sequence left half read
  // by one would spoil the next.
  const std::vector<KeyCase> cases = {
      {"F10", "\x1b[21~", {ext(68)}},
      {"F8", "\x1b[19~", {ext(66)}},
      {"F1", "\x1bOP", {ext(59)}},
      {"F3", "\x1bOR", {ext(61)}},
      {"F4", "\x1bOS", {ext(62)}},
      {"F5", "\x1b[15~", {ext(63)}},
      {"F7", "\x1b[18~", {ext(65)}},
      {"F12", "\x1b[24~", {ext(134)}},
      {"Alt-X", "\x1bx", {ext(45)}},
      {"Alt-N", "\x1bn", {ext(49)}},
      {"Alt-Q", "\x1bq", {ext(16)}},
      {"Alt-P", "\x1bp", {ext(25)}},
      {"Alt-A", "\x1b" "a", {ext(30)}},
      {"Alt-L", "\x1bl", {ext(38)}},
      {"Alt-Z", "\x1bz", {ext(44)}},
      {"Alt-M", "\x1bm", {ext(50)}},
      {"Alt-shift-X", "\x1bX", {ext(45)}},
      {"ESC alone", "\x1b", {"\x1b"}},
      {"ESC twice", "\x1b\x1b", {"\x1b", "\x1b"}},
      {"ESC then a blank", "\x1b ", {"\x1b", " "}},
      {"Enter", "\r", {"\r"}},
      {"Backspace as DEL", "\x7f", {"\b"}},
      {"Backspace as BS", "\b", {"\b"}},
      {"printable", "Hi!", {"H", "i", "!"}},
      {"tab", "\t", {"\t"}},
      {"up", "\x1bOA", {ext(72)}},
      {"down", "\x1bOB", {ext(80)}},
      {"right", "\x1bOC", {ext(77)}},
      {"left", "\x1bOD", {ext(75)}},
      {"home", "\x1bOH", {ext(71)}},
      {"end", "\x1bOF", {ext(79)}},
      {"page up", "\x1b[5~", {ext(73)}},
      {"page down", "\x1b[6~", {ext(81)}},
      {"insert", "\x1b[2~", {ext(82)}},
      {"delete", "\x1b[3~", {ext(83)}},
      {"a letter of code page 437 in UTF-8", "\xc3\xa9", {"\x82"}},
      {"n with tilde", "\xc3\xb1", {"\xa4"}},
      {"a letter code page 437 lacks", "\xc3\x83", {}},
      {"a smiley is no control code", "\xe2\x98\xba", {}},
      {"an unknown sequence is dropped whole", "\x1b[99;5~", {}},
      {"keypad 1, 9 and 5 without NumLock", "\x1bOq\x1bOy\x1bOu", {ext(79), ext(73), ext(76)}},
      {"keypad Enter", "\x1bOM", {"\r"}},
      {"an unknown SS3 key is dropped", "\x1bO~", {}},
      {"Ctrl-@ is an extended key, never a lone NUL", std::string(1, '\0'), {ext(3)}},
      {"unknown sequence between keys", "a\x1b[57q" "b", {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto keys = typeAndPoll(c.bytes);
    EXPECT_EQ(keys, c.keys) << show(keys);
  }
}

TEST_F(ConsoleKeys, PollReportsWhetherAKeyArrived) {
  // Starts as true so that the false expected below can only have come from poll().
  bool reported = true;
  // Bytes arrive here but make no key, and the result speaks of keys: an unknown sequence counts
  // as nothing.
  typeAndPoll("\x1b[99~", &reported);
  EXPECT_FALSE(reported);
  typeAndPoll("\x1b[21~", &reported);
  EXPECT_TRUE(reported);
  EXPECT_FALSE(console_->poll());
}

TEST_F(ConsoleKeys, WaitsOnTheTerminalOnlyWhileItIsActive) {
  std::vector<pollfd> fds;
  console_->addWaitDescriptors(fds);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].events, POLLIN);

  // The console appends to the list, so the entry from the first call has to go before the list
  // can show that a suspended console adds none.
  fds.clear();
  console_->suspend();
  console_->addWaitDescriptors(fds);
  EXPECT_TRUE(fds.empty());
  pty_.type("x");
  EXPECT_FALSE(console_->poll());  // the shell owns the keyboard now

  // The list is still empty from the check above, so the one entry counted next is what the
  // resumed console adds.
  console_->resume();
  console_->addWaitDescriptors(fds);
  EXPECT_EQ(fds.size(), 1u);
}

TEST(ConsoleHangUp, AHungUpTerminalIsNoLongerWaitedOn) {
  // A terminal that hung up is readable for ever; waiting on it would spin.
  // The hang-up itself is news, once: a local call ends on it.
  test::freshMachine();
  // Declared before the console and so destroyed after it: the console is still holding the
  // slave's descriptor when it is taken down.
  test::Pty pty;
  std::string reason;
  auto console = host::TerminalConsole::open(pc::machine().keyboard(), pty.slave(), "xterm-256color", reason);
  ASSERT_TRUE(console) << reason;
  EXPECT_FALSE(console->hungUp());
  pty.closeMaster();
  // True although no key was typed: the first poll() after the hang-up reports the hang-up itself.
  // The second returns false, so a loop that acts on the result is not woken again and again.
  EXPECT_TRUE(console->poll());
  EXPECT_TRUE(console->hungUp());
  EXPECT_FALSE(console->poll());
  std::vector<pollfd> fds;
  console->addWaitDescriptors(fds);
  EXPECT_TRUE(fds.empty());
  // Nothing is compared after these two calls. The test is that drawing and giving the terminal
  // back still return when no terminal is left at the other end.
  console->render(pc::machine().textScreen());
  console->restore();
}

}  // namespace
