// Port numbers, the port table, binding ports to the two slots.
#include "platform/pc/bios_data.h"
#include "platform/pc/machine.h"
#include "serial/port_record.h"
#include "serial/serial.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace serial {

constexpr DriverState initialDriverState() {
  DriverState d;
  // COM1-COM4 at their standard addresses and lines, ports 5-8 at the same
  // addresses on IRQ 4, and the rest as COM1.
  constexpr auto com = [](int n, int irq) { return PortTableEntry{pc::comBaseAddress(n), static_cast<uint16_t>(irq)}; };
  constexpr PortTableEntry BUILT_IN[8] = {com(1, pc::comIrq(1)), com(2, pc::comIrq(2)), com(3, pc::comIrq(3)),
                                                 com(4, pc::comIrq(4)), com(1, 4), com(2, 4), com(3, 4), com(4, 4)};
  for (int i = 0; i < PORT_COUNT; ++i) d.portTable[i] = i < 8 ? BUILT_IN[i] : com(1, 4);
  d.portSlot.fill(NO_SLOT);
  return d;
}

// Built by the compiler: the program starts with the tables in place, not
// with a copy of a few tens of kilobytes made before main.
constinit DriverState driver = initialDriverState();

uint8_t inb(uint16_t port) { return pc::machine().inPort(port); }
void outb(uint16_t port, uint8_t value) { pc::machine().outPort(port, value); }

int slotOf(const PortRecord& record) { return &record == &driver.records[1] ? 1 : 0; }

PortRecord* bindPort(int port, int16_t& result) {
  if (!driver.initialised) initialiseDriver();
  if (port < 1 || port > PORT_COUNT) {
    result = ERR_BAD_PORT;
    return nullptr;
  }
  int& slot = driver.portSlot[port - 1];
  if (slot == NO_SLOT) {
    int free = NO_SLOT;
    for (int s = 0; s < SLOT_COUNT && free == NO_SLOT; ++s)
      if (!driver.slotInUse[s]) free = s;
    if (free == NO_SLOT) {
      result = ERR_NO_FREE_SLOT;
      return nullptr;
    }
    // An empty bus reads FFh; a UART never sets LSR bit 7.
    if (inb(static_cast<uint16_t>(driver.portTable[port - 1].baseAddress + LSR)) & LSR_ALWAYS_CLEAR) {
      result = ERR_NO_UART;
      return nullptr;
    }
    driver.slotInUse[free] = true;
    slot = free;
  }
  result = SERIAL_OK;
  return &driver.records[slot];
}

}  // namespace serial

using namespace serial;

namespace {

// The second record starts with the first one's settings. Its buffer area is
// left alone: no port has used either yet, so both are still blank, and
// copying 16 kB of zeros was a tenth of the door's start.
void copySettingsToSecondRecord() {
  static_assert(std::is_trivially_copyable_v<PortRecord>);
  constexpr size_t AREA = offsetof(PortRecord, bufferArea);
  constexpr size_t AFTER = AREA + sizeof(PortRecord::bufferArea);
  auto* to = reinterpret_cast<unsigned char*>(&driver.records[1]);
  const auto* from = reinterpret_cast<const unsigned char*>(&driver.records[0]);
  std::memcpy(to, from, AREA);
  std::memcpy(to + AFTER, from + AFTER, sizeof(PortRecord) - AFTER);
}

}  // namespace

void initialiseDriver() {
  if (driver.initialised) return;
  driver.initialised = true;
  pc::Machine& m = pc::machine();
  installHandlers();
  m.atExit([] { closeAllPorts(); });

  pc::Registers r;
  r.ax = 0xC000;
  r.carry = true;  // a BIOS without the service leaves carry set
  m.callInterrupt(0x15, r);
  if (!r.carry && r.ah() == 0) {
    uint8_t model = m.peekByte(r.es, static_cast<uint16_t>(r.bx + 2));
    uint8_t submodel = m.peekByte(r.es, static_cast<uint16_t>(r.bx + 3));
    if (model == 0xFA || model == 0xF8 || (model == 0xFC && (submodel == 0x04 || submodel == 0x05 || submodel == 0x09)))
      usePs2PortTable();
  }

  for (int com = 1; com <= 4; ++com) {
    uint16_t base = pc::bda::comBase(m, com);
    if (base != 0) driver.portTable[com - 1].baseAddress = base;
  }
  copySettingsToSecondRecord();
}

int16_t setPortAddressAndIrq(int port, uint16_t baseAddress, int irq) {
  // The BIOS words are taken in at initialisation; an override made before
  // it must not be overwritten by them afterwards.
  if (!driver.initialised) initialiseDriver();
  if (port < 1 || port > PORT_COUNT) return ERR_BAD_PORT;
  if (irq < 0 || irq > 15) return ERR_BAD_IRQ;
  driver.portTable[port - 1] = {baseAddress, static_cast<uint16_t>(irq)};
  return SERIAL_OK;
}

void usePs2PortTable() {
  if (!driver.initialised) initialiseDriver();
  for (int com = 3; com <= 8; ++com) driver.portTable[com - 1].baseAddress = pc::ps2ComBaseAddress(com);
  for (int i = 1; i < PORT_COUNT; ++i) driver.portTable[i].irq = 3;
}

int16_t releasePort(int port) {
  if (port < 1 || port > PORT_COUNT) return ERR_BAD_PORT;
  int& slot = driver.portSlot[port - 1];
  if (slot != NO_SLOT && driver.records[slot].isOpen) return ERR_PORT_OPEN;
  if (slot != NO_SLOT) driver.slotInUse[slot] = false;
  slot = NO_SLOT;
  return SERIAL_OK;
}

int16_t allocatePort(int port) {
  int16_t result = SERIAL_OK;
  lookUpPort(port, result);
  return result;
}

int16_t getPortAddressAndIrq(int port, int& baseAddress, int& irq) {
  if (port < 1 || port > PORT_COUNT) return ERR_BAD_PORT;
  baseAddress = driver.portTable[port - 1].baseAddress;
  irq = driver.portTable[port - 1].irq;
  return SERIAL_OK;
}

void readBiosPortTable(int& com1, int& com2, int& com3, int& com4) {
  pc::Machine& m = pc::machine();
  com1 = pc::bda::comBase(m, 1);
  com2 = pc::bda::comBase(m, 2);
  com3 = pc::bda::comBase(m, 3);
  com4 = pc::bda::comBase(m, 4);
}

void resetSerialDriver() { driver = initialDriverState(); }
