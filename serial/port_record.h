// The driver's records and tables, shared by the files of serial/. Internal
// to the driver: the door uses serial/serial.h.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/pic.h"
#include "platform/pc/registers.h"
#include "platform/pc/uart_registers.h"
#include "serial/serial.h"

namespace serial {

constexpr int PORT_COUNT = 16;
constexpr int SLOT_COUNT = 2;
constexpr int IRQ_COUNT = 16;
constexpr uint16_t BUFFER_AREA_SIZE = 16384;
constexpr uint16_t DEFAULT_RING_SIZE = 8192;
constexpr uint16_t MIN_RING_SIZE = 128;
constexpr int NO_SLOT = -1;

// The driver speaks of the UART's registers and bits by their own names.
using namespace pc::uart8250;

// And of the interrupt controllers'.
using pc::END_OF_INTERRUPT, pc::PIC1_COMMAND, pc::PIC1_MASK, pc::PIC2_COMMAND, pc::PIC2_MASK;

// One port's state. Positions are offsets into bufferArea.
struct PortRecord {
  uint16_t txReadPos = 0;
  uint16_t txWritePos = 0;
  uint16_t rxReadPos = 0;
  uint16_t rxWritePos = 0;
  uint16_t irq = 0;
  uint16_t lineErrorTicks = 0;
  uint16_t breakDebounceTicks = 3;
  uint16_t ticksSinceService = 0;
  uint16_t pacingCountdown = 0;
  uint16_t retryCountdown = 0;
  uint16_t baseAddress = 0;
  uint16_t ierPort = 0, iirPort = 0, lcrPort = 0, mcrPort = 0, lsrPort = 0, msrPort = 0;
  uint16_t bytesSent = 0;
  uint16_t txCount = 0;
  uint16_t rxCount = 0;
  uint16_t rxLast = DEFAULT_RING_SIZE - 1;
  uint16_t txLast = 2 * DEFAULT_RING_SIZE - 1;
  int16_t baudCode = 0;
  uint16_t xoffTimeoutTicks = 546;  // about 30 seconds
  uint16_t ticksSinceFlowChar = 0;
  uint8_t suspended = 0;
  uint8_t pacingTicks = 0;
  uint8_t pacingValue = 0;
  uint8_t breakCount = 0;
  uint8_t framingErrorCount = 0;
  uint8_t parityErrorCount = 0;
  uint8_t overrunCount = 0;
  uint8_t savedDivisorLow = 0, savedDivisorHigh = 0, savedIer = 0, savedLcr = 0, savedMcr = 0;
  uint8_t isOpen = 0;
  uint8_t parityCode = 0;
  uint8_t dataBitCount = 0;
  uint8_t stopBitCount = 0;
  uint8_t transmitHold = 0;
  uint8_t ctsFlow = 0;
  uint8_t lastLsr = 0;
  uint8_t lastMsr = 0;
  uint8_t xonXoff = 0;
  uint8_t xonChar = 0x11;
  uint8_t xoffChar = 0x13;
  uint8_t xoffReceived = 0;
  std::array<uint8_t, BUFFER_AREA_SIZE> bufferArea{};
  uint16_t rxStart = 0;
  uint16_t txStart = DEFAULT_RING_SIZE;
  uint16_t rxSize = DEFAULT_RING_SIZE;
  uint16_t txSize = DEFAULT_RING_SIZE;
};

struct PortTableEntry {
  uint16_t baseAddress;
  uint16_t irq;
};

// A line's list of slots to serve, filled from the front in open order.
struct IrqServiceList {
  std::array<int, SLOT_COUNT> entries{NO_SLOT, NO_SLOT};
  int count = 0;
  // The vector the line had before the driver first took it.
  bool vectorSaved = false;
  pc::FarPtr savedVector{};
};

struct DriverState {
  bool initialised = false;
  std::array<PortTableEntry, PORT_COUNT> portTable{};
  std::array<int, PORT_COUNT> portSlot{};  // slot index or NO_SLOT
  std::array<bool, SLOT_COUNT> slotInUse{};
  std::array<PortRecord, SLOT_COUNT> records{};
  // Per slot: it has taken an IRQ line since it was bound, so its UART is
  // given back at the end even when the port was closed already.
  std::array<bool, SLOT_COUNT> slotTookLine{};
  std::array<IrqServiceList, IRQ_COUNT> irqLists{};
  // Previous handlers of 1Ch, 20h, 21h, 28h; saved at the first open.
  bool hooksSaved = false;
  pc::FarPtr previousTick{}, previousTerminate{}, previousDos{}, previousDosIdle{};
  uint16_t childCount = 0;
  bool terminating = false;
  uint8_t serviceNesting = 0;
  int currentSlot = NO_SLOT;
  uint8_t tickReentry = 0;
  // Far pointers of the driver's own handlers, registered at initialisation.
  std::array<pc::FarPtr, IRQ_COUNT> irqHandlers{};
  pc::FarPtr tickHandler{}, terminateHandler{}, dosHandler{}, dosIdleHandler{};
  std::array<uint8_t, 1024> readScratch{};
};

constexpr DriverState initialDriverState();
extern DriverState driver;

// Port lookup: binds the port to a slot on first use. Returns the record, or
// nullptr with result set.
PortRecord* bindPort(int port, int16_t& result);
// Every routine starts here, once for each character the door sends: a port
// already bound is found inline.
[[gnu::always_inline]] inline PortRecord* lookUpPort(int port, int16_t& result) {
  if (driver.initialised && port >= 1 && port <= PORT_COUNT) {
    const int slot = driver.portSlot[static_cast<size_t>(port - 1)];
    if (slot != NO_SLOT) {
      result = SERIAL_OK;
      return &driver.records[static_cast<size_t>(slot)];
    }
  }
  return bindPort(port, result);
}
// The same, and ERR_NOT_OPEN unless the port is open.
[[gnu::always_inline]] inline PortRecord* lookUpOpenPort(int port, int16_t& result) {
  PortRecord* r = lookUpPort(port, result);
  if (r && !r->isOpen) {
    result = ERR_NOT_OPEN;
    return nullptr;
  }
  return r;
}
int slotOf(const PortRecord& record);

uint8_t inb(uint16_t port);
void outb(uint16_t port, uint8_t value);

void resetTransmitRing(PortRecord& r);
void resetReceiveRing(PortRecord& r);
void servicePort(PortRecord& r);
void runGuardedService(int slot);
void onTimerTick(pc::Registers& regs);
void onIrq(int irq, pc::Registers& regs);
void restorePortHardware(PortRecord& r);
void closeAllPorts();
void installHandlers();

}  // namespace serial
