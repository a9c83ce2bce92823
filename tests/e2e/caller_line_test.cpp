// Only the door speaks on the caller's line. The page command and the start-up
// messages never reach it, however the board wired the line (a pseudo-terminal
// or a socket on standard I/O, a socket named by fd:N, standard error on the
// same line), nothing the door started keeps it open after the door, and what
// the door said before the sysop's shell has gone out when the shell starts.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "tests/e2e/fault_helpers.h"
#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Line { STDIO_PTY, STDIO_SOCKET, FD_SOCKET, TTY_PTY };

bool onPty(Line line) { return line == Line::STDIO_PTY || line == Line::TTY_PTY; }

// The board's side of the caller's line, whichever kind it is.
class Caller {
 public:
  Caller(test::DoorProcess& door, Line line) : door_(door), line_(line) {}

  bool waitFor(const std::string& text, std::chrono::milliseconds timeout = 10s) {
    if (!onPty(line_)) {
      const size_t found = door_.waitForCaller(text, timeout, at_);
      if (found == std::string::npos) return false;
      at_ = found;
      return true;
    }
    for (auto end = Clock::now() + timeout; Clock::now() < end;) {
      size_t found = seen_.find(text, at_);
      if (found != std::string::npos) {
        at_ = found + text.size();
        return true;
      }
      seen_ += door_.readConsole(20ms);
    }
    return false;
  }
  void send(const std::string& bytes) {
    if (onPty(line_)) door_.sendConsole(bytes);
    else door_.sendCaller(bytes);
  }
  // Everything the caller received, including what comes in the next moment.
  std::string received(std::chrono::milliseconds settle = 200ms) {
    if (!onPty(line_)) {
      door_.waitForCaller("\x01never\x01", settle);
      return door_.callerReceived();
    }
    seen_ += door_.readConsole(settle);
    return seen_;
  }

 private:
  test::DoorProcess& door_;
  Line line_;
  std::string seen_;
  size_t at_ = 0;
};

test::DoorOptions optionsFor(Line line, const std::string& config, bool standardErrorOnLine) {
  test::DoorOptions options;
  options.args = {config};
  switch (line) {
    case Line::STDIO_PTY:
      // The board's pseudo-terminal: the door's standard I/O and controlling
      // terminal; the sysop watches elsewhere.
      options.callerSocket = false;
      options.consolePty = true;
      options.standardErrorOnConsole = standardErrorOnLine;
      options.env["BECKONARY_COM1"] = "stdio";
      options.env["BECKONARY_CONSOLE"] = "none";
      break;
    case Line::TTY_PTY:
      // A serial port, here a pseudo-terminal the door opens by its name.
      options.callerSocket = false;
      options.consolePty = true;
      options.standardErrorOnConsole = standardErrorOnLine;
      options.env["BECKONARY_COM1"] = "tty:" + test::CONSOLE_PTY;
      options.env["BECKONARY_CONSOLE"] = "none";
      break;
    case Line::STDIO_SOCKET:
      options.callerOnStdio = test::DoorOptions::Stdio::SOCKETPAIR;
      options.standardErrorOnCaller = standardErrorOnLine;
      break;
    case Line::FD_SOCKET:
      options.standardErrorOnCaller = standardErrorOnLine;
      break;
  }
  return options;
}

// What descriptor `fd` of process `pid` refers to, as readlink shows it.
std::string descriptorTarget(pid_t pid, const std::string& fd) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + fd, ec);
  return ec ? std::string() : target.string();
}

std::map<std::string, std::string> descriptorsOf(pid_t pid) {
  std::map<std::string, std::string> fds;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string fd = entry.path().filename().string();
    fds[fd] = descriptorTarget(pid, fd);
  }
  return fds;
}

