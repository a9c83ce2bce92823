#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/host/lines/setting.h"
#include "platform/host/lines/stream.h"
#include "tests/platform/host/lines/fixture.h"

namespace {

using linetest::carrierBit;
using linetest::drain;
using linetest::idleSome;

// The door on one end of a socket pair, the caller on the other.
class SocketCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    test::freshMachine();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  }
  void TearDown() override {
    if (fds[1] >= 0) close(fds[1]);
  }
  void start(bool telnet = false) {
    host::LineSetting s;
    std::string reason;
    ASSERT_TRUE(host::parseLineSetting("fd:" + std::to_string(fds[0]) + (telnet ? ",telnet" : ""), s));
    auto line = host::openLine(s, nullptr, reason);
    ASSERT_TRUE(line) << reason;
    linetest::installLine(std::move(line));
    linetest::openFast();
  }
  void callerSends(const std::string& s) { ASSERT_EQ(write(fds[1], s.data(), s.size()), ssize_t(s.size())); }
  int fds[2] = {-1, -1};
};

TEST_F(SocketCaller, EveryByteValueBothWays) {
  start();
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  callerSends(all);
  std::string got;
  for (int i = 0; i < 2000 && got.size() < all.size(); ++i) {
    idleSome(1);
    got += linetest::readAll();
  }
  EXPECT_EQ(got, all);
  ASSERT_EQ(writeString(1, all), SERIAL_OK);
  idleSome(1);
  EXPECT_EQ(drain(fds[1]), all);
}

// What the driver sends in one step (one queued text, an echo such as
// "\b \b") leaves in one write as the step ends; what the door sends after it
// before its next pause is gathered for that pause.
TEST_F(SocketCaller, AStepsBytesGoAtOnceWhatFollowsAtTheNextIdle) {
  start();
  pc::machine().idle(std::chrono::milliseconds(0));
  (void)writeString(1, "\b \b");
  EXPECT_EQ(drain(fds[1]), "\b \b") << "the first text since the line was polled is not held back, nor cut";
  (void)writeString(1, "fg");
  (void)writeString(1, "hi");
  EXPECT_EQ(drain(fds[1]), "") << "what follows is gathered, not written per text";
  pc::machine().idle(std::chrono::milliseconds(0));
  EXPECT_EQ(drain(fds[1]), "fghi");
  (void)writeString(1, "de");
  EXPECT_EQ(drain(fds[1]), "de") << "after the next idle, a new burst";
  pc::machine().idle(std::chrono::milliseconds(0));
  (void)writeString(1, "jk");
  EXPECT_EQ(drain(fds[1]), "jk") << "an idle with nothing for the line to do ends a burst too";
}

TEST_F(SocketCaller, TelnetNegotiationAndFFhDoublingBothWays) {
  start(true);
  idleSome();
  EXPECT_EQ(drain(fds[1]), "\xFF\xFB\x01\xFF\xFB\x03") << "WILL ECHO, WILL SGA at connect";
  callerSends("\xFF\xFD\x18h\xFF\xFFi\r\n");
  std::string got;
  for (int i = 0; i < 200 && got.size() < 4; ++i) {
    idleSome(1);
    got += linetest::readAll();
  }
  EXPECT_EQ(got, "h\xFFi\r");
  EXPECT_EQ(drain(fds[1]), "\xFF\xFC\x18");
  (void)writeString(1, "\xFF!");
  idleSome(1);
  EXPECT_EQ(drain(fds[1]), "\xFF\xFF!");
}

TEST_F(SocketCaller, CarrierDropsWhenTheCallerCloses) {
  start();
  EXPECT_EQ(carrierBit(), 1);
  callerSends("bye");
  close(fds[1]);
  fds[1] = -1;
  idleSome(10);
  EXPECT_EQ(carrierBit(), 0);
  EXPECT_EQ(linetest::readAll(), "bye") << "what came before the hang-up is kept";
}

// The bytes typed ahead reach the door at the line's speed, far slower than
// they came; the hang-up behind them is seen without waiting for the last.
TEST_F(SocketCaller, ACallerWhoTypedAheadAndHungUpLosesCarrierBeforeTheLastByteIsRead) {
  start();
  const std::string typed(65536, 'x');
  callerSends(typed);
  close(fds[1]);
  fds[1] = -1;
  const int64_t start = pc::machine().clock().monotonicMicros();
  size_t read = 0;
  while (carrierBit() == 1 && pc::machine().clock().monotonicMicros() - start < 1'000'000) {
    pc::machine().idle(std::chrono::milliseconds(10));
    read += linetest::readAll().size();
  }
  EXPECT_EQ(carrierBit(), 0) << "still up after a second, with " << read << " bytes read";
  EXPECT_LT(read, typed.size());
}

