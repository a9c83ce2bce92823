/*
 * Opens, closes, reconfigures and releases serial ports on a simulated PC, then compares the
 * return codes, UART registers, interrupt vectors and mask, and the driver's own tables. A port
 * number needs one of two slots; an open then saves the state it finds, programs the UART and
 * hooks vectors, and a close puts that back. The fixture supplies COM1 as com1, and tests that
 * need more UARTs add them to its card. Some tests end the program or a child of it, since ports
 * must close at the former and stay open at the latter.
 */
#include <functional>

#include "platform/pc/bios_data.h"
#include "platform/pc/uart.h"
#include "serial/port_record.h"
#include "tests/serial/serial_fixture.h"

namespace {

using serialtest::SerialTest;

struct ResultCase {
  const char* what;
  std::function<int16_t()> run;
  int16_t expected;
};

class ResultCodes : public SerialTest {};

TEST_F(ResultCodes, EveryCodeFromItsCause) {
  // COM3 has a UART too, COM2 and COM4 answer nothing.
  test::installScriptedPort(3, &com1->card);
  // Row order matters, because the rows share one driver. The DTR row needs a port that was never
  // opened, the 8193-byte write and the refused release need COM1 open, and the last row needs
  // both slots taken. -7936 is 57600 wrapped to 16 bits (57600 - 65536), whereas the accepted code
  // for that speed is -576. 8193 is one byte more than the default transmit ring, and transmission
  // is held so that nothing drains first.
  std::vector<ResultCase> cases = {
      {"port 0", [] { return openPort(0, 2400, 0, 1, 8); }, ERR_BAD_PORT},
      {"port 17", [] { return openPort(17, 2400, 0, 1, 8); }, ERR_BAD_PORT},
      {"release port 17", [] { return releasePort(17); }, ERR_BAD_PORT},
      {"57600 as 16 bits", [] { return openPort(1, -7936, 0, 1, 8); }, ERR_BAD_BAUD},
      {"76800", [] { return openPort(1, -768, 0, 1, 8); }, ERR_BAD_BAUD},
      {"parity 5", [] { return openPort(1, 2400, 5, 1, 8); }, ERR_BAD_PARITY},
      {"parity -1", [] { return openPort(1, 2400, -1, 1, 8); }, ERR_BAD_PARITY},
      {"stop bits 0", [] { return openPort(1, 2400, 0, 0, 8); }, ERR_BAD_STOP_BITS},
      {"stop bits 3", [] { return openPort(1, 2400, 0, 3, 8); }, ERR_BAD_STOP_BITS},
      {"data bits 4", [] { return openPort(1, 2400, 0, 1, 4); }, ERR_BAD_DATA_BITS},
      {"data bits 9", [] { return openPort(1, 2400, 0, 1, 9); }, ERR_BAD_DATA_BITS},
      {"read before open",
       [] {
         std::string text;
         return readString(1, 1, text);
       },
       ERR_NOT_OPEN},
      {"DTR before any open", [] { return raiseDtr(1); }, ERR_NO_MODEM_CONTROL},
      {"IRQ 16", [] { return setPortAddressAndIrq(1, 0x3F8, 16); }, ERR_BAD_IRQ},
      {"receive ring of 100", [] { return setReceiveBufferSize(1, 100); }, ERR_BAD_BUFFER_SIZE},
      {"nothing at COM2", [] { return openPort(2, 2400, 0, 1, 8); }, ERR_NO_UART},
      {"open COM1", [] { return openPort(1, 2400, 0, 1, 8); }, SERIAL_OK},
      {"8193 bytes",
       [] {
         (void)holdTransmit(1);
         return writeString(1, std::string(8193, 'x'));
       },
       ERR_NO_ROOM},
      {"release open COM1", [] { return releasePort(1); }, ERR_PORT_OPEN},
      {"COM3 takes slot 2", [] { return allocatePort(3); }, SERIAL_OK},
      // COM5 shares COM1's address, but both slots are bound already.
      {"third port", [] { return allocatePort(5); }, ERR_NO_FREE_SLOT},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST_F(ResultCodes, OpenLevelRoutinesOnANeverOpenedPortBindItAnyway) {
  using Call = std::function<int16_t()>;
  int a, b, c, d, e, f, g, h;
  std::string s = "xx", taken;
  std::vector<std::pair<const char*, Call>> calls = {
      {"writeString", [] { return writeString(1, "x"); }},
      {"readString", [&] { return readString(1, 1, taken); }},
      {"getModemStatusBits", [&] { return getModemStatusBits(1, a, b, c, d, e, f, g, h); }},
      {"getReceiveCount", [&] { return getReceiveCount(1, a); }},
      {"getTransmitCounts", [&] { return getTransmitCounts(1, a, b); }},
      {"suspendPort", [] { return suspendPort(1); }},
      {"resumePort", [] { return resumePort(1); }},
      {"closePort", [] { return closePort(1); }},
      {"reconfigurePort", [] { return reconfigurePort(1, 2400, 0, 1, 8); }},
      {"readIntoString", [&] { return readIntoString(1, s, a); }},
      {"findInReceiveBuffer", [&] { return findInReceiveBuffer(1, 'x', a); }},
      {"flushTransmit", [] { return flushTransmit(1); }},
      {"flushReceive", [] { return flushReceive(1); }},
      {"getLineSettings", [&] { return getLineSettings(1, a, b, c, d); }},
      {"getErrorCounts", [&] { return getErrorCounts(1, a, b, c, d); }},
      {"setFlowChars", [] { return setFlowChars(1, 1, 2); }},
      {"getPacingTicks", [&] { return getPacingTicks(1, a); }},
  };
  for (auto& [name, call] : calls) EXPECT_EQ(call(), ERR_NOT_OPEN) << name;
  // portSlot is indexed by port number less one, and its value is a slot number, so this 0 means
  // that COM1 holds slot 0.
  EXPECT_EQ(serial::driver.portSlot[0], 0);
  // Lookup-level routines work on the bound, closed port.
  EXPECT_EQ(setXoffTimeout(1, 10), SERIAL_OK);
}

class OpenPort : public SerialTest {};

TEST_F(OpenPort, DivisorForEveryBaudCode) {
  struct Case {
    int code;
    uint16_t divisor;
  };
  // A positive code is the speed itself and a negative one is the speed in hundreds, negated. The
  // divisor is 115200 over the speed with the fraction dropped: 134 gives 859.7 and so 859, while
  // -384 means 38400 and gives 3.
  const Case cases[] = {{50, 2304}, {75, 1536}, {110, 1047}, {134, 859}, {150, 768}, {300, 384},
                        {600, 192}, {1200, 96}, {1800, 64},  {2000, 57}, {2400, 48}, {4800, 24},
                        {9600, 12}, {14400, 8}, {19200, 6},  {-384, 3},  {-576, 2},  {-1152, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(openPort(1, c.code, 0, 1, 8), SERIAL_OK) << c.code;
    EXPECT_EQ(com1->uart.divisor(), c.divisor) << c.code;
    EXPECT_EQ(com1->line.parameters.speed, static_cast<unsigned>(c.code > 0 ? c.code : -c.code * 100))
        << "the line is told the speed too, " << c.code;
    int baud, parity, stop, data;
    (void)getLineSettings(1, baud, parity, stop, data);
    EXPECT_EQ(baud, c.code);
    (void)closePort(1);
  }
}

TEST_F(OpenPort, LineControlValues) {
  struct Case {
    int parity, stop, data;
    uint8_t lcr;
  };
  // Bits 0-1 hold the data bits less 5, bit 2 marks two stop bits and bits 3-5 carry the parity.
  // In the first row 7 data bits give 2 and even parity gives 0x18, together 0x1A.
  const Case cases[] = {{2, 1, 7, 0x1A}, {0, 1, 8, 0x03}, {1, 2, 5, 0x0C}, {3, 1, 6, 0x29}, {4, 2, 8, 0x3F}};
  for (const Case& c : cases) {
    ASSERT_EQ(openPort(1, 2400, c.parity, c.stop, c.data), SERIAL_OK);
    EXPECT_EQ(com1->uart.lcr(), c.lcr) << c.parity << c.stop << c.data;
    (void)closePort(1);
  }
}

TEST_F(OpenPort, ProgramsInterruptsModemLinesAndTheController) {
  openFast();
  EXPECT_EQ(com1->uart.ier(), 0x0F);
  // DTR (1), RTS (2) and OUT2 (8). On a PC, OUT2 gates the UART's interrupt line, so without it no
  // interrupt would reach the controller.
  EXPECT_EQ(com1->uart.mcr(), 0x0B);
  EXPECT_TRUE(com1->line.dtr && com1->line.rts);
  EXPECT_EQ(pc::machine().picMask() & 0x10, 0) << "IRQ 4 unmasked";
  EXPECT_EQ(pc::machine().vector(0x0C), serial::driver.irqHandlers[4]);
}

TEST_F(OpenPort, CloseGivesTheUartBackExactlyAsFound) {
  pc::Machine& m = pc::machine();
  // The board left 9600 7E1, DTR on and RTS off, interrupts off.
  m.outPort(0x3FB, 0x80);
  // The 0x80 just written turns 3F8h and 3F9h into the divisor latch, so these writes set 12,
  // which is 9600. Writing 0x1A clears that bit, and 3F9h is the interrupt enable register again
  // for the write after it.
  m.outPort(0x3F8, 12);
  m.outPort(0x3F9, 0);
  m.outPort(0x3FB, 0x1A);
  m.outPort(0x3F9, 0x00);
  m.outPort(0x3FC, 0x01);
  ASSERT_EQ(openPort(1, -384, 0, 2, 8), SERIAL_OK);
  EXPECT_EQ(com1->uart.divisor(), 3);
  EXPECT_EQ(closePort(1), SERIAL_OK);
  EXPECT_EQ(com1->uart.divisor(), 12);
  EXPECT_EQ(com1->uart.lcr(), 0x1A);
  EXPECT_EQ(com1->uart.ier(), 0x00);
  EXPECT_EQ(com1->uart.mcr(), 0x01);
  EXPECT_TRUE(com1->line.dtr) << "the call stays up";
  EXPECT_FALSE(com1->line.rts);
  EXPECT_NE(m.picMask() & 0x10, 0) << "IRQ 4 masked again";
  EXPECT_EQ(m.vector(0x0C), m.defaultVector(0x0C)) << "the last port off the line gives its vector back";
}

// The second open must not record the driver's own settings as the state to restore. If it did,
// the close would leave MCR at 0x0B instead of 0x01.
TEST_F(OpenPort, OpeningAnOpenPortAgainStillRestoresTheBoardsState) {
  pc::Machine& m = pc::machine();
  m.outPort(0x3FC, 0x01);
  (void)openPort(1, 2400, 0, 1, 8);
  ASSERT_EQ(openPort(1, 9600, 2, 1, 7), SERIAL_OK);
  EXPECT_EQ(serial::driver.irqLists[4].count, 1);
  (void)closePort(1);
  EXPECT_EQ(com1->uart.mcr(), 0x01);
  EXPECT_EQ(m.vector(0x0C), m.defaultVector(0x0C));
}

TEST_F(OpenPort, EmptyAddressFailsBeforeAnythingIsWrittenAndBindsNothing) {
  auto before = serialtest::vectorTable();
  uint16_t mask = pc::machine().picMask();
  EXPECT_EQ(openPort(2, 2400, 0, 1, 8), ERR_NO_UART);
  EXPECT_EQ(serial::driver.portSlot[1], serial::NO_SLOT);
  EXPECT_FALSE(serial::driver.slotInUse[0] || serial::driver.slotInUse[1]);
  EXPECT_EQ(serialtest::vectorTable(), before);
  EXPECT_EQ(pc::machine().picMask(), mask);
}

TEST_F(OpenPort, FailedCheckWritesNothingToTheUart) {
  com1->uart.out(4, 0x01);
  EXPECT_EQ(openPort(1, 2400, 0, 1, 9), ERR_BAD_DATA_BITS);
  EXPECT_EQ(com1->uart.mcr(), 0x01);
  EXPECT_EQ(com1->uart.ier(), 0x00);
  // Settings are rejected after the port is bound, unlike an empty address, so COM1 keeps its slot
  // until it is released.
  EXPECT_EQ(serial::driver.portSlot[0], 0) << "the port stays bound";
}

TEST_F(OpenPort, AddressAndIrqOverrideTakeEffectAtTheNextOpen) {
  // This UART sits at 2E8h, the address COM1 is about to be given, so the test can see which of
  // the two gets programmed.
  auto com4 = test::installScriptedPort(4, &com1->card);
  ASSERT_EQ(setPortAddressAndIrq(1, 0x2E8, 5), SERIAL_OK);
  int base = 0, irq = 0;
  (void)getPortAddressAndIrq(1, base, irq);
  EXPECT_EQ(base, 0x2E8);
  EXPECT_EQ(irq, 5);
  EXPECT_EQ(serial::driver.portSlot[0], serial::NO_SLOT) << "setting the address binds nothing";
  ASSERT_EQ(openPort(1, 2400, 0, 1, 8), SERIAL_OK);
  EXPECT_EQ(com4.uart.mcr(), 0x0B);
  EXPECT_EQ(com1->uart.mcr(), 0x00);
  EXPECT_EQ(pc::machine().vector(0x0D), serial::driver.irqHandlers[5]);
  EXPECT_EQ(pc::machine().picMask() & 0x20, 0);
}

TEST_F(OpenPort, ReconfigureChangesTheLineAndDiscardsQueuedData) {
  // Transmission is held below so that the text stays in the ring. If it could go out, an empty
  // ring at the end would not prove that it was discarded.
  openFast();
  (void)holdTransmit(1);
  (void)writeString(1, "queued");
  com1->type("abc");
  serialtest::deliverInput(*com1);
  ASSERT_EQ(serialtest::receiveCount(1), 3);
  EXPECT_EQ(reconfigurePort(1, 1200, 2, 1, 7), SERIAL_OK);
  EXPECT_EQ(com1->uart.divisor(), 96);
  EXPECT_EQ(com1->uart.lcr(), 0x1A);
  EXPECT_EQ(serialtest::receiveCount(1), 0);
  EXPECT_EQ(serialtest::pendingCount(1), 0);
}

TEST_F(OpenPort, IrqOnTheSecondControllerIsUnmaskedAcknowledgedAndMaskedThere) {
  pc::Machine& m = pc::machine();
  (void)setPortAddressAndIrq(1, 0x3F8, 10);
  // A UART wired to line 10 at COM2's address.
  test::ScriptedLine::State state;
  com1->card.addUart(0x2F8, 10, std::make_unique<test::ScriptedLine>(state));
  (void)setPortAddressAndIrq(2, 0x2F8, 10);
  ASSERT_EQ(openPort(2, -1152, 0, 1, 8), SERIAL_OK);
  EXPECT_EQ(m.vector(0x72), serial::driver.irqHandlers[10]);
  EXPECT_EQ(m.picMask() & 0x0400, 0);
  state.input.emplace_back('k', 0);
  for (int i = 0; i < 20 && serialtest::receiveCount(2) == 0; ++i) m.idle(std::chrono::milliseconds(1));
  EXPECT_EQ(serialtest::receiveCount(2), 1);
  // The second controller signals through the first, so the interrupt stays in service until both
  // have received an end-of-interrupt.
  EXPECT_EQ(m.picInService(), 0) << "acknowledged at both controllers";
  (void)closePort(2);
  EXPECT_NE(m.picMask() & 0x0400, 0);
  EXPECT_EQ(m.vector(0x72), m.defaultVector(0x72));
}

class DriverStart : public SerialTest {};

TEST_F(DriverStart, BiosComWordsReplaceTheTableAndZeroWordsLeaveIt) {
  pc::Machine& m = pc::machine();
  pc::bda::setComBase(m, 1, 0x2E8);
  pc::bda::setComBase(m, 2, 0);
  initialiseDriver();
  int base, irq;
  (void)getPortAddressAndIrq(1, base, irq);
  EXPECT_EQ(base, 0x2E8);
  (void)getPortAddressAndIrq(2, base, irq);
  EXPECT_EQ(base, 0x2F8);
  // A later PS2 keyword is not undone by the BIOS words.
  usePs2PortTable();
  (void)getPortAddressAndIrq(3, base, irq);
  EXPECT_EQ(base, 0x3220);
  initialiseDriver();
  (void)getPortAddressAndIrq(3, base, irq);
  EXPECT_EQ(base, 0x3220);
}

TEST_F(DriverStart, Ps2ModelsGetThePs2Table) {
  struct Case {
    uint8_t model, submodel;
    bool carry;
    bool ps2;
  };
  // Model FCh depends on its submodel: 4, 5 and 9 select the PS2 table and 1 does not. The last
  // row sets carry, so the call failed and the FAh it left must be ignored.
  const Case cases[] = {{0xFA, 0, false, true},  {0xF8, 0, false, true},  {0xFC, 4, false, true},
                        {0xFC, 5, false, true},  {0xFC, 9, false, true},  {0xFC, 1, false, false},
                        {0xFB, 0, false, false}, {0xFA, 0, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "model " << std::hex << int(c.model) << "/" << int(c.submodel)
                                      << (c.carry ? ", call refused" : ""));
    test::freshMachine();
    pc::Machine& m = pc::machine();
    pc::bda::setComBase(m, 3, 0);  // no BIOS word for COM3 to override the table
    // INT 15h function C0h returns ES:BX pointing at a table with the model at offset 2 and the
    // submodel at offset 3. The handler below returns 9000h:0 to match.
    m.pokeByte(0x9000, 2, c.model);
    m.pokeByte(0x9000, 3, c.submodel);
    m.setVector(0x15, m.registerHandler([c](pc::Registers& r) {
      if (r.ah() != 0xC0) return;
      r.carry = c.carry;
      r.setAh(c.carry ? 0x86 : 0);
      r.es = 0x9000;
      r.bx = 0;
    }));
    initialiseDriver();
    int base, irq;
    (void)getPortAddressAndIrq(3, base, irq);
    EXPECT_EQ(base, c.ps2 ? 0x3220 : 0x3E8) << int(c.model) << "/" << int(c.submodel);
    (void)getPortAddressAndIrq(2, base, irq);
    EXPECT_EQ(irq, 3);
    (void)getPortAddressAndIrq(16, base, irq);
    EXPECT_EQ(irq, c.ps2 ? 3 : 4);
    (void)getPortAddressAndIrq(1, base, irq);
    EXPECT_EQ(irq, 4) << "COM1 keeps its IRQ";
  }
}

class ProgramEnd : public SerialTest {};

TEST_F(ProgramEnd, VectorTableAfterTheEndIsExactlyAsBeforeTheFirstOpen) {
  pc::Machine& m = pc::machine();
  auto com2 = test::installScriptedPort(2, &com1->card);
  // Something else already owned 0Ch and the DOS vectors.
  m.setVector(0x0C, m.registerHandler([](pc::Registers&) {}));
  // Taken after the foreign 0Ch handler is in place, so the end has to give back that handler and
  // not the machine's default.
  auto before = serialtest::vectorTable();
  uint16_t maskBefore = m.picMask();
  (void)openPort(1, 2400, 0, 1, 8);
  (void)openPort(2, 2400, 0, 1, 8);
  // COM1 closes and reopens on another line while COM2 keeps IRQ 3.
  (void)closePort(1);
  (void)setPortAddressAndIrq(1, 0x3F8, 3);
  ASSERT_EQ(openPort(1, 2400, 0, 1, 8), SERIAL_OK);
  EXPECT_EQ(serial::driver.irqLists[3].count, 2);
  // These must be hooked by now, or finding them unchanged after the end would prove nothing. 0Bh
  // is IRQ 3, which both ports now share.
  for (uint8_t v : {0x1C, 0x20, 0x21, 0x28, 0x0B}) EXPECT_NE(m.vector(v), before[v]) << int(v);
  try {
    m.exitProgram(0);
    FAIL() << "the program should have ended";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  auto after = serialtest::vectorTable();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(after[i], before[i]) << "vector " << std::hex << i;
  EXPECT_EQ(m.picMask() & 0x18, (maskBefore | 0x18) & 0x18) << "both lines masked";
  EXPECT_EQ(com1->uart.mcr(), 0x00);
  EXPECT_EQ(com2.uart.mcr(), 0x00);
}

TEST_F(ProgramEnd, TimerVectorChangeIsIgnoredWhileHookedAndAllowedAfter) {
  pc::Machine& m = pc::machine();
  openFast();
  pc::FarPtr other = m.registerHandler([](pc::Registers&) {});
  pc::Registers r;
  // Function 25h of INT 21h sets vector AL to DS:DX, so this asks to replace the timer tick
  // vector. Carry starts set so that finding it clear shows the caller was told of success,
  // although the driver kept its handler.
  r.ax = 0x251C;
  r.ds = other.segment;
  r.dx = other.offset;
  r.carry = true;
  m.callInterrupt(0x21, r);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(m.vector(0x1C), serial::driver.tickHandler);
  // Other vectors still change.
  r.ax = 0x2560;
  m.callInterrupt(0x21, r);
  EXPECT_EQ(m.vector(0x60), other);
  serial::closeAllPorts();
  r.ax = 0x251C;
  m.callInterrupt(0x21, r);
  EXPECT_EQ(m.vector(0x1C), other);
}

// A DOS below the driver whose exec runs a child that ends with 4Ch.
class ChildProgram : public SerialTest {
 protected:
  // The handler goes in before a port is opened. The open then hooks INT 21h above it, so the
  // driver sees DOS calls first and passes them down here.
  void SetUp() override {
    SerialTest::SetUp();
    pc::Machine& m = pc::machine();
    pc::FarPtr dos = m.vector(0x21);
    m.setVector(0x21, m.registerHandler([this, dos, &m](pc::Registers& r) {
      if (r.ax == 0x4B00) {
        // The child's 4Ch is issued from the top of the INT 21h chain, nested inside the exec, so
        // it passes through the driver's hook before it comes back here.
        pc::Registers child;
        child.ax = 0x4C00;
        m.callInterrupt(0x21, child);
        return;
      }
      if (r.ah() == 0x4C) {
        ++terminations;
        return;  // this DOS ends the child and returns to its parent
      }
      m.callFar(dos, r);
    }));
  }
  int terminations = 0;
};

TEST_F(ChildProgram, AChildsTerminateDoesNotCloseThePort) {
  openFast();
  pc::Registers r;
  r.ax = 0x4B00;
  pc::machine().callInterrupt(0x21, r);
  EXPECT_EQ(terminations, 1);
  EXPECT_EQ(serial::driver.records[0].isOpen, 1);
  // The exec raised the count to 1 and the child's 4Ch lowered it again. A 4Ch that arrives at
  // zero is the program's own, as the next call shows.
  EXPECT_EQ(serial::driver.childCount, 0);
  EXPECT_EQ(writeString(1, "still here"), SERIAL_OK);
  EXPECT_EQ(com1->line.output, "still here");
  // The door's own terminate gives everything back.
  r.ax = 0x4C00;
  pc::machine().callInterrupt(0x21, r);
  EXPECT_EQ(serial::driver.records[0].isOpen, 0);
  EXPECT_EQ(pc::machine().vector(0x1C), pc::machine().defaultVector(0x1C));
  EXPECT_EQ(com1->uart.mcr(), 0x00);
}

TEST_F(ChildProgram, ChildEndingThroughInt20IsCountedToo) {
  openFast();
  pc::Machine& m = pc::machine();
  ++serial::driver.childCount;  // a child is running
  pc::FarPtr previous = serial::driver.previousTerminate;
  int calls = 0;
  // Replacing the handler that the driver chains to makes INT 20h return here with a count instead
  // of ending the program.
  serial::driver.previousTerminate = m.registerHandler([&calls](pc::Registers&) { ++calls; });
  pc::Registers r;
  m.callInterrupt(0x20, r);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(serial::driver.childCount, 0);
  EXPECT_EQ(serial::driver.records[0].isOpen, 1);
  m.callInterrupt(0x20, r);
  EXPECT_EQ(serial::driver.records[0].isOpen, 0);
  (void)previous;
}

TEST_F(ChildProgram, ExecThatReturnsWithoutATerminateStillEndsTheChild) {
  openFast();
  pc::Machine& m = pc::machine();
  // The shell here is a host process: the exec returns and no 4Ch passed.
  serial::driver.previousDos = m.registerHandler([](pc::Registers&) {});
  pc::Registers r;
  r.ax = 0x4B00;
  m.callInterrupt(0x21, r);
  // The driver has to settle the count when the exec returns. Left at 1, it would make the 4Ch
  // below look like a child's, and the port would stay open.
  EXPECT_EQ(serial::driver.childCount, 0);
  r.ax = 0x4C00;
  m.callInterrupt(0x21, r);
  EXPECT_EQ(serial::driver.records[0].isOpen, 0) << "the door's own end closes the port";
}

TEST_F(OpenPort, ReleaseFreesTheSlotForAnotherPort) {
  test::installScriptedPort(3, &com1->card);
  (void)allocatePort(1);
  (void)allocatePort(3);
  // COM1 and COM3 fill both slots. Releasing COM1 frees slot 0, which COM5 then takes, so entry 4
  // of portSlot reads 0.
  EXPECT_EQ(allocatePort(5), ERR_NO_FREE_SLOT);
  EXPECT_EQ(releasePort(1), SERIAL_OK);
  EXPECT_EQ(allocatePort(5), SERIAL_OK);
  EXPECT_EQ(serial::driver.portSlot[4], 0);
}

}  // namespace
