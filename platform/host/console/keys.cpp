#include "platform/host/console/keys.h"

#include "platform/host/console/ncurses_library.h"  // the library's key codes
#include "platform/host/text/cp437.h"
#include "platform/pc/scan_codes.h"

namespace host {

namespace {

std::string extended(uint8_t scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

uint8_t scanCodeOf(uint32_t code) {
  if (code >= static_cast<uint32_t>(KEY_F(1)) && code <= static_cast<uint32_t>(KEY_F(10)))
    return static_cast<uint8_t>(pc::SCAN_F1 + (code - KEY_F(1)));
  switch (code) {
    case KEY_F(11): return pc::SCAN_F11;
    case KEY_F(12): return pc::SCAN_F12;
    case KEY_UP: return pc::SCAN_UP;
    case KEY_DOWN: return pc::SCAN_DOWN;
    case KEY_LEFT: return pc::SCAN_LEFT;
    case KEY_RIGHT: return pc::SCAN_RIGHT;
    case KEY_HOME:
    case KEY_FIND:
    case KEY_A1: return pc::SCAN_HOME;
    case KEY_END:
    case KEY_SELECT:
    case KEY_C1: return pc::SCAN_END;
    case KEY_PPAGE:
    case KEY_A3: return pc::SCAN_PAGE_UP;
    case KEY_NPAGE:
    case KEY_C3: return pc::SCAN_PAGE_DOWN;
    case KEY_B2: return pc::SCAN_KEYPAD_CENTRE;
    case KEY_IC: return pc::SCAN_INSERT;
    case KEY_DC: return pc::SCAN_DELETE;
    case KEY_BTAB: return pc::SCAN_SHIFT_TAB;
    default: return 0;
  }
}

bool isCharacter(const TerminalKey& key, char32_t ch) { return !key.code && key.value == ch; }

// The rest of a sequence after its introducer, read and dropped.
void dropControlSequence(const std::function<bool(TerminalKey&)>& next, uint32_t introducer) {
  TerminalKey key;
  if (introducer == U'O') {  // SS3: one final character
    next(key);
    return;
  }
  // CSI: parameter and intermediate bytes up to a final byte.
  while (next(key)) {
    if (key.code || key.value < 0x20 || key.value > 0x3F) return;
  }
}

}  // namespace

uint8_t altScanCode(char32_t key) {
  if (uint8_t scan = pc::letterScanCode(key)) return scan;
  if (key >= U'1' && key <= U'9') return static_cast<uint8_t>(pc::SCAN_ALT_1 + (key - U'1'));
  if (key == U'0') return pc::SCAN_ALT_0;
  return 0;
}

std::string pcKeyCode(TerminalKey key) {
  if (key.code) {
    if (key.value == static_cast<uint32_t>(KEY_BACKSPACE)) return "\b";
    if (key.value == static_cast<uint32_t>(KEY_ENTER)) return "\r";
    const uint8_t scan = scanCodeOf(key.value);
    return scan ? extended(scan) : std::string();  // else a key the PC has no code for
  }
  const uint32_t ch = key.value;
  // Ctrl-@: the PC's keyboard gives it as an extended key, and a lone NUL
  // would read as the first half of one.
  if (ch == 0) return extended(pc::SCAN_CTRL_AT);
  if (ch == 127 || ch == 8) return "\b";
  if (ch == 13 || ch == 10) return "\r";
  if (ch < 0x80) return std::string(1, static_cast<char>(ch));
  // Only the upper half: a typed smiley must not become a control code.
  const int code = unicodeToCp437(static_cast<char32_t>(ch));
  return code >= 0x80 ? std::string(1, static_cast<char>(code)) : std::string();
}

void decodeTerminalKeys(const std::function<bool(TerminalKey&)>& next, const std::function<void(std::string)>& push,
                        const std::function<void()>& resized) {
  TerminalKey key;
  bool have = next(key);
  while (have) {
    if (isCharacter(key, 27)) {
      TerminalKey after;
      if (!next(after)) {
        push("\x1b");
        return;
      }
      if (isCharacter(after, U'[') || isCharacter(after, U'O')) {
        dropControlSequence(next, after.value);
        have = next(key);
        continue;
      }
      if (uint8_t scan = after.code ? 0 : altScanCode(static_cast<char32_t>(after.value))) {
        push(extended(scan));
        have = next(key);
        continue;
      }
      // The ESC key, then whatever followed it as a key of its own.
      push("\x1b");
      key = after;
      continue;
    }
    if (key.code && key.value == static_cast<uint32_t>(KEY_RESIZE)) {
      resized();
    } else if (std::string pcKey = pcKeyCode(key); !pcKey.empty()) {
      push(std::move(pcKey));
    }
    have = next(key);
  }
}

}  // namespace host
