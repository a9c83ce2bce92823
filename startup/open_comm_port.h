// How the door state and the command-line port options become the serial
// driver's arguments, apart from the driver calls themselves.
#pragma once

#include <cstdint>
#include <string_view>

struct CommPortSettings {
  int port = 0;
  // The port table entry is changed only when both options give a value.
  bool setAddressAndIrq = false;
  int address = 0;
  int irq = 0;
  int baudCode = 0;
  int parityCode = 0;
  int stopBits = 0;
  int dataBits = 0;
};

CommPortSettings commPortSettings(int32_t comPort, int32_t baudRate, int32_t dataBits, std::string_view irqOption,
                                  std::string_view addressOption);
// A speed in bit/s as the driver's baud code: rates above 19200 as minus the
// rate divided by 100, any other rate as its low 16 bits.
int baudCodeFor(int32_t baudRate);
