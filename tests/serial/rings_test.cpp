#include "platform/pc/uart.h"
#include "serial/port_record.h"
#include "tests/serial/serial_fixture.h"

namespace {

using serialtest::SerialTest;
using serialtest::tick;

class Rings : public SerialTest {};

TEST_F(Rings, ReceiveRingFillsAt8192AndCountsOneOverrun) {
  openFast();
  std::string sent;
  for (int i = 0; i < 8193; ++i) sent.push_back(static_cast<char>(i * 7 % 256));
  com1->type(sent);
  serialtest::deliverInput(*com1);
  EXPECT_EQ(serialtest::receiveCount(1), 8192);
  int16_t rc = 99;
  int brk, framing, parity, overrun;
  getErrorCounts(1, brk, framing, parity, overrun, rc);
  EXPECT_EQ(overrun, 1);
  std::string got;
  while (serialtest::receiveCount(1) > 0) got += readString(1, 1024, rc);
  EXPECT_EQ(got, sent.substr(0, 8192)) << "oldest first, every byte value intact";
}

TEST_F(Rings, InputArrivesNoFasterThanTheLineSpeed) {
  int16_t rc = 99;
  openPort(1, 2400, 0, 1, 8, rc);  // 10 bits a character: about 4.2 ms
  com1->type(std::string(100, 'p'));
  int64_t start = host->fakeClock().monotonicMicros();
  serialtest::deliverInput(*com1);
  int64_t took = host->fakeClock().monotonicMicros() - start;
  EXPECT_EQ(serialtest::receiveCount(1), 100);
  // One tick's worth may arrive at once after a sleep; the rest is paced.
  EXPECT_GE(took, 99 * 4166 - 55'000);
}

TEST_F(Rings, FullTransmitRingGoesOutInOrderAcrossTheWrap) {
  openFast();
  int16_t rc = 99;
  // Move the ring's positions away from its start so 8192 bytes wrap.
  writeString(1, std::string(100, '-'), rc);
  ASSERT_EQ(serialtest::pendingCount(1), 0);
  com1->line.output.clear();
  com1->line.acceptLimit = 0;  // the caller stops reading
  std::string text;
  for (int i = 0; i < 8192; ++i) text.push_back(static_cast<char>(i % 251));
  writeString(1, text, rc);
  ASSERT_EQ(rc, SERIAL_OK);
  // One byte sits in the UART's holding register, the rest in the ring.
  EXPECT_EQ(serialtest::pendingCount(1), 8191);
  writeString(1, "xy", rc);
  EXPECT_EQ(rc, ERR_NO_ROOM);
  writeString(1, "z", rc);
  EXPECT_EQ(rc, SERIAL_OK) << "the byte in the UART made room for one";
  writeString(1, "!", rc);
  EXPECT_EQ(rc, ERR_NO_ROOM) << "nothing of a refused text is queued";
  com1->line.acceptLimit = -1;
  serialtest::runFor(*host, 200'000);
  EXPECT_EQ(com1->line.output, text + "z");
  EXPECT_EQ(serialtest::pendingCount(1), 0);
}

TEST_F(Rings, EmptyTextStartsNothing) {
  openFast();
  int16_t rc = 99;
  writeString(1, "", rc);
  EXPECT_EQ(rc, SERIAL_OK);
  EXPECT_EQ(serialtest::pendingCount(1), 0);
  EXPECT_EQ(com1->line.output, "");
}

TEST_F(Rings, ReadStringLimits) {
  openFast();
  int16_t rc = 99;
  EXPECT_EQ(readString(1, 5, rc), "");
  EXPECT_EQ(rc, SERIAL_OK);
  com1->type("abcde");
  serialtest::deliverInput(*com1);
  EXPECT_EQ(readString(1, 1, rc), "a");
  EXPECT_EQ(serialtest::receiveCount(1), 4);
  EXPECT_EQ(readString(1, 0, rc), "");
  EXPECT_EQ(readString(1, 10, rc), "bcde");
  com1->type(std::string(1500, 'q'));
  serialtest::deliverInput(*com1);
  EXPECT_EQ(readString(1, 2000, rc).size(), 1024u);
  EXPECT_EQ(serialtest::receiveCount(1), 476);
}

TEST_F(Rings, TransmitCountsReportSentBytesOnce) {
  openFast();
  int16_t rc = 99;
  writeString(1, "hello", rc);
  int sent = -1, pending = -1;
  getTransmitCounts(1, sent, pending, rc);
  EXPECT_EQ(sent, 5);
  EXPECT_EQ(pending, 0);
  getTransmitCounts(1, sent, pending, rc);
  EXPECT_EQ(sent, 0);
}

class LineErrors : public SerialTest {};

TEST_F(LineErrors, BreakRepeatedWithinThreeTicksIsCountedOnce) {
  openFast();
  struct Step {
    int ticksBefore;
    uint8_t errors;
    int breaksSoFar;
  };
  // Ticks are counted from the last counted break (or other line error), so
  // the first break after the open needs 3 ticks too, and a long break
  // showing every tick counts once per 3 ticks.
  const Step steps[] = {{3, pc::uart8250::LSR_BI, 1}, {1, pc::uart8250::LSR_BI, 1}, {1, pc::uart8250::LSR_BI, 1},
                        {1, pc::uart8250::LSR_BI, 2}, {0, pc::uart8250::LSR_FE, 2}, {1, pc::uart8250::LSR_BI, 2},
                        {2, pc::uart8250::LSR_BI, 3}};
  int counted = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(&s - steps));
    tick(s.ticksBefore);
    com1->typeWithErrors(0, s.errors);
    // Deliver the byte without the ticks a sleeping idle() would bring.
    host->fakeClock().advance(200);
    com1->card.poll();
    ASSERT_TRUE(com1->line.input.empty());
    int16_t rc;
    int brk, framing, parity, overrun;
    getErrorCounts(1, brk, framing, parity, overrun, rc);
    counted += brk;
    EXPECT_EQ(counted, s.breaksSoFar);
  }
}

TEST_F(LineErrors, FramingParityAndOverrunAreCountedAndClearedByReading) {
  openFast();
  com1->typeWithErrors('a', pc::uart8250::LSR_FE);
  com1->typeWithErrors('b', pc::uart8250::LSR_PE);
  com1->typeWithErrors('c', pc::uart8250::LSR_OE | pc::uart8250::LSR_PE);
  serialtest::deliverInput(*com1);
  int16_t rc;
  int brk, framing, parity, overrun;
  getErrorCounts(1, brk, framing, parity, overrun, rc);
  EXPECT_EQ(framing, 1);
  EXPECT_EQ(parity, 2);
  EXPECT_EQ(overrun, 1);
  getErrorCounts(1, brk, framing, parity, overrun, rc);
  EXPECT_EQ(framing + parity + overrun, 0);
}

class FlowControl : public SerialTest {};

TEST_F(FlowControl, XoffStopsOutputXonResumesAndTypingMeanwhileIsLost) {
  openFast();
  int16_t rc = 99;
  enableXonXoff(1, rc);
  com1->type("\x13");
  serialtest::deliverInput(*com1);
  writeString(1, "ABC", rc);
  tick(5);
  EXPECT_EQ(com1->line.output, "");
  com1->type("lost");
  serialtest::deliverInput(*com1);
  EXPECT_EQ(serialtest::receiveCount(1), 0);
  com1->type("\x11");
  serialtest::deliverInput(*com1);
  tick(1);
  EXPECT_EQ(com1->line.output, "ABC");
  // With output running, XON is ordinary data.
  com1->type("\x11k");
  serialtest::deliverInput(*com1);
  EXPECT_EQ(readString(1, 5, rc), "\x11k");
}

TEST_F(FlowControl, XoffIsForgottenAfterItsTimeOut) {
  openFast();
  int16_t rc = 99;
  enableXonXoff(1, rc);
  com1->type("\x13");
  serialtest::deliverInput(*com1);
  writeString(1, "late", rc);
  tick(545);
  EXPECT_EQ(com1->line.output, "");
  tick(1);
  tick(1);  // the retry after the time-out
  EXPECT_EQ(com1->line.output, "late");
}

TEST_F(FlowControl, CtsHoldsOutputAndIsRetriedEveryTickOverridingXoffAndHold) {
  openFast();
  int16_t rc = 99;
  enableCtsFlow(1, rc);
  enableXonXoff(1, rc);
  com1->type("\x13");
  serialtest::deliverInput(*com1);
  holdTransmit(1, rc);
  com1->line.cts = false;
  writeString(1, "go", rc);
  for (int i = 0; i < 4; ++i) {
    tick(1);
    EXPECT_EQ(serial::driver.records[0].retryCountdown, 1) << "retried on the next tick";
  }
  EXPECT_EQ(com1->line.output, "");
  // CTS comes back without an interrupt reaching the driver: one tick sends.
  com1->line.cts = true;
  tick(1);
  EXPECT_EQ(com1->line.output, "go");
}

TEST_F(FlowControl, HoldFlagHoldsOutputUntilReleased) {
  openFast();
  int16_t rc = 99;
  holdTransmit(1, rc);
  writeString(1, "wait", rc);
  tick(3);
  EXPECT_EQ(com1->line.output, "");
  releaseTransmit(1, rc);
  tick(1);
  EXPECT_EQ(com1->line.output, "wait");
}

TEST_F(FlowControl, PacingReleasesOneByteWhenItsCountRunsOut) {
  openFast();
  int16_t rc = 99;
  setPacingTicks(1, 2, rc);
  writeString(1, "abc", rc);
  EXPECT_EQ(com1->line.output, "a");
  tick(2);
  EXPECT_EQ(com1->line.output, "ab");
  tick(2);
  EXPECT_EQ(com1->line.output, "abc");
}

class Suspend : public SerialTest {};

TEST_F(Suspend, SuspendedPortKeepsItsRingsAndCatchesUpAfterResume) {
  openFast();
  int16_t rc = 99;
  com1->type("before");
  serialtest::deliverInput(*com1);
  suspendPort(1, rc);
  int flag = 0;
  getSuspended(1, flag, rc);
  EXPECT_EQ(flag, 1);
  writeString(1, "queued", rc);
  EXPECT_EQ(rc, SERIAL_OK);
  com1->type("x");
  serialtest::runFor(*host, 500'000);
  EXPECT_EQ(com1->line.output, "");
  EXPECT_EQ(serialtest::pendingCount(1), 6);
  EXPECT_EQ(readString(1, 100, rc), "before") << "what arrived before is handed out";
  resumePort(1, rc);
  tick(1);
  EXPECT_EQ(com1->line.output, "queued");
  serialtest::runFor(*host, 10'000);
  EXPECT_EQ(readString(1, 100, rc), "x");
}

class Carrier : public SerialTest {};

TEST_F(Carrier, DropIsSeenAtTheNextModemStatusRead) {
  openFast();
  int b7, b6, b5, b4, b3, b2, b1, b0;
  int16_t rc = 99;
  getModemStatusBits(1, b7, b6, b5, b4, b3, b2, b1, b0, rc);
  EXPECT_EQ(rc, SERIAL_OK);
  EXPECT_EQ(b7, 1);
  EXPECT_EQ(b4, 1);
  com1->line.carrier = false;
  com1->line.cts = false;
  pc::machine().idle(std::chrono::milliseconds(1));
  getModemStatusBits(1, b7, b6, b5, b4, b3, b2, b1, b0, rc);
  EXPECT_EQ(b7, 0);
  EXPECT_EQ(b3, 1) << "delta carrier seen by the modem-status interrupt";
}

TEST(SharedIrq, TwoPortsOnOneLineAreServedInOpenOrderByOneInterrupt) {
  test::freshMachine();
  pc::Machine& m = pc::machine();
  auto com1 = test::installScriptedPort(1);
  auto com3 = test::installScriptedPort(3, &com1.card);
  std::string log;
  com1.line.sendLog = com3.line.sendLog = &log;
  com1.line.tag = '1';
  com3.line.tag = '3';
  int16_t rc = 99;
  openPort(3, -1152, 0, 1, 8, rc);
  openPort(1, -1152, 0, 1, 8, rc);
  ASSERT_EQ(serial::driver.irqLists[4].count, 2);
  // Both callers stop reading; each port has a byte in THR and one queued.
  com1.line.acceptLimit = com3.line.acceptLimit = 0;
  writeString(1, "ab", rc);
  writeString(3, "cd", rc);
  // Both lines free up at once while interrupts are off: one IRQ 4 edge.
  m.disableInterrupts();
  com1.line.acceptLimit = com3.line.acceptLimit = -1;
  com1.card.poll();
  EXPECT_EQ(log, "13") << "the card polls COM1 first";
  m.enableInterrupts();
  EXPECT_EQ(log, "1331") << "COM3, opened first, is served first";
  EXPECT_EQ(com1.line.output, "ab");
  EXPECT_EQ(com3.line.output, "cd");
  EXPECT_EQ(m.picInService(), 0);
}

}  // namespace
