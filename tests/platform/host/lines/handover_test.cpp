// A connection the board hands over by descriptor (the handle of a
// DOOR32.SYS): it becomes COM1's line unless the sysop set COM1, driven as a
// tty when it is a terminal and as fd:N when it is a socket, with the options
// of BECKONARY_DOOR32_LINE. (Handles 0 and 1, standard I/O, are the built
// program's tests: here they are the test runner's own.)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>

#include "platform/host/process/linux_host.h"
#include "platform/host/process/setup.h"
#include "tests/platform/host/lines/fixture.h"

namespace {

using linetest::drain;
using linetest::idleSome;

const std::array<const char*, 5> VARIABLES = {"BECKONARY_COM1", "BECKONARY_COM2", "BECKONARY_COM3",
                                              "BECKONARY_COM4", "BECKONARY_DOOR32_LINE"};

class HandedOverLine : public ::testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < VARIABLES.size(); ++i) {
      const char* v = getenv(VARIABLES[i]);
      saved[i] = v ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(VARIABLES[i]);
    }
    test::freshMachine();
    // No caller on standard I/O: COM1's default line is a pair of sockets
    // that must stay untouched when the handle is taken instead.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, caller), 0);
    setenv("BECKONARY_COM2", ("fd:" + std::to_string(caller[0])).c_str(), 1);
  }
  void TearDown() override {
    linuxHost.restoreAll();
    for (int fd : caller) close(fd);
    for (size_t i = 0; i < VARIABLES.size(); ++i) {
      if (saved[i]) setenv(VARIABLES[i], saved[i]->c_str(), 1);
      else unsetenv(VARIABLES[i]);
    }
  }

  // The host's lines as set up, then the handle given for COM1.
  bool adopt(int64_t handle, std::string& reason) { return adopt(linuxHost, handle, reason); }
  static bool adopt(host::LinuxHost& on, int64_t handle, std::string& reason) {
    if (!host::setupLines(on, pc::machine())) {
      reason = "set-up refused";
      return false;
    }
    pc::Result adopted = on.adoptCallerHandle(1, handle);
    reason = adopted.reason();
    return static_cast<bool>(adopted);
  }
  static void sendOnCom1(const std::string& text) {
    linetest::openFast(1);
    ASSERT_EQ(writeString(1, text), SERIAL_OK);
    idleSome();
  }

  host::LinuxHost linuxHost;
  int caller[2] = {-1, -1};  // also COM2's line, so a card exists before the handle comes
  std::optional<std::string> saved[VARIABLES.size()];
};

TEST_F(HandedOverLine, ASocketBecomesCom1sLine) {
  int board[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, board), 0);
  std::string reason;
  ASSERT_TRUE(adopt(board[0], reason)) << reason;
  sendOnCom1("hello");
  EXPECT_EQ(drain(board[1]), "hello");
  ASSERT_EQ(send(board[1], "k", 1, 0), 1);
  idleSome();
  std::string text;
  (void)readString(1, 10, text);
  EXPECT_EQ(text, "k");
  close(board[0]);
  close(board[1]);
}

TEST_F(HandedOverLine, TheOptionsOfTheSettingApply) {
  setenv("BECKONARY_DOOR32_LINE", "telnet", 1);
  int board[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, board), 0);
  std::string reason;
  ASSERT_TRUE(adopt(board[0], reason)) << reason;
  sendOnCom1("\xff");
  std::string got = drain(board[1]);
  EXPECT_EQ(got.rfind("\xff\xfb\x01", 0), 0u) << "telnet's greeting first";
  EXPECT_EQ(got.substr(got.size() - 2), "\xff\xff") << "FFh doubled";
  close(board[0]);
  close(board[1]);
}

// A pseudo-terminal's slave as a board hands it over: driven as a tty (raw,
// the speed the driver programs), and given back as the board left it.
TEST_F(HandedOverLine, ATerminalIsDrivenAsATtyAndGivenBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  fcntl(master, F_SETFL, O_NONBLOCK);
  termios before{};
  tcgetattr(slave, &before);
  const int flagsBefore = fcntl(slave, F_GETFL);
  std::string reason;
  ASSERT_TRUE(adopt(slave, reason)) << reason;
  sendOnCom1("line\n");
  termios during{};
  tcgetattr(slave, &during);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "raw while the door runs";
  EXPECT_EQ(cfgetospeed(&during), B115200) << "the speed the driver programmed";
  // The first byte of a burst goes out on its own and the pseudo-terminal
  // passes each write on in its own time: read until the line is whole.
  std::string got;
  for (int waited = 0; got.size() < 5 && waited < 200; ++waited) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 10) <= 0) continue;
    char buf[64];
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "line\n") << "no output processing";

  linuxHost.restoreAll();
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(fcntl(slave, F_GETFL), flagsBefore) << "the board's descriptor blocks again";
  EXPECT_EQ(fcntl(slave, F_GETFD), 0) << "still open for the board";
  close(master);
  close(slave);
}

// The sysop's own COM1 setting wins: the handle is not used at all.
TEST_F(HandedOverLine, ACom1SettingWins) {
  int mine[2], board[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, mine), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, board), 0);
  setenv("BECKONARY_COM1", ("fd:" + std::to_string(mine[0])).c_str(), 1);
  std::string reason;
  ASSERT_TRUE(adopt(board[0], reason)) << reason;
  sendOnCom1("to mine");
  EXPECT_EQ(drain(mine[1]), "to mine");
  EXPECT_EQ(drain(board[1]), "");
  for (int fd : {mine[0], mine[1], board[0], board[1]}) close(fd);
}

TEST_F(HandedOverLine, AHandleThatIsNoConnectionIsRefusedWithTheReason) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct Case {
    const char* options;
    int64_t handle;
    std::string reason;
  };
  for (const Case& c :
       {Case{"", 999, "descriptor 999 is not open"},
        Case{"", -1, "the drop file names no descriptor for the caller (-1)"},
        Case{"", int64_t{1} << 40, "the drop file names no descriptor for the caller (1099511627776)"},
        Case{"telnet", slave,
             "descriptor " + std::to_string(slave) +
                 " is a terminal, and BECKONARY_DOOR32_LINE's telnet goes only with a socket"}}) {
    SCOPED_TRACE(c.reason);
    test::freshMachine();
    setenv("BECKONARY_DOOR32_LINE", c.options, 1);
    host::LinuxHost other;  // gives this machine's lines back before the next one comes
    std::string reason;
    EXPECT_FALSE(adopt(other, c.handle, reason));
    EXPECT_EQ(reason, c.reason);
  }
  close(master);
  close(slave);
}

TEST_F(HandedOverLine, OptionsThatAreNoLineOptionsStopTheSetUp) {
  for (const char* options : {"fast", "telnet,", "fd:3", "telnet,telnet,x"}) {
    SCOPED_TRACE(options);
    test::freshMachine();
    setenv("BECKONARY_DOOR32_LINE", options, 1);
    host::LinuxHost other;
    EXPECT_FALSE(host::setupLines(other, pc::machine()));
  }
}

}  // namespace
