// A caller with a real telnet client, through the door's own listening line
// with telnet negotiation.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;
using test::freeLoopbackPort;

// The telnet client on a pseudo-terminal, as a person would run it.
class TelnetClient {
 public:
  // forkpty gives the child a new session with the slave as its controlling terminal and standard
  // streams, so the client finds a terminal there as it would for a person. The parent keeps the
  // master end, through which waitFor() reads and type() writes.
  explicit TelnetClient(int port) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      std::string p = std::to_string(port);
      execlp("telnet", "telnet", "127.0.0.1", p.c_str(), static_cast<char*>(nullptr));
      // Reached only when execlp failed. _exit ends the forked copy of the test process at once,
      // where exit would run the parent's exit handlers and flush its buffers a second time.
      _exit(127);
    }
  }
  // A failed forkpty leaves pid_ at -1, and kill(-1, SIGKILL) would signal every process the user
  // may signal, hence the test for a positive pid. waitpid then reaps the client so that no zombie
  // stays behind.
  ~TelnetClient() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }
  void type(std::string_view s) { (void)!write(master_, s.data(), s.size()); }
  // Searches everything received so far, so text split over two reads is still found. Text that
  // was matched stays in the buffer: to wait for a second showing of the same words, pass a start
  // position after the first.
  bool waitFor(const std::string& text, std::chrono::milliseconds guard, size_t from = 0) {
    auto end = std::chrono::steady_clock::now() + guard;
    while (screen_.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd p{master_, POLLIN, 0};
      // The short wait of 50 ms lets the loop come back and look at the deadline while the client
      // is silent.
      if (::poll(&p, 1, 50) > 0) {
        char b[4096];
        ssize_t n = read(master_, b, sizeof(b));
        // Once the client has gone, the master reports an error or the end instead of data, so the
        // wait stops here rather than running on to the guard.
        if (n <= 0) return screen_.find(text, from) != std::string::npos;
        screen_.append(b, static_cast<size_t>(n));
      }
    }
    return true;
  }
  const std::string& received() const { return screen_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string screen_;
};

TEST(TelnetCaller, CallsTheDoorThroughTheListeningLine) {
  if (system("command -v telnet >/dev/null 2>&1") != 0) GTEST_SKIP() << "no telnet client installed";
  test::TempDir dir;
  const char* lines[] = {"COM1:", "38400", "8", "1", "N", "Y", "Y", "Y", "Y", "TELNET CALLER", "Leeds",
                         "", "", "", "10", "5", "12-21-26", "3600", "60", "GR", "23", "Y", "", "", "",
                         "1", "", "0", "0", "0", "2048"};
  std::string drop;
  for (const char* l : lines) drop += std::string(l) + "\r\n";
  dir.write("DOOR.SYS", drop);
  dir.write("door.cfg", dir.file("DOOR.SYS") + "\r\nHarbour BBS\r\nMorgan\r\nAshdown\r\n2\r\n");
  // The number is chosen before the door starts because both sides need it: the door in its
  // environment, the client on its command line.
  int port = freeLoopbackPort();
  test::DoorOptions options;
  options.args = {dir.file("door.cfg")};
  options.callerSocket = false;
  options.env = {{"BECKONARY_COM1", "listen:127.0.0.1:" + std::to_string(port) + ",telnet"}};
  test::DoorProcess door(options);
  // The door says where it waits once it has opened the port.
  for (int i = 0; i < 100 && door.standardError().find("127.0.0.1") == std::string::npos; ++i)
    door.readConsole(20ms);

  // The client must not dial before the port is open, or the connection is refused. The loop above
  // stops after 100 rounds even if the address never showed, and the failure then appears in the
  // first wait below.
  TelnetClient caller(port);
  ASSERT_TRUE(caller.waitFor("Quenlowe Presents", 5s)) << caller.received();
  ASSERT_TRUE(caller.waitFor("continue:", 5s));
  caller.type(" ");
  ASSERT_TRUE(caller.waitFor("CHAT :> ", 5s));
  caller.type("ping");
  // Character at a time: the door echoes each key, the client does not.
  ASSERT_TRUE(caller.waitFor("ping", 5s, caller.received().find("CHAT :> ")));
  caller.type("\r");
  ASSERT_TRUE(caller.waitFor("after music stops!!", 5s));
  // "continue:" already stood in the first prompt, so a search from the start would succeed at
  // once. Starting at the latest "after music stops!!" makes the wait below see the second prompt.
  size_t last = caller.received().rfind("after music stops!!");
  ASSERT_TRUE(caller.waitFor("continue:", 5s, last));
  caller.type("x");
  ASSERT_TRUE(caller.waitFor("Returning to Harbour BBS", 5s)) << caller.received().substr(last);
  EXPECT_EQ(door.waitExit(5s), 0);
  EXPECT_NE(dir.read("DOOR.SYS").find("TELNET CALLER"), std::string::npos);
}

}  // namespace
