// The board's SIGHUP and SIGTERM on every kind of line the door runs on, and
// on local calls: the first is a lost carrier that ends the call through the
// closing, with the drop file written back and exit code 0; a second one
// makes the door skip whatever it still waits for, and it still writes the
// drop file back and gives the terminal back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/e2e/fault_helpers.h"
#include "tests/support/door_process.h"
#include "tests/support/vterm_screen.h"

namespace {

using namespace std::chrono_literals;
using test::freeLoopbackPort;
using Clock = std::chrono::steady_clock;

enum class Kind {
  FD,               // a socket the board handed over
  STDIO,            // the caller on standard input and output
  TTY,              // a serial port (a pseudo-terminal stands in)
  LISTEN_WAITING,   // a listening line no caller has called yet
  LISTEN_ANSWERED,  // the same line with a caller on it
  DOOR_SYS_COM0,    // local calls: DOOR.SYS naming COM0
  PCBOARD_LOCAL,    // PCBOARD.SYS with the speed "LOCAL"
  PCBOARD_PORT_0,   // PCBOARD.SYS with port 0
  LOCAL_KEYWORD,    // the LOCAL keyword: no board, no drop file
};

struct LineCase {
  const char* name;
  Kind kind;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

bool isLocal(Kind k) {
  return k == Kind::DOOR_SYS_COM0 || k == Kind::PCBOARD_LOCAL || k == Kind::PCBOARD_PORT_0 ||
         k == Kind::LOCAL_KEYWORD;
}

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// A call on one kind of line, driven to the door's first key wait.
class CallOn {
 public:
  explicit CallOn(Kind kind, const std::string& tune = "2") : kind_(kind) {
    std::string dropName = "DOOR.SYS";
    std::string drop = fault::doorSys();
    if (kind == Kind::DOOR_SYS_COM0) drop.replace(0, 5, "COM0:");
    if (kind == Kind::PCBOARD_LOCAL || kind == Kind::PCBOARD_PORT_0) {
      dropName = "PCBOARD.SYS";
      drop = fault::pcboardSys();
      if (kind == Kind::PCBOARD_LOCAL) drop.replace(18, 5, "LOCAL");
      else drop[125] = '0';
    }
    if (kind != Kind::LOCAL_KEYWORD) dir.write(dropName, drop);
    oldDrop = drop;
    dropPath = dir.file(dropName);
    dir.write("door.cfg", fault::configFor(dropPath, tune));

    test::DoorOptions options;
    options.args = {dir.file("door.cfg")};
    // The page command stays on long after the call; it must not outlive it.
    dir.write("notify", "#!/bin/sh\nsleep 30 &\nsleep 30\n");
    chmod(dir.file("notify").c_str(), 0755);
    options.env["BECKONARY_PAGE_COMMAND"] = dir.file("notify");
    // The sysop's console on a terminal of its own, whose settings the door
    // must give back; a caller on standard I/O leaves no room for it.
    if (kind != Kind::STDIO) {
      options.consolePty = true;
      options.env["BECKONARY_CONSOLE"] = "terminal";
    }
    switch (kind) {
      case Kind::FD:
        break;
      case Kind::STDIO:
        options.callerSocket = false;
        options.callerOnStdio = test::DoorOptions::Stdio::SOCKETPAIR;
        options.env["BECKONARY_COM1"] = "stdio";
        break;
      case Kind::TTY: {
        EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        termios raw{};
        tcgetattr(slave_, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        options.callerSocket = false;
        options.env["BECKONARY_COM1"] = std::string("tty:") + ttyname(slave_);
        break;
      }
      case Kind::LISTEN_WAITING:
      case Kind::LISTEN_ANSWERED:
        port_ = freeLoopbackPort();
        options.callerSocket = false;
        options.env["BECKONARY_COM1"] = "listen:127.0.0.1:" + std::to_string(port_);
        break;
      case Kind::LOCAL_KEYWORD:
        options.args.push_back("LOCAL");
        [[fallthrough]];
      case Kind::DOOR_SYS_COM0:
      case Kind::PCBOARD_LOCAL:
      case Kind::PCBOARD_PORT_0:
        options.callerSocket = false;
        options.env["BECKONARY_COM1"] = "none";
        break;
    }
    process = std::make_unique<test::DoorProcess>(options);
  }

  ~CallOn() {
    for (int fd : {master_, slave_, socket_})
      if (fd >= 0) close(fd);
  }

  // Everything the caller's side got so far.
  const std::string& callerGot() {
    if (kind_ == Kind::FD || kind_ == Kind::STDIO) return process->callerReceived();
    readFarEnd(0ms);
    return farEnd_;
  }

  // The local screen's rows as a sysop sees them.
  std::string screenText() {
    screen.feed(process->readConsole(0ms));
    std::string all;
    for (int row = 0; row < screen.rows(); ++row) all += screen.rowUtf8(row) + "\n";
    return all;
  }

  // Waits for a text on the caller's side, or on the local screen for a
  // local call.
  bool waitFor(const std::string& text, std::chrono::milliseconds guard = 10s) {
    auto end = Clock::now() + guard;
    for (;;) {
      if (isLocal(kind_)) {
        screen.feed(process->readConsole(50ms));
        if (screenText().find(text) != std::string::npos) return true;
      } else if (kind_ == Kind::FD || kind_ == Kind::STDIO) {
        if (process->waitForCaller(text, 50ms) != std::string::npos) return true;
      } else {
        readFarEnd(50ms);
        if (farEnd_.find(text) != std::string::npos) return true;
      }
      if (Clock::now() > end) return false;
    }
  }

  // The door waits for the caller's (or the sysop's) first key; for a
  // listening line without a caller, it waits for the caller.
  bool reachTheFirstWait() {
    if (kind_ == Kind::LISTEN_WAITING || kind_ == Kind::LISTEN_ANSWERED) {
      if (!process->waitForStandardError("Waiting for a caller on", 10s)) return false;
      if (kind_ == Kind::LISTEN_WAITING) return true;
      socket_ = connectTo(port_);
      if (socket_ < 0) return false;
    }
    if (kind_ == Kind::LOCAL_KEYWORD) {
      if (!waitFor("Please enter your full complete name?")) return false;
      process->sendConsole("john smith\r");
      if (!waitFor("Do you want ANSI graphics (Y/N)?")) return false;
      process->sendConsole("y\r");
    }
    return waitFor("continue:");
  }

  // The drop file as the board finds it after the call: rewritten, whole,
  // with the door's page bell on.
  void expectDropFileWrittenBack() {
    if (kind_ == Kind::LOCAL_KEYWORD) return;  // no board, no drop file
    const std::string written = dir.read(dropPath.substr(dir.path.size() + 1));
    if (kind_ == Kind::PCBOARD_LOCAL || kind_ == Kind::PCBOARD_PORT_0) {
      ASSERT_EQ(written.size(), 128u);
      EXPECT_EQ(written.substr(4, 2), "-1") << "the page bell as the door left it";
      return;
    }
    EXPECT_TRUE(fault::wholeTextDropFile(written, 31)) << written;
    EXPECT_NE(written, oldDrop) << "not written back";
  }

  test::TempDir dir;
  std::string dropPath, oldDrop;
  std::unique_ptr<test::DoorProcess> process;
  test::VtermScreen screen{25, 80};

 private:
  void readFarEnd(std::chrono::milliseconds wait) {
    int fd = kind_ == Kind::TTY ? master_ : socket_;
    if (fd < 0) {
      std::this_thread::sleep_for(wait);
      return;
    }
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, static_cast<int>(wait.count()));
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) farEnd_.append(buffer, static_cast<size_t>(n));
  }

