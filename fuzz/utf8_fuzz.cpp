// The coding of a UTF-8 or music-free line. Byte 1 chooses what the rest is:
// bit 0 set, the caller's UTF-8 for the door; clear, the door's output. The
// caller's side must only ever give code page 437 bytes the door can take as
// characters or as the controls it was sent; the door's side must give valid
// UTF-8, and read back by the decoder it must be the door's bytes again.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_door.h"
#include "platform/host/lines/coding.h"

namespace {

std::string encoded(std::string_view door, bool utf8, bool dropMusic) {
  host::LineEncoder encoder(utf8, dropMusic);
  std::string out;
  for (char c : door) encoder.encode(static_cast<uint8_t>(c), out);
  encoder.release(out);
  return out;
}

std::string decoded(std::string_view caller) {
  host::Utf8Decoder decoder;
  std::string out;
  for (char c : caller) decoder.decode(static_cast<uint8_t>(c), out);
  return out;
}

bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t length = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : 0;
    if (length == 0 || i + length > s.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// What the door's byte is once it has been to a UTF-8 terminal and back.
std::string roundTrip(uint8_t b) {
  if (b == 0x0C) return "\x1b[H\x1b[2J";
  if (b >= 0x20 && b != 0x7F) return std::string(1, static_cast<char>(b));
  if (b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0D || b == 0x1B)
    return std::string(1, static_cast<char>(b));
  return b == 0x00 ? " " : "?";  // a glyph of the control range is no key
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view bytes = fuzz::bytesOf(data + 1, size - 1);

  if (data[0] & 1) {
    std::string door = decoded(bytes);
    if (door.size() > bytes.size()) std::abort();
    // ASCII passes as it came; anything else is a character of its own.
    for (size_t i = 0, o = 0; i < bytes.size(); ++i) {
      auto b = static_cast<unsigned char>(bytes[i]);
      if (b >= 0x80) continue;
      o = door.find(static_cast<char>(b), o);
      if (o == std::string::npos) std::abort();
      ++o;
    }
    return 0;
  }

  // The door's side: always UTF-8, with or without the music.
  std::string caller = encoded(bytes, true, true);
  if (!validUtf8(caller)) std::abort();
  std::string expected;
  for (char c : bytes) expected += roundTrip(static_cast<uint8_t>(c));
  if (decoded(encoded(bytes, true, false)) != expected) std::abort();
  // Leaving the music out only ever leaves bytes out.
  std::string plain = encoded(bytes, false, true);
  size_t at = 0;
  for (char c : plain) {
    at = bytes.find(c, at);
    if (at == std::string::npos) std::abort();
    ++at;
  }
  if (bytes.find('\x1b') == std::string::npos && plain != bytes) std::abort();
  return 0;
}
