/*
 * Runs a listening line behind the emulated UART and calls it over loopback as a real TCP client
 * would. start() installs the line on a port the system chose, and connectTo() plays the caller. A
 * connection may wait in the listener's queue, but the line answers only after the port is opened
 * and DTR is up, so the tests vary the order of calling and opening. Idling the machine between
 * steps lets the line accept, send and notice a hang-up.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/host/lines/listen.h"
#include "tests/platform/host/lines/fixture.h"

namespace {

using linetest::carrierBit;
using linetest::drain;
using linetest::idleSome;

// Returns as soon as the kernel has finished the handshake, which may be before the line accepts
// the call. The socket blocks, and the test must close it; -1 means the connection failed.
int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class TcpCaller : public ::testing::Test {
 protected:
  void start(bool telnet) {
    test::freshMachine();
    std::string reason;
    auto line = host::ListenLine::open("127.0.0.1", "0", telnet, reason,
                                       [this](const std::string& s) { said.push_back(s); });
    ASSERT_TRUE(line) << reason;
    // Port "0" has the system choose a free one. It must be read here, since the next statement
    // moves the line away.
    port = line->boundPort();
    linetest::installLine(std::move(line));
  }
  void TearDown() override {
    if (caller >= 0) close(caller);
  }
  std::vector<std::string> said;
  int port = 0;
  int caller = -1;
};

TEST_F(TcpCaller, AnswersOneCallerOnceDtrIsRaised) {
  start(false);
  caller = connectTo(port);
  ASSERT_GE(caller, 0);
  idleSome();
  EXPECT_TRUE(said.empty()) << "no DTR, no answer";
  EXPECT_EQ(drain(caller), "");
  linetest::openFast();
  idleSome();
  EXPECT_EQ(carrierBit(), 1);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("127.0.0.1:" + std::to_string(port)), std::string::npos);
  ASSERT_EQ(write(caller, "yo", 2), 2);
  std::string got;
  for (int i = 0; i < 200 && got.size() < 2; ++i) {
    idleSome(1);
    got += linetest::readAll();
  }
  EXPECT_EQ(got, "yo");
  (void)writeString(1, "hello");
  idleSome(1);
  EXPECT_EQ(drain(caller), "hello");
}

TEST_F(TcpCaller, OutputBeforeTheCallerConnectsWaitsForThem) {
  start(false);
  linetest::openFast();
  (void)writeString(1, "welcome");
  idleSome(5);
  EXPECT_EQ(carrierBit(), 1) << "answering: the door goes on waiting for its output";
  EXPECT_GT(linetest::pendingCount(), 0);
  ASSERT_EQ(said.size(), 1u) << "one line while it waits";
  caller = connectTo(port);
  std::string got;
  for (int i = 0; i < 100 && got.size() < 7; ++i) {
    idleSome(1);
    got += drain(caller);
  }
  EXPECT_EQ(got, "welcome");
}

TEST_F(TcpCaller, TelnetCallerGetsTheGreeting) {
  start(true);
  caller = connectTo(port);
  linetest::openFast();
  idleSome();
  // The caller was queued before DTR rose, and the greeting follows only once the line answers.
  EXPECT_EQ(drain(caller), "\xFF\xFB\x01\xFF\xFB\x03");
}

TEST_F(TcpCaller, CallerHangingUpDropsCarrierAndClosingThePortHangsUp) {
  start(false);
  caller = connectTo(port);
  linetest::openFast();
  idleSome();
  ASSERT_EQ(carrierBit(), 1);
  // Closing gives MCR back as found (DTR off): the modem hangs up.
  (void)closePort(1);
  idleSome();
  char c;
  // This socket blocks, so the read returns 0 only when the line has closed its end.
  EXPECT_EQ(read(caller, &c, 1), 0) << "the caller sees the line close";
  close(caller);
  // A second caller is answered once the port raises DTR again.
  caller = connectTo(port);
  linetest::openFast();
  idleSome();
  EXPECT_EQ(carrierBit(), 1);
  close(caller);
  // Tells TearDown() that the descriptor is gone, so it doesn't close the same number twice.
  caller = -1;
  idleSome();
  EXPECT_EQ(carrierBit(), 0);
}

TEST(ListenSetting, UnusableAddressesSayWhy) {
  std::string reason;
  EXPECT_EQ(host::ListenLine::open("127.0.0.1", "notaport", false, reason), nullptr);
  EXPECT_FALSE(reason.empty());
  // first stays alive to the end of the test and holds its port, so the second open() on that
  // number must fail. Clearing reason in between makes sure the text checked comes from the second
  // attempt.
  auto first = host::ListenLine::open("127.0.0.1", "0", false, reason);
  ASSERT_TRUE(first);
  reason.clear();
  EXPECT_EQ(host::ListenLine::open("127.0.0.1", std::to_string(first->boundPort()), false, reason), nullptr);
  EXPECT_NE(reason.find("cannot listen"), std::string::npos) << reason;
}

}  // namespace
