#include "platform/pc/uart.h"
#include "serial/port_record.h"
#include "tests/serial/serial_fixture.h"

namespace {

using serialtest::SerialTest;
using serialtest::tick;
using namespace pc::uart8250;

class Rings : public SerialTest {};

TEST_F(Rings, ReceiveRingFillsAt8192AndCountsOneOverrun) {
  openFast();
  std::string sent;
  for (int i = 0; i < 8193; ++i) sent.push_back(static_cast<char>(i * 7 % 256));
  com1->type(sent);
  serialtest::deliverInput(*com1);
  EXPECT_EQ(serialtest::receiveCount(1), 8192);
  int brk, framing, parity, overrun;
  (void)getErrorCounts(1, brk, framing, parity, overrun);
  EXPECT_EQ(overrun, 1);
  std::string got;
  while (serialtest::receiveCount(1) > 0) got += serialtest::readText(1, 1024);
  EXPECT_EQ(got, sent.substr(0, 8192)) << "oldest first, every byte value intact";
}

TEST_F(Rings, InputArrivesNoFasterThanTheLineSpeed) {
  (void)openPort(1, 2400, 0, 1, 8);  // 10 bits a character: about 4.2 ms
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
  // Move the ring's positions away from its start so 8192 bytes wrap.
  (void)writeString(1, std::string(100, '-'));
  ASSERT_EQ(serialtest::pendingCount(1), 0);
  com1->line.output.clear();
  com1->line.acceptLimit = 0;  // the caller stops reading
  std::string text;
  for (int i = 0; i < 8192; ++i) text.push_back(static_cast<char>(i % 251));
  ASSERT_EQ(writeString(1, text), SERIAL_OK);
  // One byte sits in the UART's holding register, the rest in the ring.
  EXPECT_EQ(serialtest::pendingCount(1), 8191);
  EXPECT_EQ(writeString(1, "xy"), ERR_NO_ROOM);
  EXPECT_EQ(writeString(1, "z"), SERIAL_OK) << "the byte in the UART made room for one";
  EXPECT_EQ(writeString(1, "!"), ERR_NO_ROOM) << "nothing of a refused text is queued";
  com1->line.acceptLimit = -1;
  serialtest::runFor(*host, 200'000);
  EXPECT_EQ(com1->line.output, text + "z");
  EXPECT_EQ(serialtest::pendingCount(1), 0);
}

TEST_F(Rings, WriteStringPartQueuesWhatTheRingHasRoomFor) {
  // The ring is filled to `waiting` behind a stalled line (one more byte sits
  // in the UART), then a part is offered; what fits is queued from the text's
  // start, and once the line takes again everything leaves in order, across
  // the ring's end.
  struct Case {
    const char* name;
    int waiting;
    int offered;
    int queued;
  };
  const Case cases[] = {
      {"empty ring", 0, 3000, 3000},
      {"room for part", 6000, 3000, 2192},
      {"exactly full", 8192, 10, 0},
      {"nothing offered", 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openFast();
    // Positions away from the ring's start, so a full ring wraps.
    (void)writeString(1, std::string(5000, '-'));
    ASSERT_EQ(serialtest::pendingCount(1), 0);
    com1->line.output.clear();
    com1->line.acceptLimit = 0;
    std::string before;
    for (int i = 0; i < c.waiting + 1; ++i) before.push_back(static_cast<char>('a' + i % 26));
    ASSERT_EQ(writeString(1, before.substr(0, 1)), SERIAL_OK);  // into the UART
    ASSERT_EQ(writeString(1, before.substr(1)), SERIAL_OK);
    std::string offered;
    for (int i = 0; i < c.offered; ++i) offered.push_back(static_cast<char>(i % 251));
    int queued = -1;
    EXPECT_EQ(writeStringPart(1, offered, queued), SERIAL_OK);
    EXPECT_EQ(queued, c.queued);
    EXPECT_EQ(serialtest::pendingCount(1), c.waiting + c.queued);
    com1->line.acceptLimit = -1;
    serialtest::runFor(*host, 500'000);
    EXPECT_EQ(com1->line.output, before + offered.substr(0, static_cast<size_t>(c.queued)));
    (void)closePort(1);
  }
}

TEST_F(Rings, WriteStringPartOnAClosedPortQueuesNothing) {
  int queued = -1;
  EXPECT_EQ(writeStringPart(1, "text", queued), ERR_NOT_OPEN);
  EXPECT_EQ(queued, 0);
}

TEST_F(Rings, EmptyTextStartsNothing) {
  openFast();
  EXPECT_EQ(writeString(1, ""), SERIAL_OK);
  EXPECT_EQ(serialtest::pendingCount(1), 0);
  EXPECT_EQ(com1->line.output, "");
}

TEST_F(Rings, ReadStringLimits) {
  openFast();
  std::string text = "left over";
  EXPECT_EQ(readString(1, 5, text), SERIAL_OK);
  EXPECT_EQ(text, "");
  com1->type("abcde");
  serialtest::deliverInput(*com1);
  EXPECT_EQ(serialtest::readText(1, 1), "a");
  EXPECT_EQ(serialtest::receiveCount(1), 4);
  EXPECT_EQ(serialtest::readText(1, 0), "");
  EXPECT_EQ(serialtest::readText(1, 10), "bcde");
  com1->type(std::string(1500, 'q'));
  serialtest::deliverInput(*com1);
  EXPECT_EQ(serialtest::readText(1, 2000).size(), 1024u);
  EXPECT_EQ(serialtest::receiveCount(1), 476);
}

TEST_F(Rings, TransmitCountsReportSentBytesOnce) {
  openFast();
  (void)writeString(1, "hello");
  int sent = -1, pending = -1;
  (void)getTransmitCounts(1, sent, pending);
  EXPECT_EQ(sent, 5);
  EXPECT_EQ(pending, 0);
  (void)getTransmitCounts(1, sent, pending);
  EXPECT_EQ(sent, 0);
}

// A device put on the bus over one of the UART's registers, passing every
// access on to the UART and counting them.
class CountingRegister : public pc::PortDevice {
 public:
  explicit CountingRegister(pc::Uart& uart) : uart_(uart) {}
  uint8_t in(uint16_t port) override {
    ++accesses;
    return uart_.in(static_cast<uint16_t>(port - uart_.base()));
  }
  void out(uint16_t port, uint8_t value) override {
    ++accesses;
    uart_.out(static_cast<uint16_t>(port - uart_.base()), value);
  }
  int accesses = 0;

 private:
  pc::Uart& uart_;
};

class ServiceLoop : public SerialTest, public ::testing::WithParamInterface<uint16_t> {};

// The loop may reach its UART without the bus, but only while the bus has
// that UART on every register it uses: whatever else answers on one of them
// is what the loop reads and writes.
TEST_P(ServiceLoop, GoesThroughADeviceMappedOverOneOfItsRegisters) {
  openFast();
  const uint16_t port = static_cast<uint16_t>(com1->uart.base() + GetParam());
  CountingRegister over(com1->uart);
  pc::machine().mapPorts(port, 1, over);
  ASSERT_EQ(writeString(1, "ab"), SERIAL_OK);
  com1->type("k");
  serialtest::deliverInput(*com1);
  EXPECT_EQ(com1->line.output, "ab");
  EXPECT_EQ(serialtest::readText(1, 10), "k");
  EXPECT_GT(over.accesses, 0);
}

INSTANTIATE_TEST_SUITE_P(Registers, ServiceLoop, ::testing::Values(RBR, IIR, LSR, MSR));

TEST_F(SerialTest, ServiceLoopFindsNothingSentWhenAnotherDeviceAnswersOnLsr) {
  openFast();
  // A device that never reports the holding register empty.
  struct Busy : pc::PortDevice {
    uint8_t in(uint16_t) override { return 0x00; }
    void out(uint16_t, uint8_t) override {}
  } busy;
  pc::machine().mapPorts(static_cast<uint16_t>(com1->uart.base() + LSR), 1, busy);
  ASSERT_EQ(writeString(1, "x"), SERIAL_OK);
  EXPECT_EQ(com1->line.output, "");
  EXPECT_EQ(serialtest::pendingCount(1), 1);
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
    int brk, framing, parity, overrun;
    (void)getErrorCounts(1, brk, framing, parity, overrun);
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
  int brk, framing, parity, overrun;
  (void)getErrorCounts(1, brk, framing, parity, overrun);
  EXPECT_EQ(framing, 1);
  EXPECT_EQ(parity, 2);
  EXPECT_EQ(overrun, 1);
  (void)getErrorCounts(1, brk, framing, parity, overrun);
  EXPECT_EQ(framing + parity + overrun, 0);
}

class FlowControl : public SerialTest {};

TEST_F(FlowControl, XoffStopsOutputXonResumesAndTypingMeanwhileIsLost) {
  openFast();
  (void)enableXonXoff(1);
  com1->type("\x13");
  serialtest::deliverInput(*com1);
  (void)writeString(1, "ABC");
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
  EXPECT_EQ(serialtest::readText(1, 5), "\x11k");
}

TEST_F(FlowControl, XoffIsForgottenAfterItsTimeOut) {
  openFast();
  (void)enableXonXoff(1);
  com1->type("\x13");
  serialtest::deliverInput(*com1);
  (void)writeString(1, "late");
  tick(545);
  EXPECT_EQ(com1->line.output, "");
  tick(1);
  tick(1);  // the retry after the time-out
  EXPECT_EQ(com1->line.output, "late");
}

TEST_F(FlowControl, CtsHoldsOutputAndIsRetriedEveryTickOverridingXoffAndHold) {
  openFast();
  (void)enableCtsFlow(1);
  (void)enableXonXoff(1);
  com1->type("\x13");
  serialtest::deliverInput(*com1);
  (void)holdTransmit(1);
  com1->line.cts = false;
  (void)writeString(1, "go");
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
  (void)holdTransmit(1);
  (void)writeString(1, "wait");
  tick(3);
  EXPECT_EQ(com1->line.output, "");
  (void)releaseTransmit(1);
  tick(1);
  EXPECT_EQ(com1->line.output, "wait");
}

TEST_F(FlowControl, PacingReleasesOneByteWhenItsCountRunsOut) {
  openFast();
  (void)setPacingTicks(1, 2);
  (void)writeString(1, "abc");
  EXPECT_EQ(com1->line.output, "a");
  tick(2);
  EXPECT_EQ(com1->line.output, "ab");
  tick(2);
  EXPECT_EQ(com1->line.output, "abc");
}

class Suspend : public SerialTest {};

TEST_F(Suspend, SuspendedPortKeepsItsRingsAndCatchesUpAfterResume) {
  openFast();
  com1->type("before");
  serialtest::deliverInput(*com1);
  (void)suspendPort(1);
  int flag = 0;
  (void)getSuspended(1, flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(writeString(1, "queued"), SERIAL_OK);
  com1->type("x");
  serialtest::runFor(*host, 500'000);
  EXPECT_EQ(com1->line.output, "");
  EXPECT_EQ(serialtest::pendingCount(1), 6);
  EXPECT_EQ(serialtest::readText(1, 100), "before") << "what arrived before is handed out";
  (void)resumePort(1);
  tick(1);
  EXPECT_EQ(com1->line.output, "queued");
  serialtest::runFor(*host, 10'000);
  EXPECT_EQ(serialtest::readText(1, 100), "x");
}

class Carrier : public SerialTest {};

TEST_F(Carrier, DropIsSeenAtTheNextModemStatusRead) {
  openFast();
  int b7, b6, b5, b4, b3, b2, b1, b0;
  EXPECT_EQ(getModemStatusBits(1, b7, b6, b5, b4, b3, b2, b1, b0), SERIAL_OK);
  EXPECT_EQ(b7, 1);
  EXPECT_EQ(b4, 1);
  com1->line.carrier = false;
  com1->line.cts = false;
  pc::machine().idle(std::chrono::milliseconds(1));
  (void)getModemStatusBits(1, b7, b6, b5, b4, b3, b2, b1, b0);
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
  (void)openPort(3, -1152, 0, 1, 8);
  (void)openPort(1, -1152, 0, 1, 8);
  ASSERT_EQ(serial::driver.irqLists[4].count, 2);
  // Both callers stop reading; each port has a byte in THR and one queued.
  com1.line.acceptLimit = com3.line.acceptLimit = 0;
  (void)writeString(1, "ab");
  (void)writeString(3, "cd");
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
