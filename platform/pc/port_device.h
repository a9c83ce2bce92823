// A device on the emulated PC's I/O port bus.
#pragma once

#include <cstdint>

namespace pc {

class Uart;  // platform/pc/uart.h

// A device answering on a range of I/O ports.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t in(uint16_t port) = 0;
  virtual void out(uint16_t port, uint8_t value) = 0;
  // The UART whose registers these ports are, if they are one's: a driver's
  // service loop, which reads and writes the same few registers many times
  // in a row, asks it directly instead of through the bus each time.
  virtual Uart* uart() { return nullptr; }
};

}  // namespace pc
