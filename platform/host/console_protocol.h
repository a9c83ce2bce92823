// What passes between a running door and an attached sysop client over the
// console socket. Every message is a type byte, a 16-bit little-endian payload
// length and the payload.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host::console_protocol {

constexpr int COLUMNS = 80;
constexpr int ROWS = 25;
constexpr int CELL_BYTES = COLUMNS * ROWS * 2;

enum class Message : uint8_t {
  // door -> client
  FULL_SCREEN = 'F',   // cursor (row, column, shape word), then all 4000 cell bytes
  CHANGED_CELLS = 'C', // cursor, then runs of (offset word, count word, bytes)
  NOTICE = 'N',        // a line of text for the sysop
  REFUSED = 'R',       // the attach was refused; the text says why; the door closes
  TONE = 'T',          // frequency word (0 = rest), duration word in milliseconds
  // client -> door
  KEY = 'K',           // one key: a character, or NUL and the scan code
};

inline void appendWord(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

inline uint16_t readWord(std::string_view in, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(in[at]) | (static_cast<uint8_t>(in[at + 1]) << 8));
}

inline void appendMessage(std::string& out, Message type, std::string_view payload) {
  out.push_back(static_cast<char>(type));
  appendWord(out, static_cast<uint16_t>(payload.size()));
  out.append(payload);
}

// Takes one complete message off the front of a receive buffer.
inline bool takeMessage(std::string& buffer, Message& type, std::string& payload) {
  if (buffer.size() < 3) return false;
  size_t length = readWord(buffer, 1);
  if (buffer.size() < 3 + length) return false;
  type = static_cast<Message>(buffer[0]);
  payload.assign(buffer, 3, length);
  buffer.erase(0, 3 + length);
  return true;
}

}  // namespace host::console_protocol
