// A board that serves the caller on a temporary local port and hands the door
// that port: the door dials it when it opens the port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;

// Builds a drop file of 31 lines, each ended by CR LF. An empty entry still makes a line, so
// adding or removing one changes the count of 31 that both tests check in the file written back.
std::string doorSys() {
  const char* lines[] = {"COM1:", "38400", "8", "1", "38400", "Y", "N", "N", "N", "JOHN SMITH", "Leeds", "555-1234",
                         "555-9876", "", "50", "12", "12-20-26", "3600", "60", "GR", "24", "N", "", "1",
                         "01-01-27", "7", "Z", "0", "3", "0", "9999"};
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\r\n";
  return out;
}

// The board's side: a listening port on loopback, then the door's connection.
class BoardPort {
 public:
  // The address is zeroed, so the port asked for is 0 and the kernel picks a free one; getsockname
  // then tells which. Because the socket already listens when the constructor returns, the door
  // can connect before accept() is called.
  BoardPort() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 1);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~BoardPort() {
    if (listen_ >= 0) close(listen_);
    if (caller_ >= 0) close(caller_);
  }
  int port() const { return port_; }
  // Polls first, because accept4 on this blocking socket would otherwise wait without limit. False
  // means that no connection came within the guard or that accepting it failed.
  bool accept(std::chrono::milliseconds guard) {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(guard.count())) <= 0) return false;
    caller_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    return caller_ >= 0;
  }
  // MSG_NOSIGNAL keeps a door that has already hung up from killing the test with SIGPIPE. The
  // result is dropped: a lost key shows when the next awaited text does not come.
  void send(const std::string& keys) { (void)!::send(caller_, keys.data(), keys.size(), MSG_NOSIGNAL); }
  // Reads until text arrives after from; the position past it, or npos.
  size_t waitFor(const std::string& text, size_t from = 0, std::chrono::milliseconds guard = 10s) {
    auto end = std::chrono::steady_clock::now() + guard;
    for (;;) {
      // Looks before reading, since an earlier read may have brought this text too. With
      // "continue:" found at 100 the result is 109, so a search from there meets only a later
      // prompt.
      if (size_t at = received_.find(text, from); at != std::string::npos) return at + text.size();
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::string::npos;
      pollfd p{caller_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 50))) > 0) {
        char buf[4096];
        ssize_t n = read(caller_, buf, sizeof buf);
        // A closed connection polls as readable at once, so without leaving here the loop would
        // spin until the deadline.
        if (n <= 0) break;  // the door has hung up
        received_.append(buf, static_cast<size_t>(n));
      }
    }
    size_t at = received_.find(text, from);
    return at == std::string::npos ? at : at + text.size();
  }
  const std::string& received() const { return received_; }

 private:
  int listen_ = -1, caller_ = -1;
  int port_ = 0;
  // Only ever appended to, so positions handed out by waitFor stay valid for the whole call.
  std::string received_;
};

size_t lineCount(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// The socket I/O recipe of docs/boards.md: the port on the command line, the
// console served for attaching.
TEST(ConnectCall, TheDoorDialsTheBoardsPortAndRunsTheWholeCall) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.file("run"));
  dir.write("DOOR.SYS", doorSys());
  dir.write("node1.cfg", dir.file("DOOR.SYS") + "\nThe Quiet Harbour BBS\nMorgan\nAshdown\n2\n");
  // Must exist before the door starts, as its port number goes into the door's arguments.
  BoardPort board;
  test::DoorOptions options;
  options.args = {dir.file("node1.cfg"), "COM1=connect:127.0.0.1:" + std::to_string(board.port())};
  options.env = {{"BECKONARY_CONSOLE", "socket"}, {"XDG_RUNTIME_DIR", dir.file("run")}};
  options.callerSocket = false;
  test::DoorProcess door(options);
  ASSERT_TRUE(board.accept(10s)) << door.standardError();

  // A miss is recorded but does not stop the test. It gives back the old position, because
  // searching from npos would make every later step fail as well.
  auto expect = [&](const std::string& text, size_t from) {
    size_t at = board.waitFor(text, from);
    EXPECT_NE(at, std::string::npos) << "the caller never got: " << text;
    return at == std::string::npos ? from : at;
  };
  size_t at = expect("Quenlowe Presents....", 0);
  EXPECT_EQ(board.received()[0], '\f') << "the door's first byte is not lost while it connects";
  at = expect("continue:", at);
  board.send(" ");
  at = expect(" Please Enter reason for CHAT :> ", at);
  board.send("ping\r");
  at = expect("ping", at);
  at = expect("\x1b[MBL16T155\x0e", at);
  at = expect("continue:", at);
  board.send("x");
  expect("Returning to The Quiet Harbour BBS", at);
  EXPECT_EQ(door.waitExit(10s), 0);
  EXPECT_EQ(door.standardError(), "");
  std::string written = dir.read("DOOR.SYS");
  EXPECT_EQ(lineCount(written), 31u);
  EXPECT_NE(written.find("JOHN SMITH"), std::string::npos);
}

// The call ends with exit code 0 even though no caller was ever reached; the refusal shows only on
// standard error.
TEST(ConnectCall, ARefusedConnectionIsACarrierLossAndTheDropFileIsWrittenBack) {
  test::TempDir dir;
  dir.write("DOOR.SYS", doorSys());
  dir.write("node1.cfg", dir.file("DOOR.SYS") + "\nThe Quiet Harbour BBS\nMorgan\nAshdown\n2\n");
  // Declared outside the block because the number must outlive the listener. The destructor at the
  // block's end closes the socket, and that is what makes the door's connection refused.
  int port;
  {
    BoardPort gone;  // a port nobody listens on any more
    port = gone.port();
  }
  test::DoorOptions options;
  options.args = {dir.file("node1.cfg"), "COM1=connect:127.0.0.1:" + std::to_string(port)};
  options.callerSocket = false;
  test::DoorProcess door(options);
  EXPECT_EQ(door.waitExit(10s), 0);
  EXPECT_NE(door.standardError().find("Cannot connect to 127.0.0.1:" + std::to_string(port)), std::string::npos)
      << door.standardError();
  std::string written = dir.read("DOOR.SYS");
  EXPECT_EQ(lineCount(written), 31u);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\r'), 31) << "written back as CR LF text";
}

}  // namespace
