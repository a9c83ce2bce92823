// Opening, reconfiguring and closing ports, the interrupt hooks, and giving
// everything back at the end of the program.
#include <memory>

#include "platform/pc/machine.h"
#include "serial/port_record.h"
#include "serial/serial.h"

namespace serial {

namespace {

struct BaudEntry {
  int16_t code;
  uint16_t divisor;
};

constexpr BaudEntry BAUD_TABLE[18] = {
    {50, 2304},  {75, 1536},  {110, 1047}, {134, 859},   {150, 768},   {300, 384},
    {600, 192},  {1200, 96},  {1800, 64},  {2000, 57},   {2400, 48},   {4800, 24},
    {9600, 12},  {14400, 8},  {19200, 6},  {-384, 3},    {-576, 2},    {-1152, 1}};

// Line control bits of the parity codes: none, odd, even, mark, space.
constexpr uint8_t PARITY_BITS[5] = {0, LCR_PARITY_ENABLE, LCR_PARITY_ENABLE | LCR_EVEN_PARITY,
                                    LCR_PARITY_ENABLE | LCR_STICK_PARITY,
                                    LCR_PARITY_ENABLE | LCR_EVEN_PARITY | LCR_STICK_PARITY};

uint8_t irqVector(int irq) { return static_cast<uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8); }

uint16_t maskPort(int irq) { return irq < 8 ? PIC1_MASK : PIC2_MASK; }
uint8_t maskBit(int irq) { return static_cast<uint8_t>(1u << (irq & 7)); }

// Vector changes go through DOS, so that hooks on 21h see them.
pc::FarPtr getVector(uint8_t n) {
  pc::Registers r;
  r.ax = static_cast<uint16_t>(0x3500 | n);
  pc::machine().callInterrupt(0x21, r);
  return {r.es, r.bx};
}

void setVector(uint8_t n, pc::FarPtr p) {
  pc::Registers r;
  r.ax = static_cast<uint16_t>(0x2500 | n);
  r.ds = p.segment;
  r.dx = p.offset;
  pc::machine().callInterrupt(0x21, r);
}

// The first part of the open: the port table entry, the baud code, the line
// settings and the register addresses. Returns the line control value, or
// -1 with result set when a value is refused.
int takeLineSettings(PortRecord& r, int port, int baudCode, int parityCode, int stopBits, int dataBits,
                     uint16_t& divisor, int16_t& result) {
  r.irq = driver.portTable[port - 1].irq;
  r.baseAddress = driver.portTable[port - 1].baseAddress;
  const BaudEntry* entry = nullptr;
  for (const BaudEntry& e : BAUD_TABLE)
    if (e.code == baudCode) entry = &e;
  if (!entry) {
    result = ERR_BAD_BAUD;
    return -1;
  }
  r.baudCode = entry->code;
  divisor = entry->divisor;
  if (parityCode < 0 || parityCode > 4) {
    result = ERR_BAD_PARITY;
    return -1;
  }
  r.parityCode = static_cast<uint8_t>(parityCode);
  if (stopBits != 1 && stopBits != 2) {
    result = ERR_BAD_STOP_BITS;
    return -1;
  }
  r.stopBitCount = static_cast<uint8_t>(stopBits);
  if (dataBits < 5 || dataBits > 8) {
    result = ERR_BAD_DATA_BITS;
    return -1;
  }
  r.dataBitCount = static_cast<uint8_t>(dataBits);
  uint8_t lcr = static_cast<uint8_t>((dataBits - 5) | (stopBits == 2 ? LCR_TWO_STOP_BITS : 0) | PARITY_BITS[parityCode]);
  uint16_t b = r.baseAddress;
  r.ierPort = b + IER;
  r.iirPort = b + IIR;
  r.lcrPort = b + LCR;
  r.mcrPort = b + MCR;
  r.lsrPort = b + LSR;
  r.msrPort = b + MSR;
  return lcr;
}

void programLine(PortRecord& r, uint16_t divisor, uint8_t lcr) {
  outb(r.lcrPort, inb(r.lcrPort) | LCR_DLAB);
  outb(r.baseAddress, divisor & 0xFF);
  outb(r.ierPort, divisor >> 8);
  outb(r.lcrPort, lcr & ~LCR_DLAB);
}

// The last part of the open: interrupts on, the modem lines up, the UART
// drained, the record reset and the line unmasked.
void startPort(PortRecord& r) {
  outb(r.ierPort, IER_ALL);
  outb(r.mcrPort, MCR_DTR | MCR_RTS | MCR_OUT2);
  do {
    r.lastLsr = inb(r.lsrPort);
    r.lastMsr = inb(r.msrPort);
    inb(r.baseAddress);
  } while (!(inb(r.iirPort) & IIR_NO_INTERRUPT));
  r.isOpen = 1;
  r.lineErrorTicks = 0;
  r.suspended = 0;
  r.bytesSent = 0;
  r.breakCount = r.framingErrorCount = r.parityErrorCount = r.overrunCount = 0;
  r.pacingTicks = 0;
  r.pacingValue = 0;
  resetTransmitRing(r);
  resetReceiveRing(r);
  uint16_t mp = maskPort(r.irq);
  outb(mp, inb(mp) & ~maskBit(r.irq));
}

void takeIrqLine(int slot, PortRecord& r) {
  IrqServiceList& list = driver.irqLists[r.irq];
  uint8_t n = irqVector(r.irq);
  if (!list.vectorSaved) {
    list.savedVector = getVector(n);
    list.vectorSaved = true;
  }
  driver.slotTookLine[slot] = true;
  if (list.count < SLOT_COUNT) {
    list.entries[list.count] = slot;
    ++list.count;
  }
  setVector(n, driver.irqHandlers[r.irq]);
}

void leaveIrqLine(int slot, int irq) {
  IrqServiceList& list = driver.irqLists[irq];
  for (int i = 0; i < list.count; ++i) {
    if (list.entries[i] != slot) continue;
    for (int j = i; j + 1 < SLOT_COUNT; ++j) list.entries[j] = list.entries[j + 1];
    list.entries[SLOT_COUNT - 1] = NO_SLOT;
    --list.count;
    break;
  }
  if (list.count == 0 && list.vectorSaved) {
    setVector(irqVector(irq), list.savedVector);
    list.vectorSaved = false;
  }
}

void hookInterrupts() {
  driver.previousTick = getVector(0x1C);
  driver.previousTerminate = getVector(0x20);
  driver.previousDos = getVector(0x21);
  driver.previousDosIdle = getVector(0x28);
  driver.hooksSaved = true;
  // 21h last: once it is hooked, a change of 1Ch is refused.
  setVector(0x1C, driver.tickHandler);
  setVector(0x20, driver.terminateHandler);
  setVector(0x28, driver.dosIdleHandler);
  setVector(0x21, driver.dosHandler);
}

void onDos(pc::Registers& r) {
  pc::Machine& m = pc::machine();
  if (r.ax == 0x4B00) {
    ++driver.childCount;
    uint16_t running = driver.childCount;
    m.callFar(driver.previousDos, r);
    // The command processor here is a host process whose own terminate never
    // passes this hook: when the call returns, the child has ended.
    if (driver.childCount >= running) driver.childCount = static_cast<uint16_t>(running - 1);
    return;
  } else if (r.ah() == 0x4C || r.ah() == 0x00) {
    if (driver.childCount == 0) {
      closeAllPorts();
      driver.terminating = true;
    } else {
      --driver.childCount;
    }
  } else if (r.ax == 0x251C && driver.childCount == 0 && !driver.terminating) {
    // The tick hook must stay the driver's while it runs.
    r.carry = false;
    return;
  }
  m.callFar(driver.previousDos, r);
}

void onTerminate(pc::Registers& r) {
  if (driver.childCount != 0) --driver.childCount;
  else closeAllPorts();
  pc::machine().callFar(driver.previousTerminate, r);
}

void onDosIdle(pc::Registers& r) {
  ++driver.tickReentry;
  pc::machine().callFar(driver.previousDosIdle, r);
  --driver.tickReentry;
}

}  // namespace

