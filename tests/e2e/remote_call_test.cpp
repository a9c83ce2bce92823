// Remote calls of the built program as a board makes them: the drop file in a
// folder, the caller on a socket the door inherits, the exit code and the
// rewritten drop file checked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;

const char* const FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
const std::string ESC = "\x1b";

// A DOOR.SYS as a board writes it: COM1 at 2400 bps, node 1, ANSI caller.
std::string doorSys(const std::string& minutesLeft = "60", const std::string& graphics = "GR",
                    const std::string& lineEnd = "\r\n") {
  const std::string lines[] = {"COM1:", "2400", "8", "1", "2400", "Y", "Y", "Y", "Y", "JOHN SMITH", "Leeds",
                               "555-1234", "555-9876", "secret", "10", "5", "12-21-26",
                               std::to_string(std::stoi(minutesLeft) * 60), minutesLeft, graphics, "23", "Y", "", "",
                               "", "1", "0", "0", "0", "0", "2048"};
  std::string out;
  for (const auto& l : lines) out += l + lineEnd;
  return out;
}

// What the caller's screen shows as text: the bytes without colour sequences.
std::string withoutColours(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t end = bytes.find('m', i);
      if (end != std::string::npos && bytes.find_first_not_of("0123456789;", i + 2) == end) {
        i = end;
        continue;
      }
    }
    out += bytes[i];
  }
  return out;
}

// The line of a text drop file, 1-based, without its line end.
std::string lineOf(const std::string& file, int n) {
  size_t at = 0;
  for (int i = 1; i < n; ++i) at = file.find('\n', at) + 1;
  std::string line = file.substr(at, file.find('\n', at) - at);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

class RemoteCall : public ::testing::Test {
 protected:
  void start(const std::string& tune = "2", const std::string& dropFile = doorSys(), bool console = false,
             std::map<std::string, std::string> env = {}) {
    dir.write("DOOR.SYS", dropFile);
    dir.write("door.cfg", dir.file("DOOR.SYS") + "\r\nHarbour BBS\r\nMorgan\r\nAshdown\r\n" + tune + "\r\n");
    test::DoorOptions options;
    options.args = {dir.file("door.cfg")};
    options.env = std::move(env);
    options.consolePty = console;
    if (console) options.env["BECKONARY_CONSOLE"] = "terminal";
    process = std::make_unique<test::DoorProcess>(options);
  }

  // Waits for the text after position `from`; fails the test when it never comes.
  size_t expectCaller(const std::string& text, size_t from = 0, std::chrono::milliseconds guard = 5s) {
    return process->expectCaller(text, from, guard);
  }

  test::TempDir dir;
  std::unique_ptr<test::DoorProcess> process;
};

TEST_F(RemoteCall, TheCallerGetsLogoPromptsTuneAndSignOffAsBytes) {
  start("2");
  // The caller's screen is cleared with a form feed, then the header in bright white.
  size_t at = expectCaller(ESC + "[1;37;40m     Quenlowe Presents....\r\n");
  EXPECT_EQ(process->callerReceived()[0], '\f');
  // The frame in light green with CP437 box characters.
  at = expectCaller(ESC + "[1;32;40m\xDA" + std::string(34, '\xC4') + "\xBF", at);
  at = expectCaller("Press [" + ESC + "[1;31;40mANY KEY" + ESC + "[1;33;40m] to continue:", at);
  process->sendCaller(" ");
  // The prompt is erased with BS SP BS, one per column.
  at = expectCaller(" Please Enter reason for CHAT :> ", at);
  std::string before = process->callerReceived().substr(0, at);
  EXPECT_NE(before.find("\b \b\b \b\b \b"), std::string::npos);

  // Typed keys are echoed; Backspace erases on the caller's screen.
  process->sendCaller("helq");
  at = expectCaller("helq", at);
  process->sendCaller("\x08p me\r");
  at = expectCaller("\b \b", at);
  at = expectCaller("p me", at);
  at = expectCaller("Morgan Press F10 to activate Chat Mode, after music stops!!\r\n", at);

  // Tune 2 as ANSI music, one string at a time, each ended by SO (14).
  at = expectCaller(ESC + "[MBL16T155\x0e", at);
  at = expectCaller(ESC + "[e8g#8e8o3bbb8bbb8bbo4e8f#8\x0e", at);
  at = expectCaller("Press [", at);
  process->sendCaller("x");
  at = expectCaller(ESC + "[1;35;40mReturning to Harbour BBS\r\n", at);
  EXPECT_EQ(process->waitExit(3s), 0);

  // The drop file comes back with CR LF, the page bell on and the same length.
  std::string written = dir.read("DOOR.SYS");
  EXPECT_EQ(lineOf(written, 1), "COM1:");
  EXPECT_EQ(lineOf(written, 8), "-1 ");
  EXPECT_EQ(lineOf(written, 10), "JOHN SMITH");
  EXPECT_EQ(lineOf(written, 20), "GR");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 31);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\r'), 31);
}