bool appears(const test::TempDir& dir, const std::string& name, std::chrono::milliseconds timeout = 10s) {
  for (auto end = Clock::now() + timeout; Clock::now() < end; usleep(20'000))
    if (std::filesystem::exists(dir.file(name))) return true;
  return false;
}

// The file's content once it is there (the programs writing these files move
// them into place whole).
std::string waitForFile(const test::TempDir& dir, const std::string& name) {
  return appears(dir, name) ? dir.read(name) : std::string();
}

// True once the board's end of a socket sees end of file: every holder of the
// door's end has closed it.
bool socketSeesEndOfFile(int fd, std::chrono::milliseconds timeout) {
  for (auto end = Clock::now() + timeout; Clock::now() < end;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0 && errno != EAGAIN && errno != EINTR) return true;
  }
  return false;
}

struct LineCase {
  const char* name;
  Line line;
  // BECKONARY_CONSOLE left unset on the board's pseudo-terminal: the door
  // takes the terminal for the sysop's until it opens the port on it.
  bool consoleUnset = false;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

const LineCase LINES[] = {
    {"StdioPty", Line::STDIO_PTY},
    {"StdioPtyConsoleUnset", Line::STDIO_PTY, true},
    {"StdioSocket", Line::STDIO_SOCKET},
    {"FdSocket", Line::FD_SOCKET},
    {"TtyPty", Line::TTY_PTY},
};

std::string lineName(const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; }

class PageCommandOnLine : public ::testing::TestWithParam<LineCase> {
 protected:
  void SetUp() override {
    dir.write("DOOR.SYS", fault::doorSys());
    dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "2"));
  }
  void TearDown() override {
    for (const char* name : {"escapee", "pid"}) {
      const std::string pid = dir.read(name);
      if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
    }
  }
  test::TempDir dir;
};

