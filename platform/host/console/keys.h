// The sysop's keys as the PC's keyboard gives them. The terminal library reads
// a character or a key code of its own (a function key, an arrow); the PC has
// one character, or NUL followed by a scan code for an extended key. Nothing
// here touches a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace host {

// Alt with a letter (either case) or digit: the PC's scan code, or 0 for none.
uint8_t altScanCode(char32_t key);

// One key as the terminal library read it.
struct TerminalKey {
  bool code = false;   // a key code of the library (KEY_F(1), KEY_UP, ...), not a character
  uint32_t value = 0;  // the code, or the character as Unicode
};

// The PC's code for one key: one character, or NUL and a scan code; empty
// when the PC has no code for it (a resize of the terminal is no key either).
std::string pcKeyCode(TerminalKey key);

// Takes keys from next() until it has none and gives each PC key to push and
// each resize of the terminal to resized, in the order they came. A terminal
// sends Alt with a key as ESC and that key; ESC followed by nothing, or by a
// key with no Alt code, is the ESC key. A sequence the terminal library did not
// know (ESC [ ... or ESC O and one character) is dropped whole: reaching the
// door as ESC, it would end a chat.
void decodeTerminalKeys(const std::function<bool(TerminalKey&)>& next, const std::function<void(std::string)>& push,
                        const std::function<void()>& resized);

}  // namespace host
