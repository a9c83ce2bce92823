// Code page 437, the PC's character set, and Unicode: every one of the 256
// codes has a glyph, including the control range that the PC's character
// generator draws as smileys, card suits and arrows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// The glyph the PC shows for a code. Code 00h shows as a blank.
char32_t cp437ToUnicode(uint8_t code);
// The code whose glyph is the character, or -1 when code page 437 has none.
int unicodeToCp437(char32_t ch);
// The character as UTF-8 (for characters below U+10000).
std::string utf8(char32_t ch);
// Text from a caller or a board on its way to a program outside the door:
// each byte as its code page 437 character in UTF-8, with control characters
// (00h-1Fh, 7Fh) and escape sequences left out, so that nothing in it can move
// a cursor, change a colour or start a new line wherever it is shown.
std::string printableUtf8(std::string_view cp437);

}  // namespace host
