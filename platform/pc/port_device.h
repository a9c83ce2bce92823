// A device on the emulated PC's I/O port bus.
#pragma once

#include <cstdint>

namespace pc {

// A device answering on a range of I/O ports.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t in(uint16_t port) = 0;
  virtual void out(uint16_t port, uint8_t value) = 0;
};

}  // namespace pc