TEST_F(RemoteCall, ACallerWithoutAnsiGetsNoColourAndNoMusic) {
  start("1", doorSys("60", "NG"));
  size_t at = expectCaller("     Quenlowe Presents....\r\n");
  process->sendCaller(" ");
  at = expectCaller("CHAT :> ", at);
  process->sendCaller("x\r");
  at = expectCaller("after music stops!!\r\n", at);
  at = expectCaller("Press [ANY KEY] to continue:", at);
  process->sendCaller("x");
  EXPECT_EQ(process->waitExit(3s), 0);
  EXPECT_EQ(process->callerReceived().find(ESC), std::string::npos);
}

TEST_F(RemoteCall, FiveBellsRingTheCallersBell) {
  start("OLD");
  size_t at = expectCaller("continue:");
  process->sendCaller(" ");
  at = expectCaller("CHAT :> ", at);
  process->sendCaller("\r");
  at = expectCaller("after music stops!!\r\n", at);
  for (int i = 0; i < 5; ++i) at = expectCaller("\x07\x01 ", at, 10s);
  at = expectCaller("continue:", at);
  process->sendCaller("x");
  EXPECT_EQ(process->waitExit(3s), 0);
}

TEST_F(RemoteCall, TheSysopChatsFromTheConsoleDuringTheLastWait) {
  start("2", doorSys(), true);
  size_t at = expectCaller("continue:");
  process->sendCaller(" ");
  at = expectCaller("CHAT :> ", at);
  process->sendCaller("hi\r");
  at = expectCaller("continue:", at);
  process->sendConsole("\x1b[21~");  // F10 on the sysop's terminal
  at = expectCaller("Sysop started chat at ", at);
  at = expectCaller("Hello, JOHN SMITH. This is Morgan Ashdown. ", at);
  // The sysop's keys reach the caller, then the caller's answer; each side's
  // text in its own colour.
  auto shownSince = [&](size_t from) { return withoutColours(process->callerReceived().substr(from)); };
  process->sendConsole("ahoy");
  for (int i = 0; i < 50 && shownSince(at).find("ahoy") == std::string::npos; ++i)
    process->waitForCaller("\x01never", 100ms);
  EXPECT_NE(shownSince(at).find("ahoy"), std::string::npos) << shownSince(at);
  process->sendCaller("yo");
  for (int i = 0; i < 50 && shownSince(at).find("ahoyyo") == std::string::npos; ++i)
    process->waitForCaller("\x01never", 100ms);
  EXPECT_NE(shownSince(at).find("ahoyyo"), std::string::npos) << shownSince(at);
  EXPECT_NE(process->callerReceived().find("\x1b[1;32;40ma"), std::string::npos) << "the sysop's text in light green";
  process->sendConsole("\x1b");  // ESC ends the chat
  at = expectCaller("Sysop ended chat at ", at);
  // The interrupted wait goes on: one more key closes the door.
  process->sendCaller("x");
  at = expectCaller("Returning to Harbour BBS", at);
  EXPECT_EQ(process->waitExit(3s), 0);
}

struct HangUpCase {
  const char* name;
  const char* tune;
  const char* after;       // the caller hangs up once this has arrived
  const char* answerFirst; // keys sent before waiting for `after`
};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class HangUp : public RemoteCall, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(HangUp, TheDoorWritesTheDropFileBackAndEndsAtOnce) {
  const auto& c = GetParam();
  start(c.tune);
  if (*c.answerFirst) {
    expectCaller("continue:");
    process->sendCaller(c.answerFirst);
  }
  expectCaller(c.after);
  auto hungUp = std::chrono::steady_clock::now();
  process->hangUp();
  EXPECT_EQ(process->waitExit(3s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - hungUp, 1s);
  std::string written = dir.read("DOOR.SYS");
  EXPECT_EQ(lineOf(written, 8), "-1 ") << "written back with the door's page bell";
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 31);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, HangUp,
    ::testing::Values(HangUpCase{"AtTheLogo", "2", "Quenlowe", ""},
                      HangUpCase{"AtTheChatReason", "2", "CHAT :> ", " "},
                      HangUpCase{"DuringTheTune", "1", "\x1b[o2 l4\x0e", " \r"}),
    [](const auto& info) { return std::string(info.param.name); });

