// BECKONARY_CONSOLE and the controlling terminal: each case runs in a child
// process in a session of its own, with or without a pty as its controlling
// terminal, so the tests never take over the terminal they are run from.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/console/terminal.h"
#include "platform/host/process/linux_host.h"
#include "platform/host/process/setup.h"
#include "platform/pc/machine.h"
#include "tests/support/vterm_screen.h"

namespace {

struct Outcome {
  bool setupOk = false;
  bool console = false;
  int errorLines = 0;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "{setupOk " << o.setupOk << ", console " << o.console << ", error lines " << o.errorLines << "}";
}

// Runs body in a child in a new session and returns its result (0-119);
// with a terminal, a fresh pty becomes the child's controlling terminal and
// body gets its slave descriptor.
int inNewSession(bool withTerminal, const std::function<int(int slave)>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int master = -1, slave = -1;
    if (withTerminal) {
      winsize size{};
      size.ws_row = 25;
      size.ws_col = 80;
      if (openpty(&master, &slave, nullptr, nullptr, &size) != 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(120);
    }
    _exit(body(slave));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 120) << "no pty for the child";
  return WEXITSTATUS(status);
}

int encode(const Outcome& o) { return (o.setupOk ? 1 : 0) | (o.console ? 2 : 0) | (std::min(o.errorLines, 15) << 2); }
Outcome decode(int code) { return Outcome{(code & 1) != 0, (code & 2) != 0, code >> 2}; }

// Counts the lines written to standard error while f runs.
int errorLinesOf(const std::function<void()>& f) {
  int memory = memfd_create("stderr", 0);
  int saved = dup(2);
  dup2(memory, 2);
  f();
  dup2(saved, 2);
  close(saved);
  std::string text(4096, '\0');
  ssize_t n = pread(memory, text.data(), text.size(), 0);
  close(memory);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

struct SetupCase {
  const char* name;
  const char* setting;  // nullptr: not set
  bool withTerminal;
  bool callerOnTerminal;
  Outcome expected;
  const char* term = "xterm-256color";  // nullptr: not set
};

TEST(ConsoleSetup, ChoosesTheTerminalOrHeadlessFromTheSettingAndTheTerminal) {
  const std::vector<SetupCase> cases = {
      {"default without a terminal is quietly headless", nullptr, false, false, {true, false, 0}},
      {"asked for a terminal without one: one line", "terminal", false, false, {true, false, 1}},
      {"default with a terminal", nullptr, true, false, {true, true, 0}},
      {"asked for the terminal", "terminal", true, false, {true, true, 0}},
      {"none", "none", true, false, {true, false, 0}},
      {"the caller's line is the terminal", "terminal", true, true, {true, false, 0}},
      {"the caller's line is the terminal, by default", nullptr, true, true, {true, false, 0}},
      {"an unknown setting is refused", "socket-ish", true, false, {false, false, 1}},
      {"an unknown terminal type: one line", nullptr, true, false, {true, false, 1}, "no-such-terminal"},
      {"no terminal type: one line", "terminal", true, false, {true, false, 1}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = decode(inNewSession(c.withTerminal, [&](int slave) {
      if (c.setting)
        setenv("BECKONARY_CONSOLE", c.setting, 1);
      else
        unsetenv("BECKONARY_CONSOLE");
      if (c.term)
        setenv("TERM", c.term, 1);
      else
        unsetenv("TERM");
      Outcome result;
      result.errorLines = errorLinesOf([&] {
        host::LinuxHost linuxHost;
        if (c.callerOnTerminal) linuxHost.noteCallerLine(slave);
        pc::Machine machine(linuxHost);
        result.setupOk = host::setupConsole(linuxHost, machine);
        if (result.setupOk) result.console = linuxHost.console() != nullptr;
      });
      return encode(result);
    }));
    EXPECT_EQ(o, c.expected);
  }
}

TEST(ConsoleSetup, OnlyTheControllingTerminalCountsAsTheCallersLine) {
  // 0: right; otherwise the first check that went wrong.
  int result = inNewSession(true, [](int slave) {
    test::Pty other;
    host::LinuxHost linuxHost;
    linuxHost.noteCallerLine(other.slave());
    if (linuxHost.callerLineIsTerminal()) return 1;  // another pty is not the caller's terminal
    int devNull = open("/dev/null", O_RDWR);
    linuxHost.noteCallerLine(devNull);
    if (linuxHost.callerLineIsTerminal()) return 2;  // nor is a file
    linuxHost.noteCallerLine(slave);
    if (!linuxHost.callerLineIsTerminal()) return 3;
    if (host::LinuxHost().callerLineIsTerminal()) return 4;  // the note belongs to its host
    return 0;
  });
  EXPECT_EQ(result, 0);
}

TEST(ConsoleSetup, TheHostGivesTheTerminalBackAsItFoundIt) {
  // 0: right; otherwise the first check that went wrong.
  int result = inNewSession(true, [](int slave) {
    termios before{};
    tcgetattr(slave, &before);
    {
      host::LinuxHost linuxHost;
      pc::Machine machine(linuxHost);
      unsetenv("BECKONARY_CONSOLE");
      setenv("TERM", "xterm-256color", 1);
      if (!host::setupConsole(linuxHost, machine)) return 1;
      pc::Console* console = linuxHost.console();
      if (!console) return 2;
      console->render(machine.textScreen());
      termios during{};
      tcgetattr(slave, &during);
      // While the console runs, keys come one by one and are not echoed.
      if ((during.c_lflag & (ICANON | ECHO)) != 0) return 3;
    }  // the host ends without anyone restoring the console by hand
    termios after{};
    tcgetattr(slave, &after);
    if (after.c_lflag != before.c_lflag || after.c_iflag != before.c_iflag || after.c_oflag != before.c_oflag)
      return 4;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
