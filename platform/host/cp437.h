// Code page 437, the PC's character set, and Unicode: every one of the 256
// codes has a glyph, including the control range that the PC's character
// generator draws as smileys, card suits and arrows.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The glyph the PC shows for a code. Code 00h shows as a blank.
char32_t cp437ToUnicode(uint8_t code);
// The code whose glyph is the character, or -1 when code page 437 has none.
int unicodeToCp437(char32_t ch);
// The character as UTF-8 (for characters below U+10000).
std::string utf8(char32_t ch);

}  // namespace host
