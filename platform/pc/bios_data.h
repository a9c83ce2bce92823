// The BIOS data area at 0040:0000, where the BIOS keeps what it found at
// power-on and what its services maintain, and the text-mode video memory
// whose segment its equipment word chooses.
#pragma once

#include <cstdint>

#include "platform/pc/machine.h"

namespace pc {

// Text-mode video memory of the two kinds of adapter, B000h-BFFFh in all.
inline constexpr uint16_t MONO_SEGMENT = 0xB000;
inline constexpr uint16_t COLOUR_SEGMENT = 0xB800;
inline constexpr uint32_t VIDEO_MEMORY_FIRST = uint32_t{MONO_SEGMENT} << 4;
inline constexpr uint32_t VIDEO_MEMORY_END = VIDEO_MEMORY_FIRST + 0x10000;
// The colour adapter's CRT controller, and its status register (whose bit 0
// shows the horizontal retrace) at an offset from the controller's port.
inline constexpr uint16_t COLOUR_CRT_PORT = 0x3D4;
inline constexpr uint16_t CRT_STATUS_FROM_BASE = 6;

namespace bda {

inline constexpr uint16_t SEGMENT = 0x0040;

// Offsets within the segment.
inline constexpr uint16_t COM_BASES = 0x00;         // four words: base addresses of COM1..COM4, 0 if absent
inline constexpr uint16_t EQUIPMENT = 0x10;         // equipment word, as INT 11h returns it
inline constexpr uint16_t SHIFT_FLAGS = 0x17;       // keyboard shift flags
inline constexpr uint16_t VIDEO_MODE = 0x49;        // byte
inline constexpr uint16_t COLUMNS = 0x4A;           // word: character columns of the screen
inline constexpr uint16_t PAGE_SIZE = 0x4C;         // word: bytes of one video page
inline constexpr uint16_t PAGE_START = 0x4E;        // word: offset of the active page in video memory
inline constexpr uint16_t CURSOR_POSITIONS = 0x50;  // eight words, one per page: low byte column, high byte row
inline constexpr uint16_t CURSOR_SHAPE = 0x60;      // word: end line in the low byte, start line in the high
inline constexpr uint16_t CURSOR_START = 0x61;      // the start line alone
inline constexpr uint16_t ACTIVE_PAGE = 0x62;       // byte
inline constexpr uint16_t CRT_PORT = 0x63;          // word: the CRT controller's base port
inline constexpr uint16_t TICK_COUNT = 0x6C;        // double word: timer ticks since midnight
inline constexpr uint16_t TICK_COUNT_HIGH = 0x6E;   // its high word
inline constexpr uint16_t MIDNIGHT_FLAG = 0x70;     // byte: set when the tick count passed midnight
inline constexpr uint16_t LAST_ROW = 0x84;          // byte: rows on the screen less one

// The equipment word's initial video mode (bits 4-5); both set is an
// 80-column monochrome adapter.
inline constexpr uint16_t EQUIPMENT_VIDEO_BITS = 0x30;
inline constexpr uint16_t EQUIPMENT_MONO = 0x30;
inline constexpr uint16_t EQUIPMENT_COLOUR_80 = 0x20;
// The number of serial ports, bits 9-11.
inline constexpr int EQUIPMENT_SERIAL_SHIFT = 9;

// The linear address of an offset in the data area.
constexpr uint32_t linear(uint16_t offset) { return (uint32_t{SEGMENT} << 4) + offset; }

// The base address the BIOS found for COMn (n = 1..4).
inline uint16_t comBase(const Machine& m, int com) {
  return m.peekWord(SEGMENT, static_cast<uint16_t>(COM_BASES + (com - 1) * 2));
}
inline void setComBase(Machine& m, int com, uint16_t base) {
  m.pokeWord(SEGMENT, static_cast<uint16_t>(COM_BASES + (com - 1) * 2), base);
}

inline uint32_t tickCount(const Machine& m) {
  return m.peekWord(SEGMENT, TICK_COUNT) | (uint32_t{m.peekWord(SEGMENT, TICK_COUNT_HIGH)} << 16);
}
inline void setTickCount(Machine& m, uint32_t ticks) {
  m.pokeWord(SEGMENT, TICK_COUNT, static_cast<uint16_t>(ticks & 0xFFFF));
  m.pokeWord(SEGMENT, TICK_COUNT_HIGH, static_cast<uint16_t>(ticks >> 16));
}

inline bool monochrome(const Machine& m) { return (m.peekWord(SEGMENT, EQUIPMENT) & EQUIPMENT_VIDEO_BITS) == EQUIPMENT_MONO; }
// The segment of the adapter's video memory: the monochrome one or the colour one.
inline uint16_t videoSegment(const Machine& m) { return monochrome(m) ? MONO_SEGMENT : COLOUR_SEGMENT; }

}  // namespace bda
}  // namespace pc
