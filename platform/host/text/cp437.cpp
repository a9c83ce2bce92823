/*
 * Converts between code page 437 and Unicode, and turns raw bytes into UTF-8 text without controls
 * or escape sequences. One table, indexed by code, gives the forward direction; a copy sorted by
 * character answers the reverse by binary search. printableUtf8 walks its input once: at an ESC
 * escapeLength says how many bytes to skip, other control bytes are dropped singly, and the rest
 * goes through the table and utf8. The tables are constant, so calls may come in any order.
 */
#include "platform/host/text/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace host {

namespace {

// clang-format off
constexpr std::array<char16_t, 256> GLYPHS = {
  u' ',    u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
  u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
  u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
  u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
  u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
  u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
  u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
  u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
  u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
  u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~', u'\u2302',
  u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
  u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
  u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
  u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
  u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
  u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
  u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
  u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
  u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
  u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
  u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
  u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
  u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
  u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
  u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
  u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};
// clang-format on

// Unicode -> code, sorted by the character, built once at compile time.
// Code 00h is left out: its blank belongs to 20h.
constexpr std::array<std::pair<char16_t, uint8_t>, 255> reverseTable() {
  std::array<std::pair<char16_t, uint8_t>, 255> table{};
  // Were 00h kept, a search for the blank would find it before 20h, since equal characters sort by
  // code.
  for (int code = 1; code < 256; ++code) table[code - 1] = {GLYPHS[code], static_cast<uint8_t>(code)};
  std::sort(table.begin(), table.end());
  return table;
}

constexpr auto REVERSE = reverseTable();

}  // namespace

// A uint8_t cannot index past the 256 entries, so no range check is needed.
char32_t cp437ToUnicode(uint8_t code) { return GLYPHS[code]; }

int unicodeToCp437(char32_t ch) {
  // Greek small beta is usually typed for the German sharp s that shares E1h.
  if (ch == U'\u03B2') return 0xE1;
  // Must come before the narrowing: U+10041 would otherwise be cut to 0041h and pass for 'A'.
  if (ch > 0xFFFF) return -1;
  auto c16 = static_cast<char16_t>(ch);
  // Paired with code 0, the probe sorts no later than the character's own entry, so the search
  // lands on it: U+00E9 gives 82h. For a character not in the table it lands on the next greater
  // one or the end, hence both tests below.
  auto it = std::lower_bound(REVERSE.begin(), REVERSE.end(), std::pair<char16_t, uint8_t>{c16, 0});
  if (it == REVERSE.end() || it->first != c16) return -1;
  return it->second;
}

std::string utf8(char32_t ch) {
  std::string out;
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    // Four bits go in the lead byte and six in each that follows: U+2588 becomes E2h 96h 88h.
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
  return out;
}

namespace {

constexpr uint8_t ESC = 0x1B, BEL = 0x07;

// Bytes from 80h up are not controls here: 9Bh is the cent sign in this code page.
bool isControl(uint8_t b) { return b < 0x20 || b == 0x7F; }

// The length of the escape sequence at `at` (which holds ESC), as far as it
// goes in the text: control sequences (ESC [ parameters final), control
// strings (ESC ] P X ^ _ up to BEL or ESC \) and the short forms (ESC,
// intermediates, final). A sequence cut short by a byte that cannot belong
// to it ends before that byte.
size_t escapeLength(std::string_view text, size_t at) {
  // Every return below counts at least the ESC itself, which keeps the caller's loop moving.
  size_t i = at + 1;
  if (i >= text.size()) return i - at;
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t kind = byte(i);
  if (kind == '[') {
    for (++i; i < text.size(); ++i) {
      const uint8_t b = byte(i);
      if (b >= 0x40 && b <= 0x7E) return i + 1 - at;
      // The offending byte is not counted, so the caller looks at it afresh; a new ESC here starts
      // its own sequence.
      if (b < 0x20 || b > 0x3F) return i - at;
    }
    return i - at;
  }
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    for (++i; i < text.size(); ++i) {
      if (byte(i) == BEL) return i + 1 - at;
      if (byte(i) == ESC) return (i + 1 < text.size() && text[i + 1] == '\\' ? i + 2 : i) - at;
    }
    // A string with no terminator swallows the rest of the text.
    return i - at;
  }
  // Starts at the byte after ESC, which may itself be the final: ESC 7 is 2 long, ESC ( B is 3.
  for (; i < text.size(); ++i) {
    const uint8_t b = byte(i);
    if (b >= 0x20 && b <= 0x2F) continue;
    if (b >= 0x30 && b <= 0x7E) return i + 1 - at;
    return i - at;
  }
  return i - at;
}

}  // namespace

std::string printableUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (size_t i = 0; i < cp437.size();) {
    const auto b = static_cast<uint8_t>(cp437[i]);
    if (b == ESC) {
      i += escapeLength(cp437, i);
      continue;
    }
    // The test comes before the lookup because the table has glyphs for controls too: 07h would
    // come out as a bullet.
    if (!isControl(b)) out += utf8(cp437ToUnicode(b));
    ++i;
  }
  return out;
}

}  // namespace host
