// The machine as the BIOS leaves it at start: the BIOS data area, blank text
// screens, the interrupt masks, the devices on the board and the default
// handlers of every vector.
#include "platform/pc/machine.h"

#include <cstring>
#include <utility>

#include "platform/pc/bios_data.h"
#include "platform/pc/services.h"
#include "platform/pc/text_mode.h"
#include "platform/pc/uart_registers.h"

namespace pc {

namespace {

// The colour adapter's status register: the retrace bits toggle on every read
// so that a program waiting for a retrace never waits long.
class CrtStatus : public PortDevice {
 public:
  uint8_t in(uint16_t) override {
    phase_ ^= 0x09;
    return phase_;
  }
  void out(uint16_t, uint8_t) override {}

 private:
  uint8_t phase_ = 0;
};

}  // namespace

void Machine::installDefaults() {
  // BIOS data area: COM base addresses, equipment word (colour 80x25 adapter,
  // four serial ports), video mode 3 with 80 columns and 25 rows, CRT port.
  for (int com = 1; com <= 4; ++com) bda::setComBase(*this, com, comBaseAddress(com));
  pokeWord(bda::SEGMENT, bda::EQUIPMENT, bda::EQUIPMENT_COLOUR_80 | (4 << bda::EQUIPMENT_SERIAL_SHIFT));
  pokeByte(bda::SEGMENT, bda::VIDEO_MODE, 3);
  pokeWord(bda::SEGMENT, bda::COLUMNS, TEXT_COLUMNS);
  pokeWord(bda::SEGMENT, bda::PAGE_SIZE, 4096);
  pokeWord(bda::SEGMENT, bda::CURSOR_SHAPE, 0x0607);
  pokeWord(bda::SEGMENT, bda::CRT_PORT, COLOUR_CRT_PORT);
  pokeByte(bda::SEGMENT, bda::LAST_ROW, TEXT_ROWS - 1);
  // Blank text screens, grey on black: the monochrome adapter's one page and
  // the colour adapter's four (the pages a window may be on). The rest of
  // each buffer is left as the kernel gives it, zero, and never becomes
  // memory of the process: nothing addresses it, and the eleven pages it
  // would take were about 25 us of the start before the caller's first byte.
  // Blank cells laid out once and copied in blocks: a byte-by-byte fill was
  // most of the machine's start.
  constexpr uint32_t MONO_BYTES = 0x1000, COLOUR_BYTES = 0x4000, BLOCK_BYTES = 1024;
  uint8_t blank[BLOCK_BYTES];
  for (uint32_t i = 0; i < BLOCK_BYTES; i += 2) {
    blank[i] = ' ';
    blank[i + 1] = 0x07;
  }
  for (auto [base, bytes] : {std::pair{uint32_t{MONO_SEGMENT} << 4, MONO_BYTES},
                             std::pair{uint32_t{COLOUR_SEGMENT} << 4, COLOUR_BYTES}})
    for (uint32_t done = 0; done < bytes; done += BLOCK_BYTES) std::memcpy(&memory_[base + done], blank, BLOCK_BYTES);
  videoChanged_ = true;
  pic_.setMasks(BIOS_MASTER_MASK, BIOS_SLAVE_MASK);

  mapPicPorts();
  crtStatus_ = std::make_unique<CrtStatus>();
  mapPorts(COLOUR_CRT_PORT + CRT_STATUS_FROM_BASE, 1, *crtStatus_);

  FarPtr iret = registerHandler([](Registers&) {});
  for (auto& v : vectors_) v = iret;
  installBiosServices(*this);
  installVideoServices(*this);
  installDosServices(*this);
  defaultVectors_ = vectors_;
}

}  // namespace pc