// A caller who hangs up while nothing is being sent is seen by the first
// byte sent afterwards, before any wait polls the line: the byte goes
// nowhere and the carrier is gone at the door's next check.
class HangUpBeforeOutput : public SocketCaller, public ::testing::WithParamInterface<bool> {};

TEST_P(HangUpBeforeOutput, TheFirstByteSentFindsTheCarrierGone) {
  const bool closed = GetParam();
  start();
  idleSome();
  callerSends("k");
  if (closed) {
    close(fds[1]);
    fds[1] = -1;
  } else {
    shutdown(fds[1], SHUT_WR);  // the caller still reads
  }
  EXPECT_EQ(carrierBit(), 1) << "nothing has asked the line yet";
  (void)writeString(1, "Q");
  EXPECT_EQ(carrierBit(), 0);
  if (!closed) {
    idleSome();
    EXPECT_EQ(drain(fds[1]), "") << "nothing reached the caller";
  }
}

INSTANTIATE_TEST_SUITE_P(Caller, HangUpBeforeOutput, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Closes" : "ShutsItsSendingSide"); });

// The answer to a key read since the last wait goes out without a look at
// the line; a hang-up right behind the key is seen at the next wait, and
// nothing after the answer goes into the dead line.
TEST_F(SocketCaller, TheAnswerToAKeyGoesAndAHangUpBehindItIsSeenAtTheNextWait) {
  start();
  idleSome();
  callerSends("k");
  shutdown(fds[1], SHUT_WR);  // the caller still reads
  // The wait that hears the key, then no more, as the door's echo follows
  // its key: the machine only passes the line's character time.
  pc::machine().idle(std::chrono::milliseconds(100));
  std::string key;
  for (int i = 0; i < 100'000 && key.empty(); ++i) {
    pc::machine().idle(std::chrono::milliseconds(0));
    key = linetest::readAll();
  }
  ASSERT_EQ(key, "k");
  (void)writeString(1, "k");
  EXPECT_EQ(drain(fds[1]), "k") << "the echo is not held back";
  idleSome();
  EXPECT_EQ(carrierBit(), 0);
  (void)writeString(1, "after");
  idleSome();
  EXPECT_EQ(drain(fds[1]), "");
}

TEST_F(SocketCaller, CallerThatStopsReadingNeverBlocksTheDoor) {
  start();
  int16_t rc = SERIAL_OK;
  size_t queued = 0;
  std::string chunk(8192, 'x');
  for (int i = 0; i < 200; ++i) {
    rc = writeString(1, chunk);
    if (rc == SERIAL_OK) queued += chunk.size();
    idleSome(1);
  }
  EXPECT_EQ(rc, ERR_NO_ROOM) << "the socket filled, the ring filled, the door carried on";
  EXPECT_EQ(carrierBit(), 1);
  // The caller reads again: everything queued arrives.
  std::string got;
  for (int i = 0; i < 2000 && got.size() < queued; ++i) {
    got += drain(fds[1]);
    idleSome(1);
  }
  EXPECT_EQ(got.size(), queued);
}

TEST_F(SocketCaller, CallerVanishingMidWriteDropsCarrierWithoutSigpipe) {
  struct sigaction old {};
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);  // a SIGPIPE would kill the test
  start();
  (void)writeString(1, std::string(8000, 'y'));
  idleSome(1);
  drain(fds[1]);
  close(fds[1]);
  fds[1] = -1;
  for (int i = 0; i < 20; ++i) {
    (void)writeString(1, std::string(4000, 'z'));
    idleSome(1);
  }
  EXPECT_EQ(carrierBit(), 0);
  sigaction(SIGPIPE, &old, nullptr);
}

TEST_F(SocketCaller, FloodingCallerIsPacedAndNothingIsLostWhileTheDoorReads) {
  start();
  std::string flood;
  for (int i = 0; i < 30000; ++i) flood.push_back(static_cast<char>(i * 31 % 256));
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  size_t sent = 0;
  std::string got;
  for (int i = 0; i < 200000 && got.size() < flood.size(); ++i) {
    if (sent < flood.size()) {
      ssize_t n = write(fds[1], flood.data() + sent, flood.size() - sent);
      if (n > 0) sent += static_cast<size_t>(n);
    }
    pc::machine().idle(std::chrono::milliseconds(5));
    got += linetest::readAll();
  }
  EXPECT_EQ(got, flood);
}

