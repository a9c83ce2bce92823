// The I/O port bus and the devices the machine keeps.
#include "platform/pc/machine.h"

namespace pc {

uint8_t Machine::inPort(uint16_t port) {
  PortDevice* d = ports_[port];
  return d ? d->in(port) : 0xFF;
}

void Machine::outPort(uint16_t port, uint8_t v) {
  if (PortDevice* d = ports_[port]) d->out(port, v);
}

// The bus stores only the device's address, so the device must outlive its mapping. A later
// mapping replaces an earlier one port by port.
void Machine::mapPorts(uint16_t first, uint16_t count, PortDevice& device) {
  for (uint32_t p = first; p < uint32_t{first} + count && p < PORT_COUNT; ++p) ports_[p] = &device;
}

void Machine::unmapPorts(uint16_t first, uint16_t count) {
  for (uint32_t p = first; p < uint32_t{first} + count && p < PORT_COUNT; ++p) ports_[p] = nullptr;
}

// Takes ownership but maps no ports. The reference names the device itself, so it stays valid as
// the list grows.
PortDevice& Machine::adopt(std::unique_ptr<PortDevice> device) {
  ownedDevices_.push_back(std::move(device));
  return *ownedDevices_.back();
}

}  // namespace pc
