#include "platform/pc/machine.h"
#include "platform/pc/services.h"

namespace pc {

void installBiosServices(Machine& m) {
  // INT 08h: the timer interrupt. Counts the tick in the BIOS data area, runs
  // the user tick hook and acknowledges the interrupt controller.
  m.setVector(0x08, m.registerHandler([&m](Registers&) {
    uint32_t ticks = m.peekWord(0x40, 0x6C) | (uint32_t{m.peekWord(0x40, 0x6E)} << 16);
    ++ticks;
    if (ticks >= 0x1800B0) {  // a day of ticks: midnight rollover
      ticks = 0;
      m.pokeByte(0x40, 0x70, 1);
    }
    m.pokeWord(0x40, 0x6C, ticks & 0xFFFF);
    m.pokeWord(0x40, 0x6E, ticks >> 16);
    Registers r;
    m.callInterrupt(0x1C, r);
    m.outPort(0x20, 0x20);
  }));
}

}  // namespace pc