// The page command says something on its standard output and error, starts a
// program of its own in a session of its own (which the door cannot end), and
// then stays on as a sleep that holds exactly what it was given.
TEST_P(PageCommandOnLine, GetsNothingOfTheCallersLine) {
  const Line line = GetParam().line;
  dir.write("notify", "#!/bin/sh\n"
                      "echo LEAKED-OUTPUT\n"
                      "echo LEAKED-ERROR >&2\n"
                      "setsid sleep 30 &\n"
                      "echo $! > '" + dir.file("escapee.tmp") + "'; mv '" + dir.file("escapee.tmp") + "' '" +
                      dir.file("escapee") + "'\n"
                      "echo $$ > '" + dir.file("pid.tmp") + "'; mv '" + dir.file("pid.tmp") + "' '" +
                      dir.file("pid") + "'\n"
                      "exec sleep 30\n");
  chmod(dir.file("notify").c_str(), 0755);
  test::DoorOptions options = optionsFor(line, dir.file("door.cfg"), true);
  if (GetParam().consoleUnset) options.env.erase("BECKONARY_CONSOLE");
  options.env["BECKONARY_PAGE_COMMAND"] = dir.file("notify");
  test::DoorProcess door(options);
  Caller caller(door, line);
  ASSERT_TRUE(caller.waitFor("continue:"));
  caller.send(" ");
  ASSERT_TRUE(caller.waitFor("CHAT :> "));
  caller.send("help\r");
  ASSERT_TRUE(caller.waitFor("continue:"));

  const std::string pidText = waitForFile(dir, "pid");
  ASSERT_FALSE(pidText.empty()) << "the page command ran";
  const pid_t pid = std::stoi(pidText);
  // Once it has become the sleep, it holds what the door gave it and no more.
  for (int i = 0; i < 250 && fault::readFile("/proc/" + std::to_string(pid) + "/comm") != "sleep\n"; ++i)
    usleep(20'000);
  // Standard error is the caller's line here too: it is /dev/null as well.
  const std::map<std::string, std::string> expected = {{"0", "/dev/null"}, {"1", "/dev/null"}, {"2", "/dev/null"}};
  // Just after the exec the dynamic loader holds the sleep's libraries open
  // for a moment; a descriptor the door handed on stays, those go.
  std::map<std::string, std::string> held = descriptorsOf(pid);
  for (int i = 0; i < 100 && held != expected; ++i) {
    usleep(20'000);
    held = descriptorsOf(pid);
  }
  EXPECT_EQ(held, expected);

  caller.send("x");
  EXPECT_EQ(door.waitExit(5s), 0);
  EXPECT_EQ(caller.received().find("LEAKED"), std::string::npos) << "the page command wrote to the caller";
  if (!onPty(line)) {
    EXPECT_TRUE(socketSeesEndOfFile(door.callerFd(), 3s)) << "the caller's connection outlived the door";
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, PageCommandOnLine, ::testing::ValuesIn(LINES), lineName);

// A caller's reason and name, and the board's name, reach the page command as
// the characters the sysop's screen shows, without what would steer a terminal
// (a board's name cannot hold any: the start-up refuses a control character in
// the configuration file).
TEST(PageCommandTexts, ArriveInUtf8WithoutControlsOrEscapeSequences) {
  test::TempDir dir;
  std::string doorSys = fault::doorSys();
  doorSys.replace(doorSys.find("JOHN SMITH"), 10, "J\x99RG\x1b[2J SMITH");
  dir.write("DOOR.SYS", doorSys);
  dir.write("door.cfg", dir.file("DOOR.SYS") + "\r\nHarbour BBS \xAF\xAF\r\nMorgan\r\nAshdown\r\n2\r\n");
  dir.write("notify", "#!/bin/sh\nprintf '%s\\n' \"$BECKONARY_CALLER\" \"$BECKONARY_BOARD\" \"$BECKONARY_REASON\" > '" +
                          dir.file("page.tmp") + "'\nmv '" + dir.file("page.tmp") + "' '" + dir.file("page") + "'\n");
  chmod(dir.file("notify").c_str(), 0755);
  test::DoorOptions options = optionsFor(Line::FD_SOCKET, dir.file("door.cfg"), false);
  options.env["BECKONARY_PAGE_COMMAND"] = dir.file("notify");
  test::DoorProcess door(options);
  Caller caller(door, Line::FD_SOCKET);
  ASSERT_TRUE(caller.waitFor("continue:"));
  caller.send(" ");
  ASSERT_TRUE(caller.waitFor("CHAT :> "));
  caller.send("caf\x82 \x1b[31m red\r");
  ASSERT_TRUE(caller.waitFor("continue:"));
  EXPECT_EQ(waitForFile(dir, "page"), "J\u00D6RG SMITH\nHarbour BBS \u00BB\u00BB\ncaf\u00E9  red\n");
  caller.send("x");
  EXPECT_EQ(door.waitExit(5s), 0);
}

// The sysop's shell on F5: the caller has been told to wait before the shell
// starts, and is thanked only once it has ended.
TEST(SysopShell, TheCallerIsToldToWaitBeforeTheShellStarts) {
  test::TempDir dir;
  dir.write("DOOR.SYS", fault::doorSys());
  dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "2"));
  // The shell says it has started and waits until the test lets it go.
  dir.write("shell", "#!/bin/sh\ntouch '" + dir.file("started") + "'\nwhile [ ! -e '" + dir.file("go") +
                         "' ]; do sleep 0.05; done\n");
  chmod(dir.file("shell").c_str(), 0755);
  test::DoorOptions options = optionsFor(Line::FD_SOCKET, dir.file("door.cfg"), false);
  options.consolePty = true;
  options.env["BECKONARY_CONSOLE"] = "terminal";
  options.env["SHELL"] = dir.file("shell");
  test::DoorProcess door(options);
  Caller caller(door, Line::FD_SOCKET);
  ASSERT_TRUE(caller.waitFor("continue:"));
  door.sendConsole("\x1b[15~");  // F5 on the sysop's terminal
  ASSERT_TRUE(appears(dir, "started")) << "the shell never started";
  EXPECT_TRUE(caller.waitFor("Sysop has exited to DOS, please wait...", 2s))
      << "the caller was not told while the shell ran";
  EXPECT_EQ(caller.received().find("Thank you for waiting!"), std::string::npos);
  dir.write("go", "");
  EXPECT_TRUE(caller.waitFor("Thank you for waiting!"));
  // The call goes on where it was.
  caller.send(" ");
  ASSERT_TRUE(caller.waitFor("CHAT :> "));
  caller.send("\r");
  ASSERT_TRUE(caller.waitFor("continue:"));
  caller.send("x");
  EXPECT_EQ(door.waitExit(5s), 0);
}

// A start-up error (here a drop file that is not there) is for the sysop: on
// the local screen, and on standard error unless that is the caller's line.
struct StartUpErrorCase {
  const char* name;
  Line line;
  bool standardErrorOnLine;
};

void PrintTo(const StartUpErrorCase& c, std::ostream* os) { *os << c.name; }

class StartUpError : public ::testing::TestWithParam<StartUpErrorCase> {};

TEST_P(StartUpError, NeverReachesTheCaller) {
  const auto& param = GetParam();
  test::TempDir dir;
  dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "2"));
  test::DoorProcess door(optionsFor(param.line, dir.file("door.cfg"), param.standardErrorOnLine));
  Caller caller(door, param.line);
  EXPECT_EQ(door.waitExit(5s), 1);
  const std::string message =
      "beckonary: Could not find ( " + dir.file("DOOR.SYS") + " ): No such file or directory\n";
  EXPECT_EQ(caller.received(), "") << "the caller saw the start-up";
  if (!param.standardErrorOnLine) {
    EXPECT_NE(door.standardError().find(message), std::string::npos) << door.standardError();
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, StartUpError,
                         ::testing::Values(StartUpErrorCase{"StdioPtyIsStandardError", Line::STDIO_PTY, true},
                                           StartUpErrorCase{"StdioSocketIsStandardError", Line::STDIO_SOCKET, true},
                                           StartUpErrorCase{"FdSocketIsStandardError", Line::FD_SOCKET, true},
                                           StartUpErrorCase{"TtyIsStandardError", Line::TTY_PTY, true},
                                           StartUpErrorCase{"StdioPtyStandardErrorElsewhere", Line::STDIO_PTY, false},
                                           StartUpErrorCase{"StdioSocketStandardErrorElsewhere", Line::STDIO_SOCKET, false},
                                           StartUpErrorCase{"FdSocketStandardErrorElsewhere", Line::FD_SOCKET, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A port setting naming a descriptor the board did not pass: one line on
// standard error and exit 1, the drop file untouched. 3 and 4 are the first
// numbers the door's own descriptors take once it runs; they are never taken
// for the caller's line.
class UnpassedDescriptor : public ::testing::TestWithParam<int> {};

TEST_P(UnpassedDescriptor, EndsTheStartUpWithOneMessage) {
  const int fd = GetParam();
  test::TempDir dir;
  const std::string dropFile = fault::doorSys();
  dir.write("DOOR.SYS", dropFile);
  dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "2"));
  test::DoorOptions options;
  options.args = {dir.file("door.cfg"), "COM1=fd:" + std::to_string(fd)};
  options.callerSocket = false;
  test::DoorProcess door(options);
  EXPECT_EQ(door.waitExit(5s), 1);
  EXPECT_EQ(door.standardError(), "beckonary: COM1: descriptor " + std::to_string(fd) + " is not open\n");
  EXPECT_EQ(dir.read("DOOR.SYS"), dropFile);
}

INSTANTIATE_TEST_SUITE_P(Lines, UnpassedDescriptor, ::testing::Values(3, 4, 9),
                         [](const auto& info) { return "Descriptor" + std::to_string(info.param); });

// A sysop who tries the door in a terminal has standard input, output and
// error all on it; with the console drawn there it is the sysop's terminal, and
// the line is left on it once the door has given it back.
TEST(StartUpErrorOnTheSysopsTerminal, IsLeftThereAfterTheDoorEnds) {
  test::TempDir dir;
  dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "2"));
  test::DoorOptions options;
  options.args = {dir.file("door.cfg")};
  options.callerSocket = false;
  options.consolePty = true;
  options.standardErrorOnConsole = true;
  options.env["BECKONARY_CONSOLE"] = "terminal";
  test::DoorProcess door(options);
  EXPECT_EQ(door.waitExit(5s), 1);
  std::string screen;
  for (auto end = Clock::now() + 1s; Clock::now() < end;) screen += door.readConsole(20ms);
  // Written on the normal screen: before the console took the alternate one,
  // or after it gave it back.
  const std::string message = "beckonary: Could not find ( " + dir.file("DOOR.SYS") + " ): No such file or directory";
  const size_t taken = screen.find("\x1b[?1049h"), givenBack = screen.rfind("\x1b[?1049l");
  const size_t before = screen.find(message), after = screen.rfind(message);
  EXPECT_TRUE(before < taken || (givenBack != std::string::npos && after != std::string::npos && after > givenBack))
      << screen;
}

}  // namespace
