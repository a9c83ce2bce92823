/*
 * Exercises the calls made on a port around its opening: buffer sizes, pacing, modem lines, reads,
 * searches, flushes and status. Input is typed on the scripted line and must be delivered before
 * the receive ring is examined, while holding transmission keeps output in its ring. The last two
 * groups use no fixture: port detection builds its own machine, and the long-string conversions
 * need none.
 */
#include "serial/port_record.h"
#include "tests/serial/serial_fixture.h"

namespace {

using serialtest::SerialTest;

class PortOperations : public SerialTest {};

TEST_F(PortOperations, ReceiveSplitMovesWithinItsLimits) {
  struct Case {
    int size;
    int16_t result;
    int rx, tx;
  };
  // The rings share 16384 bytes, so 128 for receive leaves 16256 for transmit. The rows build on
  // one another: a refused size must leave the split set by the row before it.
  const Case cases[] = {{127, ERR_BAD_BUFFER_SIZE, 8192, 8192}, {128, SERIAL_OK, 128, 16256},
                        {16256, SERIAL_OK, 16256, 128},        {16257, ERR_BAD_BUFFER_SIZE, 16256, 128},
                        {16384, ERR_BAD_BUFFER_SIZE, 16256, 128}, {1000, SERIAL_OK, 1000, 15384}};
  for (const Case& c : cases) {
    EXPECT_EQ(setReceiveBufferSize(1, c.size), c.result) << c.size;
    int rx = 0, tx = 0;
    (void)getBufferSizes(1, rx, tx);
    EXPECT_EQ(rx, c.rx) << c.size;
    EXPECT_EQ(tx, c.tx) << c.size;
  }
  EXPECT_EQ(getTotalBufferSize(), 16384);
}

TEST_F(PortOperations, SmallReceiveRingFillsAtItsNewSize) {
  (void)setReceiveBufferSize(1, 200);
  openFast();
  com1->type(std::string(300, 'r'));
  serialtest::deliverInput(*com1);
  EXPECT_EQ(serialtest::receiveCount(1), 200);
  (void)holdTransmit(1);
  // A receive ring of 200 leaves 16384 - 200 = 16184 for transmit. That many bytes fit exactly,
  // and one more is refused.
  EXPECT_EQ(writeString(1, std::string(16184, 't')), SERIAL_OK);
  EXPECT_EQ(writeString(1, "u"), ERR_NO_ROOM);
}

TEST_F(PortOperations, PacingInTenthsRoundsToTicks) {
  struct Case {
    int tenths, ticks;
  };
  // n x 182 / 100, a remainder of 50 or more rounding up, kept in 8 bits.
  const Case cases[] = {{0, 0}, {1, 2}, {3, 5}, {10, 18}, {25, 46}, {140, 255}, {141, 1}};
  // For 25 tenths, 4550 / 100 leaves a remainder of 50 and rounds up to 46. For 141, 25662 / 100
  // rounds to 257, which wraps to 1 in 8 bits.
  for (const Case& c : cases) {
    (void)setPacingTenths(1, c.tenths);
    EXPECT_EQ(serial::driver.records[0].pacingTicks, c.ticks) << c.tenths;
    EXPECT_EQ(serial::driver.records[0].pacingValue, static_cast<uint8_t>(c.tenths));
  }
}

TEST_F(PortOperations, ModemControlLinesFollowMcr) {
  openFast();
  (void)dropDtr(1);
  EXPECT_EQ(com1->uart.mcr(), 0x0A);
  EXPECT_FALSE(com1->line.dtr);
  (void)dropRts(1);
  // 0x08 is OUT2, which must survive both drops because it lets the UART's interrupts through.
  EXPECT_EQ(com1->uart.mcr(), 0x08);
  (void)raiseDtr(1);
  (void)raiseRts(1);
  EXPECT_EQ(com1->uart.mcr(), 0x0B);
  EXPECT_TRUE(com1->line.dtr && com1->line.rts);
  // A closed port keeps its MCR address: the lines can still be driven.
  (void)closePort(1);
  EXPECT_EQ(raiseDtr(1), SERIAL_OK);
  EXPECT_EQ(com1->uart.mcr(), 0x01);
}

TEST_F(PortOperations, ReadingIntoBuffersAndSearchingTheRing) {
  openFast();
  com1->type("hello world");
  serialtest::deliverInput(*com1);
  int position = -1;
  (void)findInReceiveBuffer(1, 'o', position);
  // Positions count from 1, which leaves 0 to mean not found. Searching removes nothing from the
  // ring.
  EXPECT_EQ(position, 5);
  (void)findInReceiveBuffer(1, 'z', position);
  EXPECT_EQ(position, 0);
  // The string's length sets how many bytes are read, so three characters ask for three.
  std::string into = "abc";
  int count = 0;
  (void)readIntoString(1, into, count);
  EXPECT_EQ(into, "hel");
  EXPECT_EQ(count, 3);
  (void)readIntoBuffer(1, 3, 0x2000, 0x10, count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(pc::machine().peekByte(0x2000, 0x10), 'l');
  EXPECT_EQ(pc::machine().peekByte(0x2000, 0x12), ' ');
  EXPECT_EQ(serialtest::readText(1, 100), "world");
  for (int i = 0; i < 3; ++i) pc::machine().pokeByte(0x3000, static_cast<uint16_t>(i), static_cast<uint8_t>("xyz"[i]));
  EXPECT_EQ(writeBuffer(1, 0x3000, 0, 3), SERIAL_OK);
  EXPECT_EQ(com1->line.output, "xyz");
}

TEST_F(PortOperations, FlushesEmptyTheRings) {
  openFast();
  com1->type("in");
  serialtest::deliverInput(*com1);
  (void)holdTransmit(1);
  (void)writeString(1, "out");
  (void)flushReceive(1);
  (void)flushTransmit(1);
  EXPECT_EQ(serialtest::receiveCount(1), 0);
  EXPECT_EQ(serialtest::pendingCount(1), 0);
  (void)releaseTransmit(1);
  // Time passes with transmission released, so text that had merely been held would now appear on
  // the line.
  serialtest::tick(2);
  EXPECT_EQ(com1->line.output, "");
}

TEST_F(PortOperations, StatusQueries) {
  openFast();
  int lsr = 0, msr = 0;
  (void)getStatusBytes(1, lsr, msr);
  EXPECT_EQ(msr & 0x90, 0x90) << "carrier and CTS";
  EXPECT_NE(lsr & 0x20, 0);
  int b7, b6, b5, b4, b3, b2, b1, b0;
  (void)getLineStatusBits(1, b7, b6, b5, b4, b3, b2, b1, b0);
  EXPECT_EQ(b5, 1);
  EXPECT_EQ(b7, 0);
  int c1, c2, c3, c4;
  readBiosPortTable(c1, c2, c3, c4);
  EXPECT_EQ(c1, 0x3F8);
  EXPECT_EQ(c4, 0x2E8);
}

TEST(PortDetection, FindsTheUartsThatAnswer) {
  test::freshMachine();
  test::installScriptedPort(2);
  // The results are words at 2000h:0: the PS/2 flag, then one for each of four addresses, with
  // FFFFh where a UART answers.
  int mouseIrq = detectPorts(0x2000, 0);
  pc::Machine& m = pc::machine();
  EXPECT_EQ(m.peekWord(0x2000, 0), 0) << "not a PS/2";
  EXPECT_EQ(m.peekWord(0x2000, 2), 0) << "3F8h";
  EXPECT_EQ(m.peekWord(0x2000, 4), 0xFFFF) << "2F8h";
  EXPECT_EQ(m.peekWord(0x2000, 6), 0);
  EXPECT_EQ(m.peekWord(0x2000, 8), 0);
  EXPECT_EQ(mouseIrq, 0);
}

TEST(LongStrings, FourBytesLowFirst) {
  EXPECT_EQ(stringToLong(std::string("\x78\x56\x34\x12", 4)), 0x12345678);
  // Bit 31 is the sign, so four FFh bytes read as -1.
  EXPECT_EQ(stringToLong(std::string("\xFF\xFF\xFF\xFF", 4)), -1);
  EXPECT_EQ(longToString(0x12345678), std::string("\x78\x56\x34\x12", 4));
  EXPECT_EQ(stringToLong(longToString(-123456789)), -123456789);
}

}  // namespace