TEST(StreamLine, WriteErrorDropsCarrier) {
  test::freshMachine();
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  signal(SIGPIPE, SIG_IGN);  // as the host does
  linetest::installLine(std::make_unique<host::StreamLine>(in[0], out[1], true, false));
  linetest::openFast();
  close(out[0]);  // nobody reads the door's output any more; input stays open
  (void)writeString(1, "lost");
  idleSome();
  EXPECT_EQ(carrierBit(), 0);
  close(in[1]);
}

TEST(StreamLine, SettingsThatCannotOpenSayWhy) {
  struct Case {
    const char* value;
    const char* reasonPart;
  };
  const Case cases[] = {{"fd:987", "descriptor 987 is not open"},
                        {"tty:/dev/no-such-device-here", "/dev/no-such-device-here"},
                        {"tty:/dev/null", "not a terminal"}};
  for (const Case& c : cases) {
    host::LineSetting s;
    std::string reason;
    ASSERT_TRUE(host::parseLineSetting(c.value, s)) << c.value;
    EXPECT_EQ(host::openLine(s, nullptr, reason), nullptr) << c.value;
    EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << c.value << ": " << reason;
  }
}

TEST(LineSetting, ValuesParseOrAreRefused) {
  using K = host::LineSetting::Kind;
  struct Case {
    const char* value;
    bool ok;
    K kind;
    bool telnet;
  };
  const Case cases[] = {{"stdio", true, K::STDIO, false},
                        {"stdio,telnet", true, K::STDIO, true},
                        {"fd:5", true, K::FD, false},
                        {"fd:5,telnet", true, K::FD, true},
                        {"tty:/dev/ttyS0", true, K::TTY, false},
                        {"listen:127.0.0.1:2323", true, K::LISTEN, false},
                        {"listen:[::1]:23,telnet", true, K::LISTEN, true},
                        {"connect:127.0.0.1:2323,telnet", true, K::CONNECT, true},
                        {"none", true, K::NONE, false},
                        {"fd:", false, K::NONE, false},
                        {"fd:-1", false, K::NONE, false},
                        {"fd:x", false, K::NONE, false},
                        {"tty:", false, K::NONE, false},
                        {"tty:/dev/ttyS0,telnet", false, K::NONE, false},
                        {"listen:2323", false, K::NONE, false},
                        {"connect:2323", false, K::NONE, false},
                        {"connect::2323", false, K::NONE, false},
                        // A TCP port is a number from 1 to 65535, as written.
                        {"listen:127.0.0.1:1", true, K::LISTEN, false},
                        {"connect:[::1]:65535", true, K::CONNECT, false},
                        {"listen:127.0.0.1:65536", false, K::NONE, false},
                        {"connect:127.0.0.1:4294967319", false, K::NONE, false},
                        {"listen:127.0.0.1:0", false, K::NONE, false},
                        {"listen:127.0.0.1:+23", false, K::NONE, false},
                        {"listen:127.0.0.1: 23", false, K::NONE, false},
                        {"connect:127.0.0.1:0x17", false, K::NONE, false},
                        {"connect:127.0.0.1:telnet", false, K::NONE, false},
                        {"none,telnet", false, K::NONE, false},
                        {"modem", false, K::NONE, false},
                        {"", false, K::NONE, false}};
  for (const Case& c : cases) {
    host::LineSetting s;
    pc::Result parsing = host::parseLineSetting(c.value, s);
    EXPECT_EQ(static_cast<bool>(parsing), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(s.kind, c.kind) << c.value;
      EXPECT_EQ(s.telnet, c.telnet) << c.value;
    } else {
      EXPECT_FALSE(parsing.reason().empty()) << c.value;
    }
  }
  host::LineSetting s;
  ASSERT_TRUE(host::parseLineSetting("listen:[::1]:23", s));
  EXPECT_EQ(s.host, "::1");
  EXPECT_EQ(s.port, "23");
}

}  // namespace

namespace {

TEST(StdioLine, LeavesItsDescriptorsAloneUntilThePortOpens) {
  test::freshMachine();
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  int activations = 0;
  linetest::installLine(
      std::make_unique<host::StreamLine>(fds[0], fds[0], true, true, [&] { ++activations; }));
  ASSERT_EQ(write(fds[1], "k", 1), 1);
  idleSome();
  char c;
  // Still unread: in a local session these would be the sysop's keys.
  EXPECT_EQ(recv(fds[0], &c, 1, MSG_PEEK | MSG_DONTWAIT), 1);
  EXPECT_EQ(activations, 0);
  EXPECT_EQ(drain(fds[1]), "") << "no telnet greeting before the port opens";
  linetest::openFast();
  idleSome(20);
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(drain(fds[1]), "\xFF\xFB\x01\xFF\xFB\x03");
  EXPECT_EQ(linetest::readAll(), "k");
  close(fds[1]);
}

}  // namespace
