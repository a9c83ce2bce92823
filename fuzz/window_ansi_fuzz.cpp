// Bytes printed into a window with ANSI on: escape sequences of every shape,
// control characters, wrapping and scrolling. Whatever arrives, nothing may
// change outside the window's cells: not the rest of page 0, not the other
// pages, not the monochrome segment. The one sequence that may leave the
// window is a cursor restore with nothing saved, which goes to the screen's
// origin; a text that may hold one is only kept inside page 0. The first byte
// chooses the window and how the text is cut into prints (the parser keeps
// its state between them).
#include <array>

#include "fuzz/fuzz_door.h"
#include "platform/pc/bios_data.h"

namespace {

struct Rectangle {
  int top, left, bottom, right;  // 1-based and inclusive
};

constexpr std::array<Rectangle, 4> WINDOWS = {{
    {1, 1, 23, 80},   // the caller's window
    {24, 1, 25, 80},  // the status rows
    {5, 10, 15, 70},  // one with screen on all four sides
    {1, 1, 25, 80},   // the whole screen
}};

// Video memory from the monochrome segment to the end of what a colour
// segment offset can reach (B800h:FFFFh).
constexpr uint32_t COLOUR_FIRST = uint32_t{pc::COLOUR_SEGMENT} << 4;
constexpr uint32_t WATCHED_FIRST = pc::VIDEO_MEMORY_FIRST, WATCHED_END = COLOUR_FIRST + 0x10000;
constexpr uint8_t PATTERN = 0xA5;

constexpr Rectangle SCREEN = {1, 1, 25, 80};

bool insideWindow(uint32_t address, const Rectangle& w) {
  if (address < COLOUR_FIRST || address >= COLOUR_FIRST + 25 * 160) return false;
  uint32_t cell = (address - COLOUR_FIRST) / 2;
  int row = static_cast<int>(cell / 80) + 1, column = static_cast<int>(cell % 80) + 1;
  return row >= w.top && row <= w.bottom && column >= w.left && column <= w.right;
}

uint8_t peek(uint32_t address) {
  return pc::machine().peekByte(static_cast<uint16_t>(address >> 4), static_cast<uint16_t>(address & 0xF));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t mode = data[0];
  std::string_view text = fuzz::bytesOf(data + 1, size - 1);
  const Rectangle& window = WINDOWS[mode & 3];
  const Rectangle& w = text.find('u') == std::string_view::npos ? window : SCREEN;
  size_t chunk = mode >> 2 ? mode >> 2 : text.size() + 1;

  fuzz::freshDoor();
  resetWindows();
  pc::Machine& m = pc::machine();
  for (uint32_t a = WATCHED_FIRST; a < WATCHED_END; ++a)
    m.pokeByte(static_cast<uint16_t>(a >> 4), static_cast<uint16_t>(a & 0xF), PATTERN);
  (void)defineWindow(1, 0, window.top, window.left, window.bottom, window.right);
  if (enableAnsi(1) != WINDOW_OK) std::abort();
  for (size_t at = 0; at < text.size(); at += chunk)
    if (windowPrint(1, text.substr(at, chunk)) != WINDOW_OK) std::abort();
  int row = 0, column = 0;
  (void)getWindowCursor(1, row, column);
  if (row < w.top || row > w.bottom || column < w.left || column > w.right) std::abort();

  for (uint32_t a = WATCHED_FIRST; a < WATCHED_END; ++a)
    if (!insideWindow(a, w) && peek(a) != PATTERN) std::abort();
  return 0;
}
