#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/pc/pic.h"
#include "platform/pc/uart.h"
#include "platform/pc/uart_registers.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_machine.h"

namespace {

using namespace pc::uart8250;

// The UART alone, driven register by register with no driver behind it.
class UartRegisters : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &test::freshMachine();
    port = std::make_unique<test::ScriptedPort>(test::installScriptedPort(1));
  }
  uint8_t in(int offset) { return pc::machine().inPort(static_cast<uint16_t>(pc::comBaseAddress(1) + offset)); }
  void out(int offset, uint8_t v) { pc::machine().outPort(static_cast<uint16_t>(pc::comBaseAddress(1) + offset), v); }
  void arrive(uint8_t byte, uint8_t errors = 0) {
    port->typeWithErrors(byte, errors);
    host->fakeClock().advance(10'000);
    port->card.poll();
  }
  test::TestHost* host = nullptr;
  std::unique_ptr<test::ScriptedPort> port;
};

TEST_F(UartRegisters, InterruptIdentificationInPriorityOrder) {
  out(IER, 0x0F);
  arrive('x', LSR_FE);
  port->line.carrier = false;
  port->card.poll();
  // Line status, received data, transmit empty, modem status: each cleared
  // by its own action, the next one shows.
  struct Step {
    uint8_t iir;
    int clearBy;  // register read that clears it
  };
  const Step steps[] = {{0x06, LSR}, {0x04, RBR}, {0x02, IIR}, {0x00, MSR}};
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(&s - steps));
    EXPECT_EQ(in(IIR), s.iir);
    if (s.clearBy != IIR) in(s.clearBy);
  }
  EXPECT_EQ(in(IIR), 0x01) << "nothing pending";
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
  m.outPort(0x3FC, MCR_DTR);  // COM1's MCR; the second UART's THR
  EXPECT_EQ(in(SCR), 0x5A);
  EXPECT_EQ(other.lcr(), 0) << "3FFh reached only COM1";
  EXPECT_EQ(other.in(SCR), 0xA5);
  EXPECT_EQ(port->uart.mcr(), MCR_DTR);
  EXPECT_TRUE(second.output.empty()) << "3FCh sent nothing on the second line";
}

TEST_F(UartRegisters, InterruptEnableMasksEachSource) {
  arrive('x', LSR_FE);
  EXPECT_EQ(in(IIR), 0x01) << "IER 0: nothing reported";
  out(IER, IER_RX);
  EXPECT_EQ(in(IIR), 0x04);
  out(IER, IER_LINE);
  EXPECT_EQ(in(IIR), 0x06);
}

TEST_F(UartRegisters, Out2GatesTheInterruptLine) {
  pc::Machine& m = pc::machine();
  out(IER, IER_THRE);
  EXPECT_FALSE(port->uart.irqOutput()) << "OUT2 off";
  out(MCR, MCR_OUT2);
  EXPECT_TRUE(port->uart.irqOutput());
  EXPECT_NE(m.picRequest() & 0x10, 0) << "a rising edge on IRQ 4 reached the controller";
  in(IIR);  // reading IIR clears the transmit-empty interrupt
  EXPECT_FALSE(port->uart.irqOutput());
}

TEST_F(UartRegisters, LineStatusNeverSetsBit7AndErrorsClearOnRead) {
  arrive(0, LSR_OE | LSR_PE | LSR_FE | LSR_BI);
  uint8_t lsr = in(LSR);
  EXPECT_EQ(lsr & 0x80, 0);
  EXPECT_EQ(lsr & 0x1F, 0x1F);
  EXPECT_EQ(in(LSR) & 0x1E, 0);
  EXPECT_EQ(in(LSR) & 0x01, 0x01) << "data stays ready until RBR is read";
}

TEST_F(UartRegisters, ModemStatusDeltasAreSetByChangesAndClearedByReading) {
  port->line.carrier = true;
  port->line.cts = true;
  in(MSR);
  port->line.carrier = false;
  port->line.cts = false;
  uint8_t msr = in(MSR);
  EXPECT_EQ(msr & 0xF0, 0x00);
  EXPECT_EQ(msr & (MSR_DDCD | MSR_DCTS), MSR_DDCD | MSR_DCTS);
  EXPECT_EQ(in(MSR) & 0x0F, 0);
}

TEST_F(UartRegisters, DivisorLatchSharesTheDataAndInterruptRegisters) {
  out(IER, 0x05);
  out(LCR, 0x83);
  out(DLL, 0x34);
  out(DLM, 0x12);
  EXPECT_EQ(in(DLL), 0x34);
  EXPECT_EQ(in(DLM), 0x12);
  EXPECT_EQ(port->uart.divisor(), 0x1234);
  out(LCR, 0x03);
  EXPECT_EQ(in(IER), 0x05) << "IER untouched by the latch writes";
  EXPECT_EQ(port->line.parameters.speed, 25u) << "115200 / 0x1234, rounded";
}

// The line hears the speed and framing only once the latch is closed again:
// while it is open the driver is still writing the divisor.
TEST_F(UartRegisters, TheLineGetsItsParametersWhenTheLatchCloses) {
  pc::LineParameters unset;
  unset.speed = 1;
  port->line.parameters = unset;
  out(LCR, 0x80 | 0x1A);
  out(DLL, 0x06);
  out(DLM, 0x00);
  EXPECT_EQ(port->line.parameters, unset) << "nothing while the latch is open";
  out(LCR, 0x1A);
  EXPECT_EQ(port->line.parameters.speed, 19200u);
  EXPECT_EQ(port->line.parameters.dataBits, 7);
  EXPECT_EQ(port->line.parameters.parity, pc::LineParameters::Parity::EVEN);
  EXPECT_EQ(port->line.parameters.stopBits, 1);
}

