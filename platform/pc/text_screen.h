// What a console draws: the text screen as the video adapter shows it, the
// cells of page 0 and the hardware cursor. The machine makes one from video
// memory and the BIOS data area at each redraw; a console never reads the
// machine itself, so the attach client can draw one that came over a socket.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/pc/text_mode.h"

namespace pc {

struct TextScreen {
  // The cursor's start line at or past this hides it (the BIOS's way of
  // turning the cursor off: start line 0x20).
  static constexpr uint8_t CURSOR_HIDDEN_START = 0x20;

  // Row by row from the top left, a character byte (code page 437) then its
  // attribute byte, as in video memory.
  std::array<uint8_t, TEXT_CELL_BYTES> cells{};
  uint8_t cursorRow = 0, cursorColumn = 0;
  // The cursor's scan lines as the BIOS keeps them: the start line in the
  // high byte, the end line in the low.
  uint16_t cursorShape = 0;

  uint8_t character(int row, int column) const { return cells[static_cast<std::size_t>((row * TEXT_COLUMNS + column) * 2)]; }
  uint8_t attribute(int row, int column) const {
    return cells[static_cast<std::size_t>((row * TEXT_COLUMNS + column) * 2 + 1)];
  }
  bool cursorShown() const { return (cursorShape >> 8) < CURSOR_HIDDEN_START; }

  bool operator==(const TextScreen&) const = default;
};

}  // namespace pc
