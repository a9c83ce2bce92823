// The sysop's terminal hangs up under a board whose session leader ignores
// SIGHUP, so that no signal reaches the door: on a local call that terminal
// is the caller, and its hang-up ends the call as a lost carrier; a remote
// call goes on without its console.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/door_process.h"
#include "tests/support/vterm_screen.h"

namespace {

using namespace std::chrono_literals;

// The session leader on the terminal: it ignores SIGHUP and runs the door as
// its child, so the kernel's SIGHUP on the hang-up reaches it alone.
const std::vector<std::string> LEADER_IGNORING_SIGHUP = {"/bin/sh", "-c", "trap '' HUP; \"$@\"; exit $?", "sh"};

std::string doorSys() {
  const char* lines[] = {"COM1:", "2400", "8", "1", "2400", "Y", "Y", "Y", "Y", "JOHN SMITH", "Leeds", "555-1234",
                         "555-9876", "secret", "10", "5", "12-21-26", "3600", "60", "GR", "23", "Y", "", "", "",
                         "1", "0", "0", "0", "0", "2048"};
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\r\n";
  return out;
}

class TerminalHangUp : public ::testing::Test {
 protected:
  void start(bool local) {
    dir.write("DOOR.SYS", doorSys());
    dir.write("door.cfg", dir.file("DOOR.SYS") + "\r\nHarbour BBS\r\nMorgan\r\nAshdown\r\n2\r\n");
    test::DoorOptions options;
    options.args = {dir.file("door.cfg")};
    if (local) options.args.push_back("LOCAL");
    options.env = {{"BECKONARY_CONSOLE", "terminal"}};
    options.callerSocket = !local;
    options.consolePty = true;
    options.wrapper = LEADER_IGNORING_SIGHUP;
    screen = std::make_unique<test::VtermScreen>(25, 80);
    process = std::make_unique<test::DoorProcess>(options);
  }
  bool waitForScreen(const std::string& text, std::chrono::milliseconds guard = 15s) {
    for (auto end = std::chrono::steady_clock::now() + guard; std::chrono::steady_clock::now() < end;) {
      screen->feed(process->readConsole(50ms));
      for (int row = 0; row < screen->rows(); ++row)
        if (screen->rowUtf8(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  test::TempDir dir;
  std::unique_ptr<test::VtermScreen> screen;
  std::unique_ptr<test::DoorProcess> process;
};

// Hung up at the log-on's first question and at the door's first prompt:
// either way the call ends now, not at the keyboard limit minutes later.
TEST_F(TerminalHangUp, OnALocalCallIsALostCarrierAtOnce) {
  struct Case {
    const char* what;
    const char* screenText;  // the terminal hangs up once this shows
    const char* typedFirst;
  };
  const Case cases[] = {
      {"at the log-on's question", "Please enter your full complete name?", ""},
      {"at the press-any-key prompt", "Press [ANY KEY] to continue:", "john smith\ry\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(true);
    if (*c.typedFirst) {
      ASSERT_TRUE(waitForScreen("Please enter your full complete name?"));
      process->sendConsole(c.typedFirst);
    }
    ASSERT_TRUE(waitForScreen(c.screenText));
    process->hangUpConsole();
    EXPECT_EQ(process->waitExit(15s), 0) << "still running 15 s after its terminal hung up";
  }
}

TEST_F(TerminalHangUp, OnARemoteCallLeavesTheCallerTheirCall) {
  start(false);
  size_t at = process->waitForCaller("continue:", 10s);
  ASSERT_NE(at, std::string::npos);
  ASSERT_TRUE(waitForScreen("Press [ANY KEY] to continue:"));
  process->hangUpConsole();
  process->sendCaller(" ");
  at = process->waitForCaller("CHAT :> ", 10s, at);
  ASSERT_NE(at, std::string::npos) << "the caller's call goes on";
  process->sendCaller("hello\r");
  at = process->waitForCaller("continue:", 30s, at);
  ASSERT_NE(at, std::string::npos);
  process->sendCaller("x");
  EXPECT_NE(process->waitForCaller("Returning to Harbour BBS", 10s, at), std::string::npos);
  EXPECT_EQ(process->waitExit(10s), 0);
}

}  // namespace
