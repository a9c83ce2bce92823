// Faults during a call of the built program: the caller hangs up, the board
// sends SIGHUP or SIGTERM, or the sysop's terminal goes away, at each stage of
// the call. Whatever happens, the board gets its drop file back whole, the
// terminal is given back as it was, the door ends at once and nothing it
// started is left running.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/e2e/fault_helpers.h"
#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Stage { LOGO, FIRST_KEY, CHAT_REASON, F10_HINT, TUNE_1_FOREGROUND, TUNE_2_BACKGROUND, LAST_WAIT, SYSOP_CHAT };
enum class Fault { CALLER_HANGS_UP, SIGHUP_FROM_BOARD, SIGTERM_FROM_BOARD, CONSOLE_CLOSED };

struct StageCase {
  const char* name;
  Stage stage;
  const char* tune;
};

void PrintTo(const StageCase& c, std::ostream* os) { *os << c.name; }

const StageCase STAGES[] = {
    {"Logo", Stage::LOGO, "2"},
    {"FirstPressAnyKey", Stage::FIRST_KEY, "2"},
    {"ChatReason", Stage::CHAT_REASON, "2"},
    {"F10Hint", Stage::F10_HINT, "OLD"},
    {"Tune1Foreground", Stage::TUNE_1_FOREGROUND, "1"},
    {"Tune2Background", Stage::TUNE_2_BACKGROUND, "2"},
    {"LastWait", Stage::LAST_WAIT, "2"},
    {"SysopChat", Stage::SYSOP_CHAT, "2"},
};

const char* faultName(Fault f) {
  switch (f) {
    case Fault::CALLER_HANGS_UP: return "CallerHangsUp";
    case Fault::SIGHUP_FROM_BOARD: return "Sighup";
    case Fault::SIGTERM_FROM_BOARD: return "Sigterm";
    case Fault::CONSOLE_CLOSED: return "ConsoleClosed";
  }
  return "";
}

void PrintTo(Fault f, std::ostream* os) { *os << faultName(f); }

// The DOOR.SYS the door writes back for the fixture's caller, line by line;
// lines 18 and 19 (the time left) depend on the clock and are checked apart.
const char* const REWRITTEN_DOOR_SYS[] = {
    "COM1:", " 2400 ", " 8 ", " 1 ", "2400", " 0 ", " 0 ", "-1 ", " 0 ", "JOHN SMITH", "Leeds                   ",
    "555-1234     ", "555-9876     ", "secret      ", " 10 ", " 5 ", "12-21-26            ", "", "", "GR", " 23 ",
    "Y", "", " 0 ", "          ", " 1 ", "0    ", " 0 ", " 0 ", " 0 ", " 2048 "};

