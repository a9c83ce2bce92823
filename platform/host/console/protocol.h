// What passes between a running door and an attached sysop client over the
// console socket. Every message is a type byte, a 16-bit little-endian payload
// length and the payload. A connection's first message says what it is for:
// attaching, one status answer, or status answers whenever the status
// changes.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/host/process/door_status.h"
#include "platform/pc/text_mode.h"

namespace host::console_protocol {

constexpr int COLUMNS = pc::TEXT_COLUMNS;
constexpr int ROWS = pc::TEXT_ROWS;
constexpr int CELL_BYTES = pc::TEXT_CELL_BYTES;

enum class Message : uint8_t {
  // door -> client
  FULL_SCREEN = 'F',   // cursor (row, column, shape word), then all 4000 cell bytes
  CHANGED_CELLS = 'C', // cursor, then runs of (offset word, count word, bytes)
  NOTICE = 'N',        // a line of text for the sysop
  REFUSED = 'R',       // the attach was refused; the text says why; the door closes
  TONE = 'T',          // frequency word (0 = rest), duration word in milliseconds
  STATUS = 'S',        // the door's status (encodeStatus)
  // client -> door
  ATTACH = 'A',        // first message: the sysop attaches
  QUERY = 'Q',         // first message: one STATUS, then the door closes
  WATCH = 'W',         // first message: a STATUS now and at every change
  KEY = 'K',           // one key: a character, or NUL and the scan code
};

// What a STATUS message carries.
using host::DoorStatus;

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

// The status as STATUS's payload: each field a length word and its bytes.
inline std::string encodeStatus(const DoorStatus& status) {
  std::string out;
  const std::string node = std::to_string(status.node);
  for (std::string_view field : {std::string_view(node), std::string_view(status.caller),
                                 std::string_view(status.board), std::string_view(status.entered),
                                 std::string_view(status.ringing ? "1" : "0")}) {
    std::string_view cut = field.substr(0, 255);
    appendWord(out, static_cast<uint16_t>(cut.size()));
    out.append(cut);
  }
  return out;
}

inline bool decodeStatus(std::string_view payload, DoorStatus& status) {
  std::string fields[5];
  size_t at = 0;
  for (std::string& field : fields) {
    if (at + 2 > payload.size()) return false;
    size_t length = readWord(payload, at);
    at += 2;
    if (at + length > payload.size()) return false;
    field.assign(payload.substr(at, length));
    at += length;
  }
  // Any node a door can have, up to the largest a drop file's number is
  // clamped to (2147483647, ten digits).
  if (fields[0].empty() || fields[0].size() > 10 || fields[0].find_first_not_of("0123456789") != std::string::npos)
    return false;
  const long long node = std::stoll(fields[0]);
  if (node > std::numeric_limits<int>::max()) return false;
  status.node = static_cast<int>(node);
  status.caller = fields[1];
  status.board = fields[2];
  status.entered = fields[3];
  status.ringing = fields[4] == "1";
  return true;
}

}  // namespace host::console_protocol