void installHandlers() {
  pc::Machine& m = pc::machine();
  for (int irq = 0; irq < IRQ_COUNT; ++irq)
    driver.irqHandlers[irq] = m.registerHandler([irq](pc::Registers& r) { onIrq(irq, r); });
  driver.tickHandler = m.registerHandler(onTimerTick);
  driver.terminateHandler = m.registerHandler(onTerminate);
  driver.dosHandler = m.registerHandler(onDos);
  driver.dosIdleHandler = m.registerHandler(onDosIdle);
}

void restorePortHardware(PortRecord& r) {
  uint16_t mp = maskPort(r.irq);
  outb(mp, inb(mp) | maskBit(r.irq));
  outb(r.lcrPort, inb(r.lcrPort) | LCR_DLAB);
  outb(r.baseAddress, r.savedDivisorLow);
  outb(r.ierPort, r.savedDivisorHigh);
  outb(r.lcrPort, inb(r.lcrPort) & ~LCR_DLAB);
  outb(r.ierPort, r.savedIer);
  outb(r.lcrPort, r.savedLcr);
  outb(r.mcrPort, r.savedMcr);
  r.isOpen = 0;
}

void closeAllPorts() {
  for (int slot = SLOT_COUNT - 1; slot >= 0; --slot) {
    if (!driver.slotTookLine[slot]) continue;
    PortRecord& r = driver.records[slot];
    restorePortHardware(r);
    leaveIrqLine(slot, r.irq);
    driver.slotTookLine[slot] = false;
  }
  // A line can still be held by a slot that reopened on another one.
  for (int irq = 0; irq < IRQ_COUNT; ++irq) {
    IrqServiceList& list = driver.irqLists[irq];
    if (list.vectorSaved) setVector(irqVector(irq), list.savedVector);
    list = IrqServiceList{};
  }
  if (driver.hooksSaved) {
    ++driver.tickReentry;
    driver.terminating = true;
    setVector(0x1C, driver.previousTick);
    setVector(0x20, driver.previousTerminate);
    setVector(0x28, driver.previousDosIdle);
    setVector(0x21, driver.previousDos);
    driver.hooksSaved = false;
    --driver.tickReentry;
  }
  for (int slot = 0; slot < SLOT_COUNT; ++slot) {
    driver.slotInUse[slot] = false;
    driver.records[slot].baseAddress = 0;
    driver.records[slot].irq = 0;
  }
  driver.portSlot.fill(NO_SLOT);
}

}  // namespace serial

