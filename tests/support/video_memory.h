// Reading the machine's memory the way a screen test looks at it: the cells
// of text-mode video memory, and snapshots of the whole address space to show
// what an operation wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/bios_data.h"
#include "platform/pc/machine.h"

namespace test {

constexpr uint16_t COLOUR = pc::COLOUR_SEGMENT;

// The character and the attribute of a cell of a text page, by 1-based row
// and column.
inline uint8_t charAt(int row, int column, uint16_t segment = COLOUR, int page = 0) {
  return pc::machine().peekByte(segment, static_cast<uint16_t>(page * 4096 + ((row - 1) * 80 + column - 1) * 2));
}

inline uint8_t attrAt(int row, int column, uint16_t segment = COLOUR, int page = 0) {
  return pc::machine().peekByte(segment, static_cast<uint16_t>(page * 4096 + ((row - 1) * 80 + column - 1) * 2 + 1));
}

// Characters of columns first..last of a 1-based screen row.
inline std::string textAt(int row, int first, int last, uint16_t segment = COLOUR) {
  std::string s;
  for (int c = first; c <= last; ++c) s += static_cast<char>(charAt(row, c, segment));
  return s;
}

// The whole address space, to show that an operation wrote nothing, or
// nothing outside a region.
inline std::vector<uint8_t> memorySnapshot() {
  std::vector<uint8_t> bytes(pc::Machine::MEMORY_SIZE);
  for (uint32_t a = 0; a < pc::Machine::MEMORY_SIZE; ++a)
    bytes[a] = pc::machine().peekByte(static_cast<uint16_t>(a >> 4), static_cast<uint16_t>(a & 0xF));
  return bytes;
}

// Addresses whose byte differs between two snapshots.
inline std::vector<uint32_t> changedAddresses(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  std::vector<uint32_t> changed;
  for (uint32_t a = 0; a < before.size(); ++a)
    if (before[a] != after[a]) changed.push_back(a);
  return changed;
}

// Linear address of a cell of page 0 of the colour screen (character byte).
inline uint32_t cellAddress(int row, int column) {
  return (uint32_t{COLOUR} << 4) + static_cast<uint32_t>(((row - 1) * 80 + column - 1) * 2);
}

// BIOS data area: the cursor position words of the eight pages.
inline bool isCursorTable(uint32_t a) {
  return a >= pc::bda::linear(pc::bda::CURSOR_POSITIONS) && a < pc::bda::linear(pc::bda::CURSOR_SHAPE);
}
// BIOS data area: the timer tick count and its midnight flag, which move
// while the bell sounds.
inline bool isTickCount(uint32_t a) {
  return a >= pc::bda::linear(pc::bda::TICK_COUNT) && a <= pc::bda::linear(pc::bda::MIDNIGHT_FLAG);
}

}  // namespace test
