// The door's own listening line with a caller on a real TCP connection: a
// caller who typed ahead and then hung up, and the door waiting for its
// caller.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A DOOR.SYS for a 2400 bps caller: what they type reaches the door at 240
// characters a second.
std::string doorSys() {
  const char* lines[] = {"COM1:", "2400", "8", "1", "2400", "Y", "Y", "Y", "Y", "JOHN SMITH", "Leeds", "555-1234",
                         "555-9876", "secret", "10", "5", "12-21-26", "3600", "60", "GR", "23", "Y", "", "", "",
                         "1", "0", "0", "0", "0", "2048"};
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\r\n";
  return out;
}

// The caller's end of a TCP connection to the door's port.
class TcpCaller {
 public:
  explicit TcpCaller(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~TcpCaller() { hangUp(); }
  bool connected() const { return fd_ >= 0; }
  void send(const std::string& bytes) {
    for (size_t done = 0; fd_ >= 0 && done < bytes.size();) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  // Reads until the text has come (true) or the guard runs out.
  bool waitFor(const std::string& text, std::chrono::milliseconds guard = 10s) {
    for (auto end = Clock::now() + guard; received_.find(text, at_) == std::string::npos;) {
      if (Clock::now() > end || !readFor(50ms)) return false;
    }
    at_ = received_.find(text, at_) + text.size();
    return true;
  }
  // Reads what comes for a while; false at the end of the connection.
  bool readFor(std::chrono::milliseconds time) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(time.count())) <= 0) return true;
    char buffer[65536];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    received_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  // Reads everything the door has sent so far, then closes: a hang-up with
  // nothing unread, which the door's side sees as an orderly end.
  void hangUp() {
    if (fd_ < 0) return;
    for (auto end = Clock::now() + 300ms; Clock::now() < end && readFor(20ms);) {
    }
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string received_;
  size_t at_ = 0;
};

std::string programPath(const char* name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    std::string path = std::string(dir) + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// The timeouts of the polls strace saw from the door's word that it waits
// for a caller to the accept that answered one (-1 for none), in order.
std::vector<long> waitingPollTimeouts(const std::string& trace) {
  std::vector<long> timeouts;
  std::istringstream lines(trace);
  bool waiting = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("write(2, \"beckonary: Waiting for a caller", 0) == 0) waiting = true;
    if (!waiting) continue;
    if (line.rfind("accept4(", 0) == 0 && line.find("= -1") == std::string::npos) break;
    if (line.rfind("poll(", 0) != 0) continue;
    const size_t close = line.find("], ");
    const size_t comma = close == std::string::npos ? close : line.find(", ", close + 3);
    if (comma == std::string::npos) continue;
    timeouts.push_back(std::stol(line.substr(comma + 2)));
  }
  return timeouts;
}

class ListenLine : public ::testing::Test {
 protected:
  void start(const std::string& options, std::vector<std::string> wrapper = {}) {
    dir.write("DOOR.SYS", doorSys());
    dir.write("door.cfg", dir.file("DOOR.SYS") + "\r\nHarbour BBS\r\nMorgan\r\nAshdown\r\n2\r\n");
    port = test::freeLoopbackPort();
    test::DoorOptions o;
    o.args = {dir.file("door.cfg")};
    o.callerSocket = false;
    o.env = {{"BECKONARY_COM1", "listen:127.0.0.1:" + std::to_string(port) + options}};
    // A sanitized door's leak check cannot run under a tracer.
    if (!wrapper.empty()) o.env["ASAN_OPTIONS"] = "detect_leaks=0";
    o.wrapper = std::move(wrapper);
    process = std::make_unique<test::DoorProcess>(o);
    ASSERT_TRUE(process->waitForStandardError("Waiting for a caller", 10s)) << process->standardError();
  }
  test::TempDir dir;
  int port = 0;
  std::unique_ptr<test::DoorProcess> process;
};

// Until a caller comes the door sleeps: no wait of a fraction of a second
// over and over, only the first few (the timer tick its first byte asked
// for, a screen update).
TEST_F(ListenLine, TheDoorSleepsUntilACallerComes) {
  const std::string strace = programPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  const std::string trace = dir.file("trace");
  start("", {strace, "-e", "trace=poll,accept4,write", "-o", trace});
  std::this_thread::sleep_for(3s);
  TcpCaller caller(port);
  ASSERT_TRUE(caller.connected());
  EXPECT_TRUE(caller.waitFor("Quenlowe Presents...."));
  caller.hangUp();
  EXPECT_EQ(process->waitExit(10s), 0);

  const std::vector<long> timeouts = waitingPollTimeouts(dir.read("trace"));
  ASSERT_GE(timeouts.size(), 2u) << dir.read("trace");
  size_t shortWaits = 0;
  std::string all;
  for (long t : timeouts) {
    if (t >= 0 && t < 1000) ++shortWaits;
    all += std::to_string(t) + " ";
  }
  EXPECT_LE(shortWaits, 3u) << "poll timeouts while waiting, in ms: " << all;
}

class TypedAhead : public ListenLine, public ::testing::WithParamInterface<const char*> {};

// 64 KiB typed at the first prompt take minutes to reach the door at the
// line's speed; the hang-up behind them ends the call at once all the same.
TEST_P(TypedAhead, AndHungUpTheCallEndsWithoutWaitingForTheTypedBytes) {
  start(GetParam());
  TcpCaller caller(port);
  ASSERT_TRUE(caller.connected());
  ASSERT_TRUE(caller.waitFor("continue:"));
  caller.send(std::string(65536, 'x'));
  ASSERT_TRUE(caller.waitFor("CHAT :> "));
  caller.hangUp();
  EXPECT_EQ(process->waitExit(10s), 0) << "still running ten seconds after the hang-up";
  EXPECT_NE(dir.read("DOOR.SYS").find("JOHN SMITH"), std::string::npos) << "the drop file is written back";
}

INSTANTIATE_TEST_SUITE_P(Lines, TypedAhead, ::testing::Values("", ",utf8", ",telnet"),
                         [](const auto& info) {
                           const std::string o = info.param;
                           return o.empty() ? std::string("Plain") : o == ",utf8" ? "Utf8" : "Telnet";
                         });

}  // namespace