using namespace serial;

int16_t openPort(int port, int baudCode, int parityCode, int stopBits, int dataBits) {
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpPort(port, result);
  if (!r) return result;
  uint16_t divisor = 0;
  if (r->isOpen) {
    // Opening an open port again: check the new settings on a scratch record
    // first, then give the UART and the line back, so that the state saved
    // below is the board's and not the driver's own.
    auto probe = std::make_unique<PortRecord>();
    if (takeLineSettings(*probe, port, baudCode, parityCode, stopBits, dataBits, divisor, result) < 0) return result;
    restorePortHardware(*r);
    leaveIrqLine(slotOf(*r), r->irq);
  }
  int lcr = takeLineSettings(*r, port, baudCode, parityCode, stopBits, dataBits, divisor, result);
  if (lcr < 0) return result;
  r->savedMcr = inb(r->mcrPort);
  r->savedIer = inb(r->ierPort);
  r->savedLcr = inb(r->lcrPort);
  outb(r->lcrPort, r->savedLcr | LCR_DLAB);
  r->savedDivisorLow = inb(r->baseAddress);
  r->savedDivisorHigh = inb(r->ierPort);
  programLine(*r, divisor, static_cast<uint8_t>(lcr));
  int slot = slotOf(*r);
  takeIrqLine(slot, *r);
  if (!driver.hooksSaved) hookInterrupts();
  startPort(*r);
  return SERIAL_OK;
}

int16_t reconfigurePort(int port, int baudCode, int parityCode, int stopBits, int dataBits) {
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return result;
  uint16_t divisor = 0;
  int lcr = takeLineSettings(*r, port, baudCode, parityCode, stopBits, dataBits, divisor, result);
  if (lcr < 0) return result;
  programLine(*r, divisor, static_cast<uint8_t>(lcr));
  startPort(*r);
  return SERIAL_OK;
}

int16_t closePort(int port) {
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return result;
  restorePortHardware(*r);
  leaveIrqLine(slotOf(*r), r->irq);
  return SERIAL_OK;
}
