// The text screen the consoles draw, read from video memory and the BIOS
// data area.
#include "platform/pc/text_screen.h"

#include <cstring>

#include "platform/pc/bios_data.h"
#include "platform/pc/machine.h"

namespace pc {

TextScreen Machine::textScreen() const {
  TextScreen screen;
  const uint16_t segment = bda::videoSegment(*this);
  // Page 0 lies whole inside the adapter's memory: no wrap at 1 MiB.
  std::memcpy(screen.cells.data(), &memory_[uint32_t{segment} << 4], screen.cells.size());
  const uint16_t position = peekWord(bda::SEGMENT, bda::CURSOR_POSITIONS);  // page 0's
  screen.cursorRow = static_cast<uint8_t>(position >> 8);
  screen.cursorColumn = static_cast<uint8_t>(position & 0xFF);
  screen.cursorShape = peekWord(bda::SEGMENT, bda::CURSOR_SHAPE);
  return screen;
}

}  // namespace pc