TEST(UartLineParameters, TheLineControlRegisterBecomesTheFraming) {
  using Parity = pc::LineParameters::Parity;
  struct Case {
    uint8_t lcr;
    int dataBits;
    Parity parity;
    int stopBits;
  };
  const Case cases[] = {{0x00, 5, Parity::NONE, 1},  {0x03, 8, Parity::NONE, 1}, {0x06, 7, Parity::NONE, 2},
                        {0x09, 6, Parity::ODD, 1},   {0x1A, 7, Parity::EVEN, 1}, {0x2B, 8, Parity::MARK, 1},
                        {0x3F, 8, Parity::SPACE, 2}, {0x23, 8, Parity::NONE, 1},  // stick without parity: none
                        {0x43, 8, Parity::NONE, 1}};                              // a break is no framing
  for (const Case& c : cases) {
    const pc::LineParameters p = pc::lineParametersFor(12, c.lcr);
    EXPECT_EQ(p.speed, 9600u) << int(c.lcr);
    EXPECT_EQ(p.dataBits, c.dataBits) << int(c.lcr);
    EXPECT_EQ(p.parity, c.parity) << int(c.lcr);
    EXPECT_EQ(p.stopBits, c.stopBits) << int(c.lcr);
  }
}

TEST(UartLineParameters, DivisorsBecomeTheRateTheyName) {
  struct Case {
    uint16_t divisor;
    unsigned rate;
  };
  const Case cases[] = {{1, 115200}, {2, 57600}, {3, 38400}, {6, 19200}, {8, 14400},  {12, 9600},  {48, 2400},
                        {57, 2000},  {58, 2000}, {64, 1800}, {859, 134}, {1047, 110}, {2304, 50},  {5, 23040},
                        {7, 16457},  {0, 2}};  // 0 divides by 65536
  for (const Case& c : cases) EXPECT_EQ(pc::rateForDivisor(c.divisor), c.rate) << c.divisor;
}

TEST_F(UartRegisters, HoldingRegisterWaitsForTheLine) {
  port->line.acceptLimit = 0;
  out(THR, 'a');
  EXPECT_EQ(in(LSR) & LSR_THRE, 0);
  port->line.acceptLimit = -1;
  port->card.poll();
  EXPECT_NE(in(LSR) & LSR_THRE, 0);
  EXPECT_EQ(port->line.output, "a");
}

TEST_F(UartRegisters, ReceiveIsHeldWhileRbrIsUnread) {
  port->type("ab");
  host->fakeClock().advance(100'000);
  port->card.poll();
  EXPECT_EQ(in(RBR), 'a');
  EXPECT_EQ(port->line.input.size(), 1u) << "the host keeps the rest until RBR is free";
  port->card.poll();
  EXPECT_EQ(in(RBR), 'b');
}

}  // namespace

// Inside a service loop with interrupts off the UART keeps its interrupt
// output to itself until the loop ends; the controller must then hold the
// very requests it would have had from every change as it happened.
TEST(UartHeldOutput, TheControllerEndsAsIfEveryChangeHadReachedIt) {
  using Access = std::pair<int, int>;  // register, value to write or -1 to read
  struct Case {
    const char* name;
    bool startTaken;  // the transmit interrupt is up and the CPU took it before the loop
    std::vector<Access> loop;
  };
  const Case cases[] = {
      {"a byte sent and its interrupt read", false, {{THR, 'a'}, {IIR, -1}}},
      {"a byte sent, its interrupt left up", false, {{IIR, -1}, {THR, 'a'}}},
      {"a taken interrupt read, then a byte sent", true, {{IIR, -1}, {THR, 'b'}}},
      {"a taken interrupt read and nothing more", true, {{IIR, -1}}},
      {"a taken interrupt left alone", true, {{LSR, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t requests[2] = {};
    for (bool held : {false, true}) {
      test::freshMachine();
      test::ScriptedPort port = test::installScriptedPort(1);
      pc::Machine& m = pc::machine();
      const uint16_t base = port.uart.base();
      m.outPort(pc::PIC1_MASK, static_cast<uint8_t>(m.inPort(pc::PIC1_MASK) & ~(1u << 4)));
      m.outPort(static_cast<uint16_t>(base + MCR), MCR_OUT2);
      if (c.startTaken) {
        m.outPort(static_cast<uint16_t>(base + IER), IER_THRE);  // up, and taken at once
        ASSERT_EQ(m.picRequest() & (1u << 4), 0u);
      } else {
        m.outPort(static_cast<uint16_t>(base + IER), IER_THRE);
        (void)m.inPort(static_cast<uint16_t>(base + IIR));  // cleared while it was let in
      }
      m.disableInterrupts();
      if (held) port.uart.beginService();
      for (auto [reg, value] : c.loop) {
        if (value < 0) (void)port.uart.in(static_cast<uint16_t>(reg));
        else port.uart.out(static_cast<uint16_t>(reg), static_cast<uint8_t>(value));
      }
      if (held) port.uart.endService();
      requests[held] = m.picRequest();
    }
    EXPECT_EQ(requests[1], requests[0]);
  }
}
