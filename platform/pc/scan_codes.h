// The PC keyboard's scan codes: the second byte of an extended key (NUL and
// the scan code) in the BIOS keyboard buffer.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr uint8_t SCAN_F1 = 59, SCAN_F2 = 60, SCAN_F3 = 61, SCAN_F4 = 62, SCAN_F5 = 63, SCAN_F6 = 64,
                         SCAN_F7 = 65, SCAN_F8 = 66, SCAN_F9 = 67, SCAN_F10 = 68;
inline constexpr uint8_t SCAN_F11 = 133;
inline constexpr uint8_t SCAN_F12 = 134;
inline constexpr uint8_t SCAN_HOME = 71, SCAN_UP = 72, SCAN_PAGE_UP = 73, SCAN_LEFT = 75, SCAN_RIGHT = 77,
                         SCAN_END = 79, SCAN_DOWN = 80, SCAN_PAGE_DOWN = 81, SCAN_INSERT = 82, SCAN_DELETE = 83,
                         SCAN_SHIFT_TAB = 15, SCAN_KEYPAD_CENTRE = 76, SCAN_CTRL_AT = 3;

// The letter keys' scan codes, row by row of the PC keyboard; Alt with a
// letter gives the letter key's scan code.
inline constexpr uint8_t LETTER_SCAN[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                            49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
// The scan code of a letter key (either case), or 0 for anything else.
constexpr uint8_t letterScanCode(char32_t letter) {
  if (letter >= U'a' && letter <= U'z') return LETTER_SCAN[letter - U'a'];
  if (letter >= U'A' && letter <= U'Z') return LETTER_SCAN[letter - U'A'];
  return 0;
}
// Alt with the digit row: 1..9 are 120..128, 0 is 129.
inline constexpr uint8_t SCAN_ALT_1 = 120, SCAN_ALT_0 = 129;

}  // namespace pc