  Kind kind_;
  int master_ = -1, slave_ = -1;
  int port_ = 0, socket_ = -1;
  std::string farEnd_;
};

const LineCase LINES[] = {
    {"Fd", Kind::FD},
    {"Stdio", Kind::STDIO},
    {"Tty", Kind::TTY},
    {"ListenBeforeTheCaller", Kind::LISTEN_WAITING},
    {"ListenWithACaller", Kind::LISTEN_ANSWERED},
    {"DoorSysCom0", Kind::DOOR_SYS_COM0},
    {"PcboardLocalSpeed", Kind::PCBOARD_LOCAL},
    {"PcboardPort0", Kind::PCBOARD_PORT_0},
    {"LocalKeyword", Kind::LOCAL_KEYWORD},
};

class FirstSignal : public ::testing::TestWithParam<std::tuple<LineCase, int>> {};

TEST_P(FirstSignal, IsACarrierLossThatEndsTheCallWithTheDropFileWritten) {
  const auto& [line, sig] = GetParam();
  CallOn call(line.kind);
  ASSERT_TRUE(call.reachTheFirstWait()) << call.process->standardError() << call.screenText();
  kill(call.process->pid(), sig);
  // A listening line without a caller has shown nothing yet: the closing
  // plays its animation, three seconds of pauses.
  EXPECT_EQ(call.process->waitExit(10s), 0) << call.process->standardError();
  call.expectDropFileWrittenBack();
  EXPECT_EQ(fault::processesLeftBehind(call.process->pid()), std::vector<pid_t>{})
      << "the page command outlived the door";
  if (isLocal(line.kind)) {
    const std::string screen = call.screenText();
    EXPECT_NE(screen.find("Carrier Dropped..."), std::string::npos) << screen;
    EXPECT_NE(screen.find("Returning to Harbour BBS"), std::string::npos) << screen;
  } else {
    // The sign-off of a lost carrier is for the local screen only.
    EXPECT_EQ(call.callerGot().find("Returning to Harbour BBS"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, FirstSignal, ::testing::Combine(::testing::ValuesIn(LINES), ::testing::Values(SIGHUP, SIGTERM)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == SIGHUP ? "_Sighup" : "_Sigterm");
                         });

// The board sends a second signal while the door is in the pauses of the
// closing animation (a listening line whose caller never came, so the
// sign-off lines were never set): the door skips the rest of them and still
// writes the drop file back and gives the sysop's terminal back. (The
// second signal during a tune is in fault_call_test.cpp.)
TEST(SecondSignalInTheClosing, SkipsItsPausesButWritesTheDropFileBack) {
  CallOn call(Kind::LISTEN_WAITING);
  ASSERT_TRUE(call.reachTheFirstWait()) << call.process->standardError();
  const termios fresh = fault::freshPtySettings();
  kill(call.process->pid(), SIGHUP);
  std::this_thread::sleep_for(300ms);  // into the closing's pauses
  auto secondAt = Clock::now();
  kill(call.process->pid(), SIGTERM);
  EXPECT_EQ(call.process->waitExit(5s), 0) << call.process->standardError();
  EXPECT_LT(Clock::now() - secondAt, 1s) << "the remaining pauses were kept";
  call.expectDropFileWrittenBack();
  EXPECT_EQ(fault::processesLeftBehind(call.process->pid()), std::vector<pid_t>{})
      << "the page command outlived the door";
  termios after{};
  ASSERT_TRUE(fault::slaveSettings(call.process->consoleFd(), after));
  EXPECT_TRUE(fault::sameSettings(after, fresh)) << "the console's terminal was not given back as it was";
  const std::string screen = call.screenText();
  EXPECT_EQ(screen.find("Click!"), std::string::npos) << screen;
}

}  // namespace
