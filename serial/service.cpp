// The interrupt side: the service loop that moves bytes between a UART and
// the rings, the IRQ handlers and the timer-tick watchdog.
#include "platform/pc/machine.h"
#include "platform/pc/uart.h"
#include "serial/port_record.h"

namespace serial {

namespace {

// The service loop's registers through the port bus, as any other access.
struct BusRegisters {
  uint8_t readMsr(const PortRecord& r) const { return inb(r.msrPort); }
  uint8_t readLsr(const PortRecord& r) const { return inb(r.lsrPort); }
  uint8_t readIir(const PortRecord& r) const { return inb(r.iirPort); }
  uint8_t readRbr(const PortRecord& r) const { return inb(static_cast<uint16_t>(r.baseAddress + RBR)); }
  void writeThr(const PortRecord& r, uint8_t v) const { outb(static_cast<uint16_t>(r.baseAddress + THR), v); }
};

// The same registers asked of the UART behind them directly: the same reads
// and writes in the same order, without the bus's dispatch on each.
struct UartRegisters {
  pc::Uart& uart;
  uint8_t readMsr(const PortRecord&) const { return uart.in(MSR); }
  uint8_t readLsr(const PortRecord&) const { return uart.in(LSR); }
  uint8_t readIir(const PortRecord&) const { return uart.in(IIR); }
  uint8_t readRbr(const PortRecord&) const { return uart.in(RBR); }
  void writeThr(const PortRecord&, uint8_t v) const { uart.out(THR, v); }
};

// The UART that answers on every register the loop uses, when one does;
// nullptr when the bus has something else at any of them (no UART there, or
// another device, or the range of a UART that overlaps this one).
pc::Uart* uartBehind(const PortRecord& r) {
  const pc::Machine& m = pc::machine();
  pc::PortDevice* device = m.portDevice(r.baseAddress);
  pc::Uart* uart = device ? device->uart() : nullptr;
  if (!uart || uart->base() != r.baseAddress) return nullptr;
  if (r.msrPort != r.baseAddress + MSR || r.lsrPort != r.baseAddress + LSR || r.iirPort != r.baseAddress + IIR)
    return nullptr;
  if (m.portDevice(r.msrPort) != device || m.portDevice(r.lsrPort) != device || m.portDevice(r.iirPort) != device)
    return nullptr;
  return uart;
}

// Sends one byte from the transmit ring when the holding register is empty
// and neither flow control nor pacing holds it back.
template <typename Registers>
void transmitStep(PortRecord& r, const Registers& regs) {
  if (!(r.lastLsr & LSR_THRE) || r.txCount == 0 || r.pacingCountdown != 0) return;
  bool send = false;
  if (r.ctsFlow) {
    // CTS flow control overrides XOFF and the hold flag.
    if (r.lastMsr & MSR_CTS) send = true;
    else r.retryCountdown = 1;
  } else if (r.xonXoff && r.xoffReceived) {
    r.retryCountdown = 1;
  } else if (r.transmitHold) {
    r.retryCountdown = 1;
  } else {
    send = true;
  }
  if (!send) return;
  uint8_t byte = r.bufferArea[r.txReadPos];
  r.txReadPos = r.txReadPos == r.txLast ? r.txStart : static_cast<uint16_t>(r.txReadPos + 1);
  --r.txCount;
  regs.writeThr(r, byte);
  ++r.bytesSent;
  if (r.pacingTicks != 0) r.pacingCountdown = r.pacingTicks;
}

template <typename Registers>
void receiveStep(PortRecord& r, const Registers& regs) {
  if (!(r.lastLsr & LSR_DR)) return;
  uint8_t byte = regs.readRbr(r);
  if (r.xonXoff) {
    if (byte == r.xoffChar) {
      r.xoffReceived = 1;
      r.ticksSinceFlowChar = 0;
      return;
    }
    if (r.xoffReceived) {
      // While output is stopped, XON resumes it and everything else is lost.
      if (byte == r.xonChar) {
        r.xoffReceived = 0;
        r.ticksSinceFlowChar = 0;
      }
      return;
    }
  }
  if (r.rxCount < r.rxSize) {
    r.bufferArea[r.rxWritePos] = byte;
    r.rxWritePos = r.rxWritePos == r.rxLast ? r.rxStart : static_cast<uint16_t>(r.rxWritePos + 1);
    ++r.rxCount;
  } else {
    ++r.overrunCount;
  }
}

void lineStatusStep(PortRecord& r) {
  if (!(r.lastLsr & LSR_ERRORS)) return;
  if (r.lastLsr & LSR_BI) {
    // A long break shows as several in a row; count it once.
    if (r.lineErrorTicks >= r.breakDebounceTicks) {
      ++r.breakCount;
      r.lineErrorTicks = 0;
    }
  } else {
    r.lineErrorTicks = 0;
  }
  if (r.lastLsr & LSR_FE) ++r.framingErrorCount;
  if (r.lastLsr & LSR_PE) ++r.parityErrorCount;
  if (r.lastLsr & LSR_OE) ++r.overrunCount;
}

// Until IIR reports nothing pending.
template <typename Registers>
void serviceLoop(PortRecord& r, const Registers& regs) {
  for (;;) {
    r.lastMsr = regs.readMsr(r);
    r.lastLsr = regs.readLsr(r);
    transmitStep(r, regs);
    receiveStep(r, regs);
    lineStatusStep(r);
    if (regs.readIir(r) & IIR_NO_INTERRUPT) break;
  }
}

// Bytes still to send, or a retry or pacing countdown running: the port has
// work the next timer tick does, so the machine must not sleep through it.
// Bytes behind a holding register the line has not taken yet (a modem that
// has no caller yet) wait for the transmit interrupt instead, which comes when
// the line takes it; a tick would find nothing to do.
void askForTickIfTimedWork(const PortRecord& r) {
  if (r.retryCountdown != 0 || r.pacingCountdown != 0) {
    pc::machine().requestTick();
  } else if (r.txCount != 0 && (r.lsrPort == 0 || (inb(r.lsrPort) & LSR_THRE))) {
    pc::machine().requestTick();
  }
}

}  // namespace

void resetTransmitRing(PortRecord& r) {
  r.txCount = 0;
  r.txReadPos = r.txWritePos = r.txStart;
  r.txLast = static_cast<uint16_t>(r.txStart + r.txSize - 1);
}

void resetReceiveRing(PortRecord& r) {
  r.rxCount = 0;
  r.rxReadPos = r.rxWritePos = r.rxStart;
  r.rxLast = static_cast<uint16_t>(r.rxStart + r.rxSize - 1);
  inb(static_cast<uint16_t>(r.baseAddress + RBR));
}

void servicePort(PortRecord& r) {
  ++driver.serviceNesting;
  r.ticksSinceService = 0;
  if (!r.suspended && r.msrPort != 0) {
    if (pc::Uart* uart = uartBehind(r)) {
      uart->beginService();
      serviceLoop(r, UartRegisters{*uart});
      uart->endService();
    } else {
      serviceLoop(r, BusRegisters{});
    }
  }
  askForTickIfTimedWork(r);
  --driver.serviceNesting;
}

void runGuardedService(int slot) {
  // The tick handler runs with interrupts on; the write routine too. They
  // come on again afterwards only if they were on, so a caller that had them
  // off keeps its indivisible step.
  pc::InterruptsOff guard(pc::machine());
  if (!(driver.serviceNesting != 0 && driver.currentSlot == slot)) {
    int previous = driver.currentSlot;
    driver.currentSlot = slot;
    servicePort(driver.records[slot]);
    driver.currentSlot = previous;
  }
}

void onIrq(int irq, pc::Registers&) {
  IrqServiceList& list = driver.irqLists[irq];
  for (int i = 0; i < SLOT_COUNT && list.entries[i] != NO_SLOT; ++i) {
    int slot = list.entries[i];
    int previous = driver.currentSlot;
    driver.currentSlot = slot;
    servicePort(driver.records[slot]);
    driver.currentSlot = previous;
  }
  // A line on the second controller is acknowledged there and at the first,
  // which sees it through its cascade input.
  if (irq >= 8) outb(PIC2_COMMAND, END_OF_INTERRUPT);
  outb(PIC1_COMMAND, END_OF_INTERRUPT);
  // The return from the interrupt turns interrupts on again (the machine
  // restores the flag as IRET would).
}

void onTimerTick(pc::Registers& regs) {
  pc::Machine& m = pc::machine();
  if (driver.serviceNesting != 0 || driver.tickReentry != 0) {
    m.callFar(driver.previousTick, regs);
    return;
  }
  ++driver.tickReentry;
  // Acknowledge first so UART interrupts can come in while the tick works.
  outb(PIC1_COMMAND, END_OF_INTERRUPT);
  m.enableInterrupts();
  m.callFar(driver.previousTick, regs);
  for (int slot = 0; slot < SLOT_COUNT; ++slot) {
    if (!driver.slotInUse[slot]) continue;
    PortRecord& r = driver.records[slot];
    ++r.ticksSinceFlowChar;
    ++r.ticksSinceService;
    ++r.lineErrorTicks;
    if (r.xonXoff && r.ticksSinceFlowChar >= r.xoffTimeoutTicks) {
      r.ticksSinceFlowChar = 0;
      r.xoffReceived = 0;
    }
    if (r.pacingCountdown != 0) {
      if (--r.pacingCountdown == 0) {
        runGuardedService(slot);
        continue;
      }
    }
    if (r.retryCountdown != 0) {
      if (--r.retryCountdown == 0) {
        runGuardedService(slot);
        continue;
      }
    }
    if (r.ticksSinceService >= 2) runGuardedService(slot);
    askForTickIfTimedWork(r);
  }
  --driver.tickReentry;
}

}  // namespace serial
