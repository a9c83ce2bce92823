// The real host's basics: signals (run in child processes, since they change
// the whole process), the signal wake-up of a blocked wait, the command
// processor on the console's terminal, and the host settings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/process/linux_host.h"
#include "platform/host/process/settings.h"
#include "platform/host/process/setup.h"
#include "tests/support/test_machine.h"

namespace {

// A host whose restore is visible on standard error, with the signals set up.
host::LinuxHost& signalledHost() {
  static host::LinuxHost* h = nullptr;  // lives in the death-test child only
  h = new host::LinuxHost;
  h->onRestore([] { (void)!::write(2, "terminal restored\n", 18); });
  host::setupSignals(*h);
  return *h;
}

TEST(FatalSignals, RestoreTheTerminalThenEndTheProcessBySignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    EXPECT_EXIT(
        {
          signalledHost();
          ::raise(sig);
        },
        ::testing::KilledBySignal(sig), "terminal restored");
  }
}

TEST(FatalSignals, RealFaultIsCaughtToo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signalledHost();
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
      },
      ::testing::KilledBySignal(SIGSEGV), "terminal restored");
}

TEST(FatalSignals, RestoreRunsOnceEvenIfTheProcessEndsNormallyAfterwards) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        host::LinuxHost& h = signalledHost();
        h.restoreAll();
        h.restoreAll();
        h.terminate(6);
      },
      ::testing::ExitedWithCode(6), "^terminal restored\n$");
}

// SIGHUP and SIGTERM only set the flag the door reads; the process goes on
// and a blocked wait wakes. Exit codes say which expectation failed.
[[noreturn]] void firstEndRequest(int sig) {
  host::LinuxHost& h = signalledHost();
  if (h.hangupRequested()) std::_Exit(10);
  ::raise(sig);
  if (!h.hangupRequested() || !host::hangupSignalled()) std::_Exit(11);
  if (host::interruptSignalled()) std::_Exit(12);
  pollfd wake{host::signalWakeDescriptor(), POLLIN, 0};
  if (::poll(&wake, 1, 0) != 1) std::_Exit(13);  // a wait would wake
  h.wait({}, 60'000'000);                       // returns at once and empties the pipe
  if (::poll(&wake, 1, 0) != 0) std::_Exit(14);
  std::_Exit(0);
}

TEST(EndRequests, FirstHangupOrTerminateOnlySetsTheFlag) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    EXPECT_EXIT(firstEndRequest(sig), ::testing::ExitedWithCode(0), "");
  }
}

// A hang-up that comes while the machine waits ends the wait; the client
// counts how often it was polled, which would grow on if the wait went on.
[[noreturn]] void hangupDuringIdle() {
  struct Client : pc::IdleClient {
    pc::Machine* m = nullptr;
    int polls = 0;
    bool poll() override {
      if (++polls == 3) ::raise(SIGHUP);
      return false;
    }
    int64_t deadlineMicros() const override { return m->clock().monotonicMicros() + 1'000; }
  };
  host::LinuxHost& h = signalledHost();
  pc::Machine m(h);
  m.outPort(0x21, 0xFF);  // no timer ticks to end the wait
  Client client;
  client.m = &m;
  m.addIdleClient(client);
  m.idle(std::chrono::seconds(60));
  if (!m.hangupRequested()) std::_Exit(1);
  std::_Exit(client.polls == 3 ? 0 : 2);
}

TEST(EndRequests, HangupEndsTheMachinesWait) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(hangupDuringIdle(), ::testing::ExitedWithCode(0), "");
}

// The second hang-up or termination signal asks the door to hurry: the
// process goes on to write its drop file back, and a wait wakes for it.
[[noreturn]] void secondEndRequest(int first, int second) {
  host::LinuxHost& h = signalledHost();
  ::raise(first);
  if (h.hurryRequested()) std::_Exit(10);
  host::drainSignalWake();
  ::raise(second);
  if (!h.hangupRequested() || !h.hurryRequested() || !host::hurrySignalled()) std::_Exit(11);
  pollfd wake{host::signalWakeDescriptor(), POLLIN, 0};
  if (::poll(&wake, 1, 0) != 1) std::_Exit(12);
  ::raise(first);  // a third changes nothing
  std::_Exit(0);
}

TEST(EndRequests, SecondHangupOrTerminateAsksToHurry) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (auto [first, second] : {std::pair{SIGHUP, SIGTERM}, std::pair{SIGHUP, SIGHUP}, std::pair{SIGTERM, SIGTERM}}) {
    SCOPED_TRACE(std::string(strsignal(first)) + ", then " + strsignal(second));
    EXPECT_EXIT(secondEndRequest(first, second), ::testing::ExitedWithCode(0), "");
  }
}

// A door that does not end after it was asked to hurry (stuck in a blocking
// call) is ended a few seconds later by the second signal, with the terminal
// given back.
TEST(EndRequests, ADoorStuckAfterTheSecondIsEndedWithTheTerminalRestored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signalledHost();
        ::raise(SIGHUP);
        ::raise(SIGTERM);
        for (;;) ::pause();
      },
      ::testing::KilledBySignal(SIGTERM), "^terminal restored\n$");
}

TEST(EndRequests, SecondInterruptEndsTheProcessWithTheTerminalRestored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signalledHost();
        ::raise(SIGINT);
        ::raise(SIGINT);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "terminal restored");
}

