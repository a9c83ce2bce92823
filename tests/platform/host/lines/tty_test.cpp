/*
 * Runs the serial-device line against a Linux pseudo-terminal and checks what it asks of the
 * device. The fixture installs a line on the slave and plays the caller on the master, while the
 * tests drive the door's port calls and let idle turns move the bytes. Settings read from the
 * slave before the open, during it and after the close show that the device is borrowed and
 * returned. The last two tests need no device: they check how a rate and a framing become termios
 * flags.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/host/lines/setting.h"
#include "platform/host/lines/tty.h"
#include "platform/host/lines/tty_rate.h"
#include "tests/platform/host/lines/fixture.h"

namespace {

using linetest::carrierBit;
using linetest::idleSome;

// A pseudo-terminal stands in for the serial device: the door opens the
// slave by its path, the caller sits on the master.
class PtyCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    test::freshMachine();
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // Non-blocking, so a read of the master with nothing to deliver returns at once instead of
    // hanging the test.
    fcntl(master, F_SETFL, O_NONBLOCK);
    path = name;
    // The board left the device at 1200 baud, line by line.
    tcgetattr(slave, &original);
    cfsetspeed(&original, B1200);
    tcsetattr(slave, TCSANOW, &original);
    // Read back because the pty driver can alter the flags it is given, and the later comparisons
    // need what the device really holds.
    tcgetattr(slave, &original);
    std::string reason;
    auto line = host::TtyLine::open(path, reason);
    ASSERT_TRUE(line) << reason;
    // Ownership moves to the installed line below, so the fixture keeps a plain pointer taken
    // before the move.
    tty = line.get();
    linetest::installLine(std::move(line));
  }
  void TearDown() override {
    if (master >= 0) close(master);
    close(slave);
  }
  // What the master side reads until `want` bytes have come: the door sends
  // the first byte of a burst on its own, and the pseudo-terminal passes each
  // write on in its own time.
  std::string masterReads(size_t want) {
    std::string s;
    char buf[4096];
    // Ends at the wanted count or after 200 turns, each waiting up to 10 ms in poll, so missing
    // output gives a short string and a failed comparison, not a hang.
    for (int waited = 0; s.size() < want && waited < 200; ++waited) {
      idleSome(1);
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, 10) <= 0) continue;
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) s.append(buf, static_cast<size_t>(n));
    }
    return s;
  }
  termios original{};
  int master = -1, slave = -1;
  std::string path;
  host::TtyLine* tty = nullptr;
};

TEST_F(PtyCaller, OpenSetsSpeedSizeAndParityOnTheDevice) {
  struct Case {
    int baud, parity, stop, data;
    unsigned rate;
    tcflag_t size;
    bool parityOn, odd, twoStops;
  };
  // A negative baud argument is the rate divided by 100: -384 asks for 38400 and -1152 for 115200,
  // while a positive one is the rate itself. Parity 0 is none, 2 is even, and both 1 and 3 set
  // PARODD.
  const Case cases[] = {{2400, 2, 1, 7, 2400, CS7, true, false, false},
                        {-384, 0, 1, 8, 38400, CS8, false, false, false},
                        {1200, 1, 2, 8, 1200, CS8, true, true, true},
                        {-1152, 0, 1, 5, 115200, CS5, false, false, false},
                        // Rates without a termios constant run exactly.
                        {14400, 0, 1, 8, 14400, CS8, false, false, false},
                        {2000, 3, 1, 7, 2000, CS7, true, true, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(openPort(1, c.baud, c.parity, c.stop, c.data), SERIAL_OK);
    EXPECT_EQ(host::ttyOutputRate(slave), c.rate) << c.baud;
    termios device{};
    ASSERT_EQ(tcgetattr(slave, &device), 0);
    EXPECT_EQ((device.c_cflag & CSTOPB) != 0, c.twoStops) << c.baud;
    EXPECT_EQ(device.c_lflag & (ICANON | ECHO), 0u) << "raw";
    // Linux ptys force CS8 without parity, so size and parity are checked
    // on what the line asked of the device.
    const termios& t = tty->requested();
    EXPECT_EQ(tty->requestedRate(), c.rate) << c.baud;
    EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.baud;
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parityOn) << c.baud;
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd) << c.baud;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops) << c.baud;
    (void)closePort(1);
  }
}

// The board's settings stay on the device until the door opens the port,
// and are back, with everything the door sent delivered, once it closes it.
TEST_F(PtyCaller, TheDeviceIsTheBoardsBeforeTheOpenAndAfterTheClose) {
  // Compares the four flag words only; the control characters are left out.
  auto same = [](const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
  };
  idleSome();
  termios now{};
  tcgetattr(slave, &now);
  EXPECT_TRUE(same(now, original)) << "changed before the port was opened";

  ASSERT_EQ(openPort(1, -384, 0, 1, 8), SERIAL_OK);
  EXPECT_EQ(host::ttyOutputRate(slave), 38400u);
  (void)writeString(1, "Returning to the board\r\n");
  while (linetest::pendingCount() > 0) idleSome(1);
  // The door's queue is empty by now, but the bytes may still sit in the pty. Giving the settings
  // back must not discard them, so the last check reads all 24: 22 characters plus CR LF.
  ASSERT_EQ(closePort(1), SERIAL_OK);
  tcgetattr(slave, &now);
  EXPECT_TRUE(same(now, original)) << "not given back at the close";
  EXPECT_EQ(masterReads(24), "Returning to the board\r\n");
}

// Keys the caller types reach the door only through the port it opened: a
// port never opened leaves them on the device for the board.
TEST_F(PtyCaller, APortNeverOpenedLeavesTheKeysOnTheDevice) {
  // The newline matters: the device is still in its line-by-line mode, where a read gets nothing
  // until a line is complete.
  ASSERT_EQ(write(master, "abc\n", 4), 4);
  idleSome(10);
  char buf[8];
  // If the door had taken the keys, a blocking read would wait for ever; this way it returns -1
  // and the test fails.
  fcntl(slave, F_SETFL, O_NONBLOCK);
  EXPECT_EQ(read(slave, buf, sizeof buf), 4);
}

// The injected setter answers EINVAL whatever it is asked, which forces the fallback without a
// driver that refuses. 14400 has no termios constant, so the line drops to 9600. Opening the port
// twice shows that the notice is not repeated.
TEST(TtyFallback, ARefusedRateRunsAtTheNextStandardOneAndSaysSoOnce) {
  test::freshMachine();
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  std::vector<std::string> said;
  std::string reason;
  auto line = host::TtyLine::open(
      name, reason, [](int, const host::TtyFlags&, unsigned) { return EINVAL; },
      [&](const std::string& text) { said.push_back(text); });
  ASSERT_TRUE(line) << reason;
  host::TtyLine* tty = line.get();
  linetest::installLine(std::move(line));
  for (int call = 0; call < 2; ++call) {
    ASSERT_EQ(openPort(1, 14400, 0, 1, 8), SERIAL_OK);
    termios device{};
    tcgetattr(slave, &device);
    EXPECT_EQ(cfgetospeed(&device), B9600);
    EXPECT_EQ(tty->requestedRate(), 9600u);
    (void)closePort(1);
  }
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], std::string(name) + " does not take 14400 baud (Invalid argument); it runs at 9600");
  close(master);
  close(slave);
}

TEST_F(PtyCaller, BytesBothWaysAndCarrierWhileOpen) {
  linetest::openFast();
  EXPECT_EQ(carrierBit(), 1) << "a pty has no DCD: carrier is the open device";
  // FFh is the byte to watch: with PARMRK set, the terminal's input side would deliver it doubled.
  ASSERT_EQ(write(master, "hi\xFF", 3), 3);
  std::string got;
  for (int i = 0; i < 200 && got.size() < 3; ++i) {
    idleSome(1);
    got += linetest::readAll();
  }
  EXPECT_EQ(got, "hi\xFF");
  (void)writeString(1, "ok\r\n");
  idleSome(1);
  EXPECT_EQ(masterReads(4), "ok\r\n");
}

TEST_F(PtyCaller, HangUpDropsCarrier) {
  linetest::openFast();
  close(master);
  // Marks the master as closed so that TearDown does not close the same number again.
  master = -1;
  idleSome(5);
  EXPECT_EQ(carrierBit(), 0);
}

TEST_F(PtyCaller, DeviceSettingsAreGivenBack) {
  const termios& before = original;
  linetest::openFast();
  // Called with the port still open, so the settings must come back without closePort.
  tty->restore();
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

TEST(TtySpeed, RatesBecomeTheirConstantOrTheNearestStandardOneBelow) {
  struct Case {
    unsigned rate;
    speed_t speed;  // the rate's own constant, or the fallback below it
    bool standard;
  };
  // The setting keeps the exact rate even where its constant is only a fallback: 14400 gives rate
  // 14400, standard false and B9600. Below the lowest constant there is nothing to fall to, so 2
  // becomes B50.
  const Case cases[] = {{115200, B115200, true}, {57600, B57600, true}, {38400, B38400, true},
                        {19200, B19200, true},   {14400, B9600, false}, {9600, B9600, true},
                        {2400, B2400, true},     {2000, B1800, false},  {134, B134, true},
                        {110, B110, true},       {50, B50, true},       {23040, B19200, false},
                        {2, B50, false}};
  termios found{};
  for (const Case& c : cases) {
    EXPECT_EQ(host::speedForRate(c.rate), c.speed) << c.rate;
    pc::LineParameters p;
    p.speed = c.rate;
    host::TtySetting s = host::ttySettingFor(found, p);
    EXPECT_EQ(s.rate, c.rate);
    EXPECT_EQ(s.standard, c.standard) << c.rate;
    EXPECT_EQ(cfgetospeed(&s.t), c.speed) << c.rate;
    EXPECT_EQ(cfgetispeed(&s.t), c.speed) << c.rate;
  }
}

TEST(TtySpeed, TheUartsFramingBecomesTheDevicesOwn) {
  using Parity = pc::LineParameters::Parity;
  struct Case {
    int dataBits;
    Parity parity;
    int stopBits;
    tcflag_t size;
    bool twoStops, parityBit, odd, stick;
  };
  // Linux expresses mark and space through CMSPAR together with PARENB: PARODD set makes the
  // parity bit a constant 1 (mark), clear a constant 0 (space).
  const Case cases[] = {{5, Parity::NONE, 1, CS5, false, false, false, false},
                        {8, Parity::NONE, 1, CS8, false, false, false, false},
                        {7, Parity::NONE, 2, CS7, true, false, false, false},
                        {6, Parity::ODD, 1, CS6, false, true, true, false},
                        {7, Parity::EVEN, 1, CS7, false, true, false, false},
                        {8, Parity::MARK, 1, CS8, false, true, true, true},
                        {8, Parity::SPACE, 2, CS8, true, true, false, true}};
  termios found{};
  found.c_lflag = ICANON | ECHO;
  found.c_cflag = CRTSCTS | CS5 | PARENB | PARODD | CSTOPB;  // the board's flow control stays, its framing goes
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dataBits << " bits, parity " << int(c.parity) << ", " << c.stopBits << " stop");
    pc::LineParameters p;
    p.speed = 9600;
    p.dataBits = c.dataBits;
    p.parity = c.parity;
    p.stopBits = c.stopBits;
    const termios t = host::ttySettingFor(found, p).t;
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parityBit);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ((t.c_cflag & CMSPAR) != 0, c.stick);
    // CLOCAL keeps the device usable without a carrier signal and CREAD lets it receive. Neither
    // was in found, so the setting must add them, while CRTSCTS is carried over.
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD | CRTSCTS), tcflag_t{CLOCAL | CREAD | CRTSCTS});
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u) << "raw";
  }
}

}  // namespace
