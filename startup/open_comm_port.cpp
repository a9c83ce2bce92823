// The door's own procedure that opens the caller's port.
#include "startup/open_comm_port.h"

#include <string>

#include "common/door_host.h"
#include "common/door_state.h"
#include "common/number_text.h"
#include "platform/pc/machine.h"
#include "serial/serial.h"
#include "startup/drop_files.h"
#include "startup/startup.h"

int baudCodeFor(int32_t baudRate) {
  switch (baudRate) {
    case 38400: return -384;
    case 57600: return -576;  // its low 16 bits would miss the driver's code
    case 76800: return -768;  // not in the driver's table: the open fails
    case 115200: return -1152;
    default: return static_cast<int16_t>(static_cast<uint32_t>(baudRate) & 0xFFFF);
  }
}

CommPortSettings commPortSettings(int32_t comPort, int32_t baudRate, int32_t dataBits, std::string_view irqOption,
                                  std::string_view addressOption) {
  CommPortSettings s;
  s.port = comPort;
  int irq = irqOption.empty() ? 0 : toInt32(numberValue(irqOption.substr(std::min<size_t>(4, irqOption.size()))));
  int address =
      addressOption.empty() ? 0 : toInt32(numberValue(addressOption.substr(std::min<size_t>(5, addressOption.size()))));
  if (irq != 0 && address != 0) {
    s.setAddressAndIrq = true;
    s.address = address;
    s.irq = irq;
  }
  s.baudCode = baudCodeFor(baudRate);
  if (dataBits == 7) s.dataBits = 7, s.parityCode = 2, s.stopBits = 1;
  if (dataBits == 8) s.dataBits = 8, s.parityCode = 0, s.stopBits = 1;
  return s;
}

void openCommPort(std::string_view irqOption, std::string_view addressOption) {
  CommPortSettings s = commPortSettings(door.comPort, door.baudRate, door.dataBits, irqOption, addressOption);
  if (s.setAddressAndIrq && setPortAddressAndIrq(s.port, static_cast<uint16_t>(s.address), s.irq) != SERIAL_OK)
    failStartUp("Not able to set new IRQ and Address");
  const int16_t result = openPort(s.port, s.baudCode, s.parityCode, s.stopBits, s.dataBits);
  if (result == SERIAL_OK) return;
  std::string message = "Error " + std::to_string(result) + " opening comm port";
  if (result != ERR_NO_UART) failStartUp(message);
  // Nothing answers at the port's address: the sysop is told which setting
  // would put the caller's line there.
  int address = 0, irq = 0;
  const int16_t lookup = getPortAddressAndIrq(s.port, address, irq);
  failStartUp(message,
              lookup == SERIAL_OK ? doorHost().noLineAt(s.port, static_cast<uint16_t>(address)) : "");
}
