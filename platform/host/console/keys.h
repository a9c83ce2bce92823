// The sysop's keys as the PC's keyboard gives them. The terminal library reads
// a character or a key code of its own (a function key, an arrow); the PC has
// one character, or NUL followed by a scan code for an extended key. Nothing
// here touches a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace host {

// The PC scan codes of the keys the console turns into extended keys.
inline constexpr uint8_t SCAN_F1 = 59;   // F1..F10 are 59..68
inline constexpr uint8_t SCAN_F11 = 133;
inline constexpr uint8_t SCAN_F12 = 134;
inline constexpr uint8_t SCAN_HOME = 71, SCAN_UP = 72, SCAN_PAGE_UP = 73, SCAN_LEFT = 75, SCAN_RIGHT = 77,
                         SCAN_END = 79, SCAN_DOWN = 80, SCAN_PAGE_DOWN = 81, SCAN_INSERT = 82, SCAN_DELETE = 83,
                         SCAN_SHIFT_TAB = 15, SCAN_KEYPAD_CENTRE = 76, SCAN_CTRL_AT = 3;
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