// The clock runs sixty times faster under libfaketime, so minutes pass in seconds.
std::map<std::string, std::string> fastClock() {
  // A sanitized door must not insist on its runtime coming first.
  return {{"LD_PRELOAD", FAKETIME_LIBRARY},
          {"FAKETIME", "+0 x60"},
          {"FAKETIME_NO_CACHE", "1"},
          {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
}

TEST_F(RemoteCall, TimeRunsOutWithTheWarningsInOrder) {
  if (access(FAKETIME_LIBRARY, R_OK) != 0) GTEST_SKIP() << "libfaketime is not installed";
  start("2", doorSys("7"), false, fastClock());
  size_t at = expectCaller("continue:");
  process->sendCaller(" ");
  at = expectCaller("CHAT :> ", at);
  // The caller types now and then (so the keyboard limit never ends the call)
  // while the minutes run down.
  const char* expected[] = {"You have 5 minutes remaining.", "You have 3 minutes remaining.",
                            "You have 1 minute remaining.", "Sorry, but your time is up!"};
  for (const char* text : expected) {
    size_t found = std::string::npos;
    for (int i = 0; i < 30 && found == std::string::npos; ++i) {
      process->sendCaller("a");
      found = process->waitForCaller(text, 1s, at);
    }
    ASSERT_NE(found, std::string::npos) << "never got: " << text;
    at = found;
  }
  EXPECT_EQ(process->waitExit(10s), 0);
  EXPECT_EQ(lineOf(dir.read("DOOR.SYS"), 19), " 0 ");
}

TEST_F(RemoteCall, AnIdleKeyboardEndsTheCall) {
  if (access(FAKETIME_LIBRARY, R_OK) != 0) GTEST_SKIP() << "libfaketime is not installed";
  start("2", doorSys("60"), false, fastClock());
  expectCaller("continue:");
  expectCaller("Sorry, but your keyboard time has expired!", 0, 30s);
  EXPECT_EQ(process->waitExit(10s), 0);
}

TEST_F(RemoteCall, BoardFilesWithLfAloneAndLowerCaseNamesWork) {
  dir.write("door.sys", doorSys("60", "GR", "\n"));
  dir.write("door.cfg", dir.file("door.sys") + "\nHarbour BBS\nMorgan\nAshdown\n2\n");
  test::DoorOptions options;
  options.args = {dir.file("door.cfg")};
  process = std::make_unique<test::DoorProcess>(options);
  size_t at = expectCaller("continue:");
  process->sendCaller(" ");
  at = expectCaller("CHAT :> ", at);
  process->sendCaller("\r");
  at = expectCaller("continue:", at);
  process->sendCaller("x");
  EXPECT_EQ(process->waitExit(3s), 0);
  // Read as DOOR.SYS (a PCBOARD.SYS record would have corrupted it) and
  // written back as the text file it is, with CR LF.
  std::string written = dir.read("door.sys");
  EXPECT_EQ(lineOf(written, 10), "JOHN SMITH");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\r'), 31);
}

TEST_F(RemoteCall, AMissingDropFileEndsTheStartUpWithExitCodeOne) {
  dir.write("door.cfg", dir.file("DOOR.SYS") + "\r\nHarbour BBS\r\nMorgan\r\nAshdown\r\n2\r\n");
  test::DoorOptions options;
  options.args = {dir.file("door.cfg")};
  process = std::make_unique<test::DoorProcess>(options);
  EXPECT_EQ(process->waitExit(3s), 1);
  EXPECT_EQ(process->callerReceived(), "") << "nothing reaches the caller";
  EXPECT_NE(process->standardError().find("DOOR.SYS"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("DOOR.SYS")));
}

}  // namespace

namespace {

// A getty-started board: the caller's serial line is the door's controlling
// terminal. The sysop's console must stay off it.
TEST_F(RemoteCall, ACallerOnTheControllingTerminalGetsNoConsole) {
  dir.write("DOOR.SYS", doorSys());
  dir.write("door.cfg", dir.file("DOOR.SYS") + "\r\nHarbour BBS\r\nMorgan\r\nAshdown\r\n2\r\n");
  test::DoorOptions options;
  options.args = {dir.file("door.cfg")};
  options.callerSocket = false;
  options.consolePty = true;
  // The terminal by its own name (what getty hands a board), not /dev/tty.
  options.env = {{"BECKONARY_COM1", "tty:" + test::CONSOLE_PTY}};
  options.env.erase("BECKONARY_CONSOLE");
  process = std::make_unique<test::DoorProcess>(options);
  std::string seen;
  for (int i = 0; i < 100 && seen.find("continue:") == std::string::npos; ++i) seen += process->readConsole(30ms);
  ASSERT_NE(seen.find("Quenlowe Presents...."), std::string::npos) << seen;
  process->sendConsole(" ");
  for (int i = 0; i < 100 && seen.find("CHAT :> ") == std::string::npos; ++i) seen += process->readConsole(30ms);
  process->sendConsole("\r");
  size_t last = seen.size();
  for (int i = 0; i < 100 && seen.find("continue:", last) == std::string::npos; ++i) seen += process->readConsole(30ms);
  process->sendConsole("x");
  for (int i = 0; i < 20 && seen.find("Returning to") == std::string::npos; ++i) seen += process->readConsole(30ms);
  EXPECT_EQ(process->waitExit(5s), 0);
  seen += process->readConsole(10ms);
  EXPECT_EQ(seen.find("\x1b[?1049h"), std::string::npos) << "no curses screen on the caller's line";
  EXPECT_EQ(seen.find("Lintelworks"), std::string::npos) << "no status rows on the caller's line";
}

}  // namespace
