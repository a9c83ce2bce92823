/*
 * Runs a serial line against a real pseudo-terminal, with the test acting as the caller on the
 * master side. The fixture opens the slave by its path and installs the line in a fresh machine;
 * opening the port then sets speed and format on the device. Tests let the machine idle between
 * sending and looking, in both directions. The last test needs no device and checks how divisors
 * map to speeds.
 */
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/line_setting.h"
#include "platform/host/line_tty.h"
#include "tests/platform/host/line_fixture.h"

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
    // Without this, masterReads() would block as soon as the master had nothing more to give.
    fcntl(master, F_SETFL, O_NONBLOCK);
    path = name;
    // Must come before the line is opened, so that it records the settings to be given back.
    tcgetattr(slave, &original);
    std::string reason;
    auto line = host::TtyLine::open(path, reason);
    ASSERT_TRUE(line) << reason;
    // Taken before the move hands over ownership; the pointer is usable only while the installed
    // line lives.
    tty = line.get();
    linetest::installLine(std::move(line));
  }
  void TearDown() override {
    if (master >= 0) close(master);
    close(slave);
  }
  std::string masterReads() {
    std::string s;
    char buf[4096];
    for (int i = 0; i < 50; ++i) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) s.append(buf, static_cast<size_t>(n));
      if (n <= 0) break;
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
    speed_t speed;
    tcflag_t size;
    bool parityOn, odd, twoStops;
  };
  // A negative speed counts hundreds: -384 is 38400. For 14400 there is no matching constant, so
  // the next lower one, B9600, is expected.
  const Case cases[] = {{2400, 2, 1, 7, B2400, CS7, true, false, false},
                        {-384, 0, 1, 8, B38400, CS8, false, false, false},
                        {1200, 1, 2, 8, B1200, CS8, true, true, true},
                        {-1152, 0, 1, 5, B115200, CS5, false, false, false},
                        {14400, 0, 1, 8, B9600, CS8, false, false, false}};
  for (const Case& c : cases) {
    int16_t rc = 99;
    openPort(1, c.baud, c.parity, c.stop, c.data, rc);
    ASSERT_EQ(rc, SERIAL_OK);
    termios device{};
    ASSERT_EQ(tcgetattr(slave, &device), 0);
    EXPECT_EQ(cfgetospeed(&device), c.speed) << c.baud;
    EXPECT_EQ((device.c_cflag & CSTOPB) != 0, c.twoStops) << c.baud;
    EXPECT_EQ(device.c_lflag & (ICANON | ECHO), 0u) << "raw";
    // Linux ptys force CS8 without parity, so size and parity are checked
    // on what the line asked of the device.
    const termios& t = tty->requested();
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.baud;
    EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.baud;
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parityOn) << c.baud;
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd) << c.baud;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops) << c.baud;
    closePort(1, rc);
  }
}

TEST_F(PtyCaller, BytesBothWaysAndCarrierWhileOpen) {
  linetest::openFast();
  EXPECT_EQ(carrierBit(), 1) << "a pty has no DCD: carrier is the open device";
  ASSERT_EQ(write(master, "hi\xFF", 3), 3);
  std::string got;
  for (int i = 0; i < 200 && got.size() < 3; ++i) {
    idleSome(1);
    got += linetest::readAll();
  }
  EXPECT_EQ(got, "hi\xFF");
  int16_t rc = 99;
  writeString(1, "ok\r\n", rc);
  idleSome(1);
  // Output processing on the device would turn the line feed into CR LF and give "ok\r\r\n".
  EXPECT_EQ(masterReads(), "ok\r\n");
}

TEST_F(PtyCaller, HangUpDropsCarrier) {
  linetest::openFast();
  close(master);
  // Keeps TearDown() from closing the same descriptor number a second time.
  master = -1;
  idleSome(5);
  EXPECT_EQ(carrierBit(), 0);
}

TEST_F(PtyCaller, DeviceSettingsAreGivenBack) {
  const termios& before = original;
  linetest::openFast();
  tty->restore();
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

// The rate is 115200 / divisor: 8 gives 14400, so B9600, and 57 gives about 2021, so B1800.
// Divisor 0 must not be divided by and yields B50.
TEST(TtySpeed, DivisorsBecomeTheNearestRateAtOrBelow) {
  struct Case {
    uint16_t divisor;
    speed_t speed;
  };
  const Case cases[] = {{1, B115200}, {2, B57600}, {3, B38400}, {6, B19200}, {8, B9600},
                        {12, B9600},  {48, B2400}, {57, B1800}, {859, B134}, {2304, B50}, {0, B50}};
  for (const Case& c : cases) EXPECT_EQ(host::speedForDivisor(c.divisor), c.speed) << c.divisor;
}

}  // namespace
