// The multitasker's interface through DOS function 2Bh, which a plain DOS
// answers with AL = FFh (an invalid date for "set date").
#include "platform/pc/machine.h"
#include "screen/window_record.h"
#include "screen/windows.h"

namespace {

constexpr uint16_t SIGNATURE_CX = 0x4445;  // 'DE'
constexpr uint16_t SIGNATURE_DX = 0x5351;  // 'SQ'

pc::Registers multitaskerCall(uint8_t function) {
  pc::Registers r;
  r.setAh(0x2B);
  r.setAl(function);
  r.cx = SIGNATURE_CX;
  r.dx = SIGNATURE_DX;
  pc::machine().callInterrupt(0x21, r);
  return r;
}

}  // namespace

int multitaskerVersion() {
  WindowLibrary& lib = windowLibrary;
  if (lib.multitaskerAsked) return lib.multitaskerVersionCache;
  pc::Registers r = multitaskerCall(0x01);
  int version = 0;
  if (r.al() != 0xFF) {
    // Version 2.00 reported itself as BX = 0002h.
    version = r.bx == 0x0002 ? 200 : r.bh() * 100 + r.bl();
  }
  lib.multitaskerAsked = true;
  lib.multitaskerVersionCache = version;
  return version;
}

uint16_t multitaskerVideoSegment(int& resultBh, int& resultBl) {
  resultBh = 0;
  resultBl = 0;
  if (multitaskerVersion() == 0) return 0;
  pc::Registers r = multitaskerCall(0x04);
  resultBh = r.bh();
  resultBl = r.bl();
  return r.dx;
}
