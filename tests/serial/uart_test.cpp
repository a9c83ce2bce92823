#include "platform/pc/uart.h"
#include "tests/serial/serial_fixture.h"

namespace {

using pc::Uart;

// The UART alone, driven register by register with no driver behind it.
class UartRegisters : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &test::freshMachine();
    port = std::make_unique<test::ScriptedPort>(test::installScriptedPort(1));
  }
  uint8_t in(int offset) { return pc::machine().inPort(static_cast<uint16_t>(0x3F8 + offset)); }
  void out(int offset, uint8_t v) { pc::machine().outPort(static_cast<uint16_t>(0x3F8 + offset), v); }
  void arrive(uint8_t byte, uint8_t errors = 0) {
    port->typeWithErrors(byte, errors);
    host->fakeClock().advance(10'000);
    port->card.poll();
  }
  test::TestHost* host = nullptr;
  std::unique_ptr<test::ScriptedPort> port;
};

TEST_F(UartRegisters, InterruptIdentificationInPriorityOrder) {
  out(1, 0x0F);
  arrive('x', Uart::LSR_FE);
  port->line.carrier = false;
  port->card.poll();
  // Line status, received data, transmit empty, modem status: each cleared
  // by its own action, the next one shows.
  struct Step {
    uint8_t iir;
    int clearBy;  // register read that clears it
  };
  const Step steps[] = {{0x06, 5}, {0x04, 0}, {0x02, 2}, {0x00, 6}};
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(&s - steps));
    EXPECT_EQ(in(2), s.iir);
    if (s.clearBy != 2) in(s.clearBy);
  }
  EXPECT_EQ(in(2), 0x01) << "nothing pending";
}

// A board's port table may give two ports overlapping ranges (a UART at 3FCh
// next to COM1's at 3F8h): where they overlap the UART added first answers,
// and each one's remaining ports are its own.
TEST_F(UartRegisters, OverlappingUartsLeaveTheSharedPortsToTheFirst) {
  test::ScriptedLine::State second;
  pc::Uart& other = port->card.addUart(0x3FC, 4, std::make_unique<test::ScriptedLine>(second));
  pc::Machine& m = pc::machine();
  m.outPort(0x3FF, 0x5A);  // COM1's scratch; the second UART's LCR
  m.outPort(0x403, 0xA5);  // the second UART's scratch
  m.outPort(0x3FC, Uart::MCR_DTR);  // COM1's MCR; the second UART's THR
  EXPECT_EQ(in(7), 0x5A);
  EXPECT_EQ(other.lcr(), 0) << "3FFh reached only COM1";
  EXPECT_EQ(other.in(7), 0xA5);
  EXPECT_EQ(port->uart.mcr(), Uart::MCR_DTR);
  EXPECT_TRUE(second.output.empty()) << "3FCh sent nothing on the second line";
}

TEST_F(UartRegisters, InterruptEnableMasksEachSource) {
  arrive('x', Uart::LSR_FE);
  EXPECT_EQ(in(2), 0x01) << "IER 0: nothing reported";
  out(1, Uart::IER_RX);
  EXPECT_EQ(in(2), 0x04);
  out(1, Uart::IER_LINE);
  EXPECT_EQ(in(2), 0x06);
}

TEST_F(UartRegisters, Out2GatesTheInterruptLine) {
  pc::Machine& m = pc::machine();
  out(1, Uart::IER_THRE);
  EXPECT_FALSE(port->uart.irqOutput()) << "OUT2 off";
  out(4, Uart::MCR_OUT2);
  EXPECT_TRUE(port->uart.irqOutput());
  EXPECT_NE(m.picRequest() & 0x10, 0) << "a rising edge on IRQ 4 reached the controller";
  in(2);  // reading IIR clears the transmit-empty interrupt
  EXPECT_FALSE(port->uart.irqOutput());
}

TEST_F(UartRegisters, LineStatusNeverSetsBit7AndErrorsClearOnRead) {
  arrive(0, Uart::LSR_OE | Uart::LSR_PE | Uart::LSR_FE | Uart::LSR_BI);
  uint8_t lsr = in(5);
  EXPECT_EQ(lsr & 0x80, 0);
  EXPECT_EQ(lsr & 0x1F, 0x1F);
  EXPECT_EQ(in(5) & 0x1E, 0);
  EXPECT_EQ(in(5) & 0x01, 0x01) << "data stays ready until RBR is read";
}

TEST_F(UartRegisters, ModemStatusDeltasAreSetByChangesAndClearedByReading) {
  port->line.carrier = true;
  port->line.cts = true;
  in(6);
  port->line.carrier = false;
  port->line.cts = false;
  uint8_t msr = in(6);
  EXPECT_EQ(msr & 0xF0, 0x00);
  EXPECT_EQ(msr & (Uart::MSR_DDCD | Uart::MSR_DCTS), Uart::MSR_DDCD | Uart::MSR_DCTS);
  EXPECT_EQ(in(6) & 0x0F, 0);
}

TEST_F(UartRegisters, DivisorLatchSharesTheDataAndInterruptRegisters) {
  out(1, 0x05);
  out(3, 0x83);
  out(0, 0x34);
  out(1, 0x12);
  EXPECT_EQ(in(0), 0x34);
  EXPECT_EQ(in(1), 0x12);
  EXPECT_EQ(port->uart.divisor(), 0x1234);
  out(3, 0x03);
  EXPECT_EQ(in(1), 0x05) << "IER untouched by the latch writes";
  EXPECT_EQ(port->line.divisor, 0x1234);
  EXPECT_EQ(port->line.lcr, 0x03);
}

TEST_F(UartRegisters, HoldingRegisterWaitsForTheLine) {
  port->line.acceptLimit = 0;
  out(0, 'a');
  EXPECT_EQ(in(5) & Uart::LSR_THRE, 0);
  port->line.acceptLimit = -1;
  port->card.poll();
  EXPECT_NE(in(5) & Uart::LSR_THRE, 0);
  EXPECT_EQ(port->line.output, "a");
}

TEST_F(UartRegisters, ReceiveIsHeldWhileRbrIsUnread) {
  port->type("ab");
  host->fakeClock().advance(100'000);
  port->card.poll();
  EXPECT_EQ(in(0), 'a');
  EXPECT_EQ(port->line.input.size(), 1u) << "the host keeps the rest until RBR is free";
  port->card.poll();
  EXPECT_EQ(in(0), 'b');
}

}  // namespace
