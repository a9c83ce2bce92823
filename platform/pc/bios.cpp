#include <chrono>

#include "platform/pc/bios_data.h"
#include "platform/pc/machine.h"
#include "platform/pc/pic.h"
#include "platform/pc/services.h"

namespace pc {

namespace {

constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

// INT 08h: the timer interrupt. Counts the tick in the BIOS data area, runs
// the user tick hook and acknowledges the interrupt controller.
void timerInterrupt(Machine& m) {
  uint32_t ticks = bda::tickCount(m) + 1;
  if (ticks >= TICKS_PER_DAY) {  // midnight: the count starts again and the day flag is set
    ticks = 0;
    m.pokeByte(bda::SEGMENT, bda::MIDNIGHT_FLAG, 1);
  }
  bda::setTickCount(m, ticks);
  Registers r;
  m.callInterrupt(0x1C, r);
  m.outPort(PIC1_COMMAND, END_OF_INTERRUPT);
}

// A key as the BIOS returns it: ASCII in AL and the scan code in AH; an
// extended key has AL = 0. Plain keys come without a scan code.
uint16_t keyWord(const std::string& key) {
  if (key.size() >= 2 && key[0] == '\0') return static_cast<uint16_t>(static_cast<uint8_t>(key[1]) << 8);
  return key.empty() ? 0 : static_cast<uint8_t>(key[0]);
}

// INT 16h: the keyboard.
void keyboardService(Machine& m, Registers& r) {
  Keyboard& kb = m.keyboard();
  switch (r.ah()) {
    case 0x00:
    case 0x10:  // read a key, waiting for one
      while (kb.empty()) m.idle(std::chrono::seconds(1));
      r.ax = keyWord(kb.readNoWait());
      break;
    case 0x01:
    case 0x11: {  // is a key waiting? ZF set when not; the key stays in the buffer
      std::string key = kb.readNoWait();
      r.zero = key.empty();
      if (!key.empty()) {
        r.ax = keyWord(key);
        kb.pushFront(std::move(key));
      }
      break;
    }
    case 0x02:  // shift flags
      r.setAl(m.peekByte(bda::SEGMENT, bda::SHIFT_FLAGS));
      break;
    default:
      break;
  }
}

}  // namespace

void installBiosServices(Machine& m) {
  m.setVector(0x08, m.registerHandler([&m](Registers&) { timerInterrupt(m); }));

  // INT 11h: the equipment word.
  m.setVector(0x11, m.registerHandler([&m](Registers& r) { r.ax = m.peekWord(bda::SEGMENT, bda::EQUIPMENT); }));

  // INT 15h: only the system-configuration query is known, and it answers
  // that this is not a PS/2 (no configuration table).
  m.setVector(0x15, m.registerHandler([](Registers& r) {
    if (r.ah() == 0xC0) {
      r.setAh(0x86);
      r.carry = true;
    }
  }));

  m.setVector(0x16, m.registerHandler([&m](Registers& r) { keyboardService(m, r); }));

  // INT 1Ah AH=00h: the tick count since midnight and the day flag, which
  // reading clears.
  m.setVector(0x1A, m.registerHandler([&m](Registers& r) {
    if (r.ah() != 0x00) return;
    uint32_t ticks = bda::tickCount(m);
    r.cx = static_cast<uint16_t>(ticks >> 16);
    r.dx = static_cast<uint16_t>(ticks & 0xFFFF);
    r.setAl(m.peekByte(bda::SEGMENT, bda::MIDNIGHT_FLAG));
    m.pokeByte(bda::SEGMENT, bda::MIDNIGHT_FLAG, 0);
  }));
}

}  // namespace pc