TEST(EndRequests, InterruptHasItsOwnFlag) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        host::LinuxHost& h = signalledHost();
        ::raise(SIGINT);
        std::_Exit(host::interruptSignalled() && !h.hangupRequested() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BrokenPipe, WriteFailsInsteadOfKilling) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signalledHost();
        int fds[2];
        if (::pipe(fds) != 0) std::_Exit(2);
        ::close(fds[0]);
        ssize_t rc = ::write(fds[1], "x", 1);
        std::_Exit(rc < 0 && errno == EPIPE ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The command processor runs on the console's terminal. A file of commands
// stands in for the sysop at that terminal.
class CommandProcessor : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/shellXXXXXX";
    int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    path = name;
    // A descriptor of the door's (the caller's line, say) must not reach the
    // shell: it answers 9 if it got one.
    ASSERT_EQ(::pipe(doorLine), 0);
    std::string script = "echo $$ > " + path + ".ran\nif [ -e /proc/$$/fd/" + std::to_string(doorLine[1]) +
                         " ]; then exit 9; fi\nexit 3\n";
    ASSERT_EQ(::write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    ::close(fd);
    terminal = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(terminal, 0);
    const char* shell = std::getenv("SHELL");
    savedShell = shell ? shell : "";
    ::setenv("SHELL", "/bin/sh", 1);
  }
  void TearDown() override {
    ::close(terminal);
    ::close(doorLine[0]);
    ::close(doorLine[1]);
    ::unlink(path.c_str());
    ::unlink((path + ".ran").c_str());
    if (savedShell.empty()) ::unsetenv("SHELL"); else ::setenv("SHELL", savedShell.c_str(), 1);
  }
  bool shellRan() const { return ::access((path + ".ran").c_str(), F_OK) == 0; }

  std::string path, savedShell;
  int terminal = -1;
  int doorLine[2] = {-1, -1};
};

TEST_F(CommandProcessor, RunsOnTheConsoleTerminalWithTheConsoleSuspended) {
  host::LinuxHost h;
  test::RecordingConsole* console = nullptr;
  h.setConsoleFactory([&] {
    auto c = std::make_unique<test::RecordingConsole>();
    c->terminal = terminal;
    console = c.get();
    return c;
  });
  EXPECT_EQ(h.runCommandProcessor(), 3);
  EXPECT_TRUE(shellRan());
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->suspends, 1);
  EXPECT_EQ(console->resumes, 1);
  EXPECT_TRUE(::fcntl(terminal, F_GETFL) & O_NONBLOCK) << "the console's own mode comes back";
}

TEST_F(CommandProcessor, NothingRunsWithoutASysopTerminal) {
  struct Case {
    const char* what;
    bool console;
  };
  for (Case c : {Case{"headless", false}, Case{"console without a terminal", true}}) {
    SCOPED_TRACE(c.what);
    host::LinuxHost h;
    h.setConsoleFactory([&]() -> std::unique_ptr<pc::Console> {
      if (!c.console) return nullptr;
      return std::make_unique<test::RecordingConsole>();
    });
    EXPECT_EQ(h.runCommandProcessor(), -1);
    EXPECT_FALSE(shellRan()) << "the only terminal may be the caller's line";
  }
}

TEST(Settings, EnvironmentWithPrefixAndFallback) {
  struct Case {
    const char* set;    // value of BECKONARY_COM3, nullptr: unset
    const char* asked;  // the name passed
    std::string expected;
  };
  const Case cases[] = {
      {"fd:5", "COM3", "fd:5"},
      {"fd:5", "BECKONARY_COM3", "fd:5"},
      {nullptr, "COM3", "none"},
      {"", "COM3", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    if (c.set) ::setenv("BECKONARY_COM3", c.set, 1); else ::unsetenv("BECKONARY_COM3");
    EXPECT_EQ(host::setting(c.asked, "none"), c.expected);
  }
  ::unsetenv("BECKONARY_COM3");
  ::setenv("COM3", "wrong", 1);
  EXPECT_EQ(host::setting("COM3", "none"), "none") << "only the prefixed variable counts";
  ::unsetenv("COM3");
}

// The clock converts each second once and keeps it: every moment must still
// read as the C library's own conversion of it, whatever came before it.
TEST(SystemClock, EachMomentReadsAsItsOwnLocalTime) {
  const char* oldZone = std::getenv("TZ");
  const std::string kept = oldZone ? oldZone : "";
  ::setenv("TZ", "GMT0BST,M3.5.0/1,M10.5.0", 1);
  ::tzset();
  constexpr time_t SUMMER_TIME_STARTS = 1'774'746'000;  // 2026-03-29 01:00 UTC
  const timespec moments[] = {
      {SUMMER_TIME_STARTS - 1, 990'000'000},   // 00:59:59.99 GMT
      {SUMMER_TIME_STARTS - 1, 0},             // the same second again
      {SUMMER_TIME_STARTS, 0},                 // 02:00:00 BST: the hour jumps
      {SUMMER_TIME_STARTS - 86'400, 500'000'000},  // the clock set back a day
      {SUMMER_TIME_STARTS + 59, 0},
      {SUMMER_TIME_STARTS + 60, 120'000'000},  // the next minute
  };
  host::SystemClock clock;
  for (const timespec& at : moments) {
    SCOPED_TRACE(at.tv_sec);
    tm expected{};
    ::localtime_r(&at.tv_sec, &expected);
    const pc::LocalTime t = clock.localTimeAt(at);
    EXPECT_EQ(t.year, expected.tm_year + 1900);
    EXPECT_EQ(t.month, expected.tm_mon + 1);
    EXPECT_EQ(t.day, expected.tm_mday);
    EXPECT_EQ(t.weekday, expected.tm_wday);
    EXPECT_EQ(t.hour, expected.tm_hour);
    EXPECT_EQ(t.minute, expected.tm_min);
    EXPECT_EQ(t.second, expected.tm_sec);
    EXPECT_EQ(t.hundredths, at.tv_nsec / 10'000'000);
  }
  if (oldZone) ::setenv("TZ", kept.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
