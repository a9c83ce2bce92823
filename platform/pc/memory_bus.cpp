// The real-mode address space, and the note that the console has something
// new to draw.
#include "platform/pc/machine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/pc/bios_data.h"

namespace pc {

namespace {

// Whether any byte of first..last (linear addresses) is drawn by the
// console: video memory, or the page-0 cursor position and shape in the BIOS
// data area.
bool shownOnConsole(uint32_t first, uint32_t last) {
  constexpr uint32_t cursor = bda::linear(bda::CURSOR_POSITIONS), shape = bda::linear(bda::CURSOR_SHAPE);
  return (last >= VIDEO_MEMORY_FIRST && first < VIDEO_MEMORY_END) || (last >= cursor && first <= cursor + 1) ||
         (last >= shape && first <= shape + 1);
}

}  // namespace

uint8_t Machine::peekByte(uint16_t seg, uint16_t off) const {
  return memory_[((uint32_t{seg} << 4) + off) & (MEMORY_SIZE - 1)];
}

void Machine::pokeByte(uint16_t seg, uint16_t off, uint8_t v) {
  uint32_t linear = ((uint32_t{seg} << 4) + off) & (MEMORY_SIZE - 1);
  if (shownOnConsole(linear, linear) && memory_[linear] != v) videoChanged_ = true;
  memory_[linear] = v;
}

void Machine::copyBytes(uint16_t seg, uint16_t from, uint16_t to, uint16_t count) {
  const uint32_t source = (uint32_t{seg} << 4) + from;
  const uint32_t target = (uint32_t{seg} << 4) + to;
  const bool wraps = uint32_t{from} + count > 0x10000 || uint32_t{to} + count > 0x10000 ||
                     source + count > MEMORY_SIZE || target + count > MEMORY_SIZE;
  if (wraps) {
    // Byte by byte through a copy of the source, which an overlap across
    // the wrap could otherwise overwrite before it is read.
    std::vector<uint8_t> bytes(count);
    for (uint16_t i = 0; i < count; ++i) bytes[i] = peekByte(seg, static_cast<uint16_t>(from + i));
    for (uint16_t i = 0; i < count; ++i) pokeByte(seg, static_cast<uint16_t>(to + i), bytes[i]);
    return;
  }
  if (count == 0) return;
  const bool shown = shownOnConsole(target, target + count - 1);
  if (shown && !videoChanged_ && std::memcmp(&memory_[target], &memory_[source], count) != 0) videoChanged_ = true;
  std::memmove(&memory_[target], &memory_[source], count);
}

void Machine::fillWords(uint16_t seg, uint16_t off, uint16_t count, uint16_t v) {
  const uint32_t target = (uint32_t{seg} << 4) + off;
  const uint32_t bytes = uint32_t{count} * 2;
  if (count == 0) return;
  if (uint32_t{off} + bytes > 0x10000 || target + bytes > MEMORY_SIZE) {
    for (uint16_t i = 0; i < count; ++i) pokeWord(seg, static_cast<uint16_t>(off + i * 2), v);
    return;
  }
  const bool shown = shownOnConsole(target, target + bytes - 1);
  // The words laid out once (a row of the screen at a time, usually), then
  // compared and copied in blocks.
  constexpr uint32_t BLOCK_WORDS = 256;
  uint8_t block[2 * BLOCK_WORDS];
  const uint32_t blockBytes = 2 * std::min<uint32_t>(count, BLOCK_WORDS);
  for (uint32_t i = 0; i < blockBytes; i += 2) {
    block[i] = static_cast<uint8_t>(v & 0xFF);
    block[i + 1] = static_cast<uint8_t>(v >> 8);
  }
  for (uint32_t done = 0; done < bytes; done += blockBytes) {
    const uint32_t n = std::min(blockBytes, bytes - done);
    uint8_t* at = &memory_[target + done];
    if (shown && !videoChanged_ && std::memcmp(at, block, n) != 0) videoChanged_ = true;
    std::memcpy(at, block, n);
  }
}

uint16_t Machine::peekWord(uint16_t seg, uint16_t off) const {
  return peekByte(seg, off) | (peekByte(seg, static_cast<uint16_t>(off + 1)) << 8);
}

void Machine::pokeBytes(uint16_t seg, uint16_t off, const uint8_t* data, uint16_t count) {
  const uint32_t target = (uint32_t{seg} << 4) + off;
  if (count == 0) return;
  if (uint32_t{off} + count > 0x10000 || target + count > MEMORY_SIZE) {
    for (uint16_t i = 0; i < count; ++i) pokeByte(seg, static_cast<uint16_t>(off + i), data[i]);
    return;
  }
  if (!videoChanged_ && shownOnConsole(target, target + count - 1) && std::memcmp(&memory_[target], data, count) != 0)
    videoChanged_ = true;
  std::memcpy(&memory_[target], data, count);
}

void Machine::pokeWord(uint16_t seg, uint16_t off, uint16_t v) {
  pokeByte(seg, off, v & 0xFF);
  pokeByte(seg, static_cast<uint16_t>(off + 1), v >> 8);
}

}  // namespace pc