std::string lineOf(const std::string& file, int n) {
  size_t at = 0;
  for (int i = 1; i < n; ++i) at = file.find('\n', at) + 1;
  std::string line = file.substr(at, file.find('\n', at) - at);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The board's DOOR.SYS after the call: the old bytes, or the whole rewritten file.
void expectOldOrRewritten(const std::string& written, const std::string& old) {
  if (written == old) return;
  ASSERT_TRUE(fault::wholeTextDropFile(written, 31)) << "a partial drop file:\n" << written;
  for (int n = 1; n <= 31; ++n) {
    if (n == 18 || n == 19) continue;
    if (n == 23) {
      EXPECT_EQ(lineOf(written, n), std::string(50, ' '));
      continue;
    }
    EXPECT_EQ(lineOf(written, n), REWRITTEN_DOOR_SYS[n - 1]) << "line " << n;
  }
  int minutes = std::atoi(lineOf(written, 19).c_str());
  EXPECT_TRUE(minutes == 59 || minutes == 60) << lineOf(written, 19);
  EXPECT_EQ(std::atoi(lineOf(written, 18).c_str()), minutes * 60);
}

class CallFault : public ::testing::TestWithParam<std::tuple<StageCase, Fault>> {
 protected:
  void SetUp() override {
    node = dir.file("node1");
    mkdir(node.c_str(), 0755);
    dir.write("node1/DOOR.SYS", fault::doorSys());
    dir.write("door.cfg", fault::configFor(dir.file("node1/DOOR.SYS"), std::get<0>(GetParam()).tune));
    // The page command stays on, and starts a child of its own, long after
    // the call would have ended.
    dir.write("notify", "#!/bin/sh\nsleep 30 &\nsleep 30\n");
    chmod(dir.file("notify").c_str(), 0755);
    test::DoorOptions options;
    options.args = {dir.file("door.cfg")};
    options.consolePty = true;
    options.env["BECKONARY_CONSOLE"] = "terminal";
    options.env["BECKONARY_PAGE_COMMAND"] = dir.file("notify");
    process = std::make_unique<test::DoorProcess>(options);
  }

  size_t expectCaller(const std::string& text, size_t from = 0) { return process->expectCaller(text, from); }

  void driveTo(Stage stage) {
    size_t at = expectCaller("Quenlowe Presents");
    if (stage == Stage::LOGO) return;
    at = expectCaller("continue:", at);
    if (stage == Stage::FIRST_KEY) return;
    process->sendCaller(" ");
    at = expectCaller("CHAT :> ", at);
    process->sendCaller("hel");
    at = expectCaller("hel", at);
    if (stage == Stage::CHAT_REASON) return;
    process->sendCaller("p\r");
    at = expectCaller("after music stops!!\r\n", at);
    if (stage == Stage::F10_HINT) return;
    if (stage == Stage::TUNE_1_FOREGROUND) {
      expectCaller("\x1b[f#8 p8 a8.", at);  // the first string with notes: the door waits here
      return;
    }
    at = expectCaller("\x1b[MBL16T155\x0e", at);
    if (stage == Stage::TUNE_2_BACKGROUND) return;
    at = expectCaller("continue:", at);
    if (stage == Stage::LAST_WAIT) return;
    process->sendConsole("\x1b[21~");  // F10 on the sysop's terminal
    expectCaller("Sysop started chat at ", at);
  }

  // Closes the console's pseudo-terminal under the door. The descriptor
  // number stays taken (by a pipe that never has data) so that the process
  // harness, which closes it at the end, closes nothing of anyone else's.
  void closeConsole() {
    int never[2];
    ASSERT_EQ(pipe2(never, O_NONBLOCK | O_CLOEXEC), 0);
    dup2(never[0], process->consoleFd());
    close(never[0]);
    heldOpen = never[1];
  }

  void TearDown() override {
    if (heldOpen >= 0) close(heldOpen);
  }

  test::TempDir dir;
  std::string node;
  std::unique_ptr<test::DoorProcess> process;
  int heldOpen = -1;
};

TEST_P(CallFault, TheDoorSignsOffWritesTheDropFileAndEndsAtOnce) {
  const auto& [stage, kind] = GetParam();
  const std::string old = fault::doorSys();
  const termios fresh = fault::freshPtySettings();
  driveTo(stage.stage);
  if (HasFailure()) return;

  auto faultAt = Clock::now();
  switch (kind) {
    case Fault::CALLER_HANGS_UP: process->hangUp(); break;
    case Fault::SIGHUP_FROM_BOARD: kill(process->pid(), SIGHUP); break;
    case Fault::SIGTERM_FROM_BOARD: kill(process->pid(), SIGTERM); break;
    case Fault::CONSOLE_CLOSED: closeConsole(); break;
  }
  EXPECT_EQ(process->waitExit(5s), 0) << process->standardError();
  EXPECT_LT(Clock::now() - faultAt, 1s) << "the door must end within a second of the fault";

  const std::string written = fault::readFile(dir.file("node1/DOOR.SYS"));
  expectOldOrRewritten(written, old);
  EXPECT_NE(written, old) << "every ending of a call writes the drop file back";
  EXPECT_EQ(fault::strayFiles(node, {"DOOR.SYS"}), std::vector<std::string>{});
  EXPECT_EQ(fault::processesLeftBehind(process->pid()), std::vector<pid_t>{}) << "the page command outlived the door";
  if (kind != Fault::CONSOLE_CLOSED) {
    termios after{};
    ASSERT_TRUE(fault::slaveSettings(process->consoleFd(), after));
    EXPECT_TRUE(fault::sameSettings(after, fresh)) << "the console's terminal was not given back as it was";
  }
  if (kind == Fault::SIGHUP_FROM_BOARD || kind == Fault::SIGTERM_FROM_BOARD) {
    // A carrier loss: the sign-off is for the local screen only.
    EXPECT_EQ(process->callerReceived().find("Returning to Harbour BBS"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, CallFault,
                         ::testing::Combine(::testing::ValuesIn(STAGES),
                                            ::testing::Values(Fault::CALLER_HANGS_UP, Fault::SIGHUP_FROM_BOARD,
                                                              Fault::SIGTERM_FROM_BOARD, Fault::CONSOLE_CLOSED)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + faultName(std::get<1>(info.param));
                         });

// A second signal before the door is done with the first ends it at once: the
// board is not kept waiting, the tune is cut short, and the door still writes
// the drop file back and gives the terminal back.
struct SecondSignalCase {
  const char* name;
  int first, second;
};

void PrintTo(const SecondSignalCase& c, std::ostream* os) { *os << c.name; }

class SecondSignal : public ::testing::TestWithParam<SecondSignalCase> {};

TEST_P(SecondSignal, EndsTheDoorAtOnceWithTheTerminalGivenBack) {
  test::TempDir dir;
  dir.write("DOOR.SYS", fault::doorSys());
  dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "1"));
  dir.write("notify", "#!/bin/sh\nsleep 30 &\nsleep 30\n");
  chmod(dir.file("notify").c_str(), 0755);
  test::DoorOptions options;
  options.args = {dir.file("door.cfg")};
  options.consolePty = true;
  options.env["BECKONARY_CONSOLE"] = "terminal";
  options.env["BECKONARY_PAGE_COMMAND"] = dir.file("notify");
  test::DoorProcess process(options);
  const termios fresh = fault::freshPtySettings();
  size_t at = process.waitForCaller("continue:", 10s);
  ASSERT_NE(at, std::string::npos);
  process.sendCaller(" ");
  at = process.waitForCaller("CHAT :> ", 10s, at);
  ASSERT_NE(at, std::string::npos);
  process.sendCaller("x\r");
  // In the foreground tune, where the door waits on the speaker.
  ASSERT_NE(process.waitForCaller("\x1b[f#8 p8 a8.", 10s, at), std::string::npos);
  auto faultAt = Clock::now();
  kill(process.pid(), GetParam().first);
  kill(process.pid(), GetParam().second);
  EXPECT_EQ(process.waitExit(5s), 0) << process.standardError();
  EXPECT_LT(Clock::now() - faultAt, 1s);
  const std::string written = dir.read("DOOR.SYS");
  expectOldOrRewritten(written, fault::doorSys());
  EXPECT_NE(written, fault::doorSys()) << "the drop file was not written back";
  EXPECT_EQ(fault::processesLeftBehind(process.pid()), std::vector<pid_t>{}) << "the page command outlived the door";
  termios after{};
  ASSERT_TRUE(fault::slaveSettings(process.consoleFd(), after));
  EXPECT_TRUE(fault::sameSettings(after, fresh));
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondSignal,
                         ::testing::Values(SecondSignalCase{"HupHup", SIGHUP, SIGHUP},
                                           SecondSignalCase{"HupTerm", SIGHUP, SIGTERM},
                                           SecondSignalCase{"TermTerm", SIGTERM, SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// The board runs the door inside a pseudo-terminal that is the caller's line
// (standard input and output): the board hangs up by closing its side, and the
// door gets SIGHUP and end of file together.
class PtyLineFault : public ::testing::TestWithParam<StageCase> {};

TEST_P(PtyLineFault, ClosingTheBoardsSideEndsTheCallWithTheDropFileWritten) {
  test::TempDir dir;
  dir.write("DOOR.SYS", fault::doorSys());
  dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), GetParam().tune));
  test::DoorOptions options;
  options.args = {dir.file("door.cfg")};
  options.callerSocket = false;
  options.consolePty = true;
  options.env["BECKONARY_COM1"] = "stdio";
  test::DoorProcess process(options);
  std::string seen;
  auto waitFor = [&](const std::string& text) {
    for (int i = 0; i < 200 && seen.find(text) == std::string::npos; ++i) seen += process.readConsole(50ms);
    return seen.find(text) != std::string::npos;
  };
  ASSERT_TRUE(waitFor("continue:"));
  if (GetParam().stage != Stage::FIRST_KEY) {
    process.sendConsole(" ");
    ASSERT_TRUE(waitFor("CHAT :> "));
    if (GetParam().stage == Stage::TUNE_1_FOREGROUND) {
      process.sendConsole("x\r");
      ASSERT_TRUE(waitFor("\x1b[f#8 p8 a8."));
    }
  }
  // The line's settings while the call is on: the door put it in raw mode.
  termios during{};
  ASSERT_TRUE(fault::slaveSettings(process.consoleFd(), during));
  EXPECT_EQ(during.c_lflag & ICANON, 0u);

  int never[2];
  ASSERT_EQ(pipe2(never, O_NONBLOCK | O_CLOEXEC), 0);
  auto faultAt = Clock::now();
  dup2(never[0], process.consoleFd());
  close(never[0]);
  EXPECT_EQ(process.waitExit(5s), 0) << process.standardError();
  EXPECT_LT(Clock::now() - faultAt, 1s);
  close(never[1]);
  expectOldOrRewritten(dir.read("DOOR.SYS"), fault::doorSys());
  EXPECT_EQ(lineOf(dir.read("DOOR.SYS"), 8), "-1 ") << "written back, not left as it was";
}

INSTANTIATE_TEST_SUITE_P(Stages, PtyLineFault,
                         ::testing::Values(StageCase{"FirstPressAnyKey", Stage::FIRST_KEY, "2"},
                                           StageCase{"ChatReason", Stage::CHAT_REASON, "2"},
                                           StageCase{"Tune1Foreground", Stage::TUNE_1_FOREGROUND, "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
