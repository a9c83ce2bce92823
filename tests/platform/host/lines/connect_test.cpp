/*
 * Puts a dialling line behind the emulated UART and checks it against real loopback sockets: the
 * door's side through the serial calls, the board's side through the accepted descriptor. A Board
 * supplies the port, start() installs the line on a fresh machine, and opening COM1 raises DTR,
 * which sets off the dial. The line is polled while the machine idles, so the tests idle in
 * bounded loops until the awaited state comes. What the line reports gathers in said, which stays
 * empty on a good connection and holds one message after a failed one.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "platform/host/lines/connect.h"
#include "tests/platform/host/lines/fixture.h"

namespace {

using namespace std::chrono_literals;
using linetest::carrierBit;
using linetest::drain;
using linetest::idleSome;

// A board's temporary port on loopback, as the door is told to dial it.
class Board {
 public:
  // The zeroed sin_port makes the system pick a free port, and getsockname() reads back which one.
  // The listener doesn't block, so accepted() gives -1 at once when nobody has dialled.
  explicit Board(int backlog = 4) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, backlog);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Board() {
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }
  // The door's connection, if one is waiting.
  int accepted() { return accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); }
  void stop() {
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class DoorDials : public ::testing::Test {
 protected:
  // ConnectLine::open() makes the line without dialling. If it returns null, ASSERT_TRUE leaves
  // start() only, with the reason in the failure message.
  void start(int port, std::chrono::milliseconds timeout = host::ConnectLine::CONNECT_TIMEOUT) {
    test::freshMachine();
    std::string reason;
    auto line = host::ConnectLine::open("127.0.0.1", std::to_string(port), false, reason,
                                        [this](const std::string& s) { said.push_back(s); }, timeout);
    ASSERT_TRUE(line) << reason;
    linetest::installLine(std::move(line));
  }
  // Idles until the board has the door's connection.
  int boardAnswers(Board& board) {
    // Up to 200 rounds with a real pause of 5 ms each, so about a second at least before giving up
    // with -1. The descriptor returned is the test's to close.
    for (int i = 0; i < 200; ++i) {
      idleSome(1);
      int fd = board.accepted();
      if (fd >= 0) return fd;
      poll(nullptr, 0, 5);
    }
    return -1;
  }
  std::vector<std::string> said;
};

TEST_F(DoorDials, ConnectsWhenThePortOpensAndCarriesBothWays) {
  Board board;
  start(board.port());
  idleSome();
  // The kernel completes a loopback handshake without waiting for accept(), so an empty queue here
  // shows that no dial was made.
  EXPECT_LT(board.accepted(), 0) << "nothing dialled before DTR";
  linetest::openFast();
  int caller = boardAnswers(board);
  ASSERT_GE(caller, 0);
  idleSome();
  EXPECT_EQ(carrierBit(), 1);
  (void)writeString(1, "hello");
  idleSome();
  EXPECT_EQ(drain(caller), "hello");
  ASSERT_EQ(write(caller, "yo", 2), 2);
  std::string got;
  // The bytes reach the door at the line's speed, so one idle may bring only part of them.
  for (int i = 0; i < 200 && got.size() < 2; ++i) {
    idleSome(1);
    got += linetest::readAll();
  }
  EXPECT_EQ(got, "yo");
  EXPECT_TRUE(said.empty());

  // The board ends the call: carrier drops.
  close(caller);
  for (int i = 0; i < 100 && carrierBit() == 1; ++i) idleSome(1);
  EXPECT_EQ(carrierBit(), 0);
}

TEST_F(DoorDials, ClosingThePortHangsUpAndOpeningItDialsAgain) {
  Board board;
  start(board.port());
  linetest::openFast();
  int first = boardAnswers(board);
  ASSERT_GE(first, 0);
  (void)writeString(1, "bye");
  (void)closePort(1);  // MCR as found: DTR off
  // The line learns of the fallen DTR when it is polled. The "bye" written just before must still
  // go out ahead of the hang-up.
  idleSome();
  std::string got;
  char buf[16];
  pollfd p{first, POLLIN, 0};
  // n starts at 1 only to enter the loop. A read of 3 bytes gives "bye" and goes round again; a
  // read of 0 is the end of the connection. The descriptor doesn't block, so poll() does the
  // waiting, for at most a second each time.
  for (ssize_t n = 1; n > 0 && ::poll(&p, 1, 1000) > 0;) {
    n = read(first, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "bye") << "the last output, then the end of the connection";
  close(first);
  linetest::openFast();
  // The same line object dials again, as start() isn't called a second time.
  int second = boardAnswers(board);
  EXPECT_GE(second, 0);
  idleSome();
  EXPECT_EQ(carrierBit(), 1);
  close(second);
}

TEST_F(DoorDials, ARefusedConnectionIsNoCarrier) {
  int port;
  {
    // The inner scope closes the listener before the dial, which leaves a port number that was
    // just valid but has nobody listening, so the system refuses the connection.
    Board gone;
    port = gone.port();
  }
  start(port);
  linetest::openFast();
  // Carrier reads 1 while the dial is still under way, so the test waits for it to fall.
  for (int i = 0; i < 100 && carrierBit() == 1; ++i) idleSome(1);
  EXPECT_EQ(carrierBit(), 0);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("127.0.0.1:" + std::to_string(port)), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("refused"), std::string::npos) << said[0];
  // Output goes nowhere and never holds the door.
  (void)writeString(1, "lost");
  idleSome();
  EXPECT_EQ(linetest::pendingCount(), 0);
}

TEST_F(DoorDials, AConnectionThatNeverComesUpEndsAfterTheTimeout) {
  // A board whose queue is full: the handshake is never answered.
  Board busy(0);
  // With a backlog of 0, Linux still queues one finished connection. The filler takes that place
  // and is never accepted, so the door's own handshake goes unanswered. The 50 ms pause lets the
  // filler settle in first.
  int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(busy.port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
  poll(nullptr, 0, 50);
  start(busy.port(), 300ms);
  linetest::openFast();
  (void)writeString(1, "welcome");
  idleSome();
  EXPECT_EQ(carrierBit(), 1) << "connecting: the door's output waits";
  EXPECT_GT(linetest::pendingCount(), 0);
  // The line's limit is 300 ms. The 10 s here only keep a failing test from hanging, and the real
  // pauses in the loop let the steady clock advance without spinning.
  auto end = std::chrono::steady_clock::now() + 10s;
  while (carrierBit() == 1 && std::chrono::steady_clock::now() < end) {
    idleSome(1);
    poll(nullptr, 0, 10);
  }
  EXPECT_EQ(carrierBit(), 0);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("no answer"), std::string::npos) << said[0];
  close(filler);
}

// The failure comes from open() itself, as a null line and a reason, so neither a machine nor a
// port is needed.
TEST(ConnectSetting, AnAddressThatCannotBeResolvedSaysWhy) {
  std::string reason;
  EXPECT_EQ(host::ConnectLine::open("127.0.0.1", "notaport", false, reason), nullptr);
  EXPECT_NE(reason.find("cannot resolve"), std::string::npos) << reason;
}

}  // namespace
