/*
 * Splits port accesses between two controllers: an odd port is the mask, an even one takes
 * commands and reads back the request or in-service register.
 */
#include "platform/pc/pic.h"

namespace pc {

uint8_t Pic::in(uint16_t port) const {
  const Chip& chip = chipAt(port);
  if (port & 1) return chip.mask;
  return chip.readInService ? chip.inService : chip.request;
}

void Pic::out(uint16_t port, uint8_t v) {
  Chip& chip = chipAt(port);
  if ((port & 1) == 1) {
    chip.mask = v;  // OCW1
  } else if ((v & 0x18) == 0x00) {  // OCW2
    if ((v & 0xE0) == END_OF_INTERRUPT) chip.endOfInterrupt();
    else if ((v & 0xE0) == SPECIFIC_END_OF_INTERRUPT) chip.inService &= static_cast<uint8_t>(~(1u << (v & 7)));
  } else if ((v & 0x18) == 0x08) {  // OCW3: choose the register a read returns
    // Bit 0 counts only with bit 1 set: 0Bh selects in-service, 0Ah request, and 08h keeps the
    // earlier choice.
    if (v & 0x02) chip.readInService = (v & 0x01) != 0;
  }
}

}  // namespace pc
