// INT 10h: the video services of the machine's BIOS over text-mode video
// memory. Only the text modes exist, so every service works on character cells
// (a character byte followed by its attribute byte).
#include <algorithm>

#include "platform/pc/bios_data.h"
#include "platform/pc/machine.h"
#include "platform/pc/services.h"
#include "platform/pc/speaker.h"
#include "platform/pc/text_mode.h"

namespace pc {

namespace {

constexpr int PAGE_COUNT = 8;

// Geometry of the active text page as the BIOS data area describes it.
struct Screen {
  uint16_t segment;
  uint16_t pageStart;
  int columns;
  int rows;
};

Screen activeScreen(const Machine& m) {
  int columns = m.peekWord(bda::SEGMENT, bda::COLUMNS);
  int rows = m.peekByte(bda::SEGMENT, bda::LAST_ROW) + 1;
  // A data area that lost its geometry still leaves a usable screen.
  if (columns <= 0 || columns > 255) columns = TEXT_COLUMNS;
  if (rows <= 1) rows = TEXT_ROWS;
  return Screen{bda::videoSegment(m), m.peekWord(bda::SEGMENT, bda::PAGE_START), columns, rows};
}

uint16_t cellOffset(const Screen& s, int row, int column) {
  return static_cast<uint16_t>(s.pageStart + (row * s.columns + column) * 2);
}

// Functions 06h and 07h. The rectangle is clipped to the screen, so a caller's
// coordinates never reach memory outside the page; an empty rectangle does
// nothing. Zero lines, or more lines than the rectangle holds, blank it.
void scrollRectangle(Machine& m, const Registers& r, bool up) {
  Screen s = activeScreen(m);
  int top = r.ch(), left = r.cl();
  int bottom = std::min<int>(r.dh(), s.rows - 1);
  int right = std::min<int>(r.dl(), s.columns - 1);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  int lines = r.al();
  if (lines == 0 || lines > height) lines = height;
  uint8_t attribute = r.bh();
  const uint16_t blank = static_cast<uint16_t>(attribute << 8 | ' ');
  if (left == 0 && right == s.columns - 1) {
    // Whole rows lie end to end: the rows that stay move in one block (a
    // scroll per line of text is the bulk of the work when a long text goes
    // by) and the rows that come in are blanked in one.
    const int kept = height - lines;
    const int firstKept = up ? top + lines : top;
    const int firstBlank = up ? top + kept : top;
    m.copyBytes(s.segment, cellOffset(s, firstKept, 0), cellOffset(s, up ? top : top + lines, 0),
                static_cast<uint16_t>(kept * s.columns * 2));
    m.fillWords(s.segment, cellOffset(s, firstBlank, 0), static_cast<uint16_t>(lines * s.columns), blank);
    return;
  }
  for (int i = 0; i < height; ++i) {
    // Up: rows move towards the top; down: towards the bottom.
    int row = up ? top + i : bottom - i;
    int source = up ? row + lines : row - lines;
    bool fromInside = up ? source <= bottom : source >= top;
    if (fromInside) {
      // The row's cells in one move: a scroll per line of text is the
      // bulk of the work when a long text goes by.
      m.copyBytes(s.segment, cellOffset(s, source, left), cellOffset(s, row, left),
                  static_cast<uint16_t>((right - left + 1) * 2));
      continue;
    }
    m.fillWords(s.segment, cellOffset(s, row, left), static_cast<uint16_t>(right - left + 1), blank);
  }
}

uint16_t cursorSlot(uint8_t page) { return static_cast<uint16_t>(bda::CURSOR_POSITIONS + (page % PAGE_COUNT) * 2); }

void setCursor(Machine& m, uint8_t page, uint8_t row, uint8_t column) {
  m.pokeWord(bda::SEGMENT, cursorSlot(page), static_cast<uint16_t>(row << 8 | column));
}

// Function 0Eh: bell, backspace, carriage return and line feed act; any other
// character is written at the cursor of the active page, which advances and
// wraps, scrolling the whole screen at the bottom.
void teletype(Machine& m, const Registers& r) {
  uint8_t ch = r.al();
  if (ch == 7) {
    beep();
    return;
  }
  Screen s = activeScreen(m);
  uint8_t page = m.peekByte(bda::SEGMENT, bda::ACTIVE_PAGE);
  uint16_t position = m.peekWord(bda::SEGMENT, cursorSlot(page));
  int row = position >> 8, column = position & 0xFF;
  row = std::min(row, s.rows - 1);
  column = std::min(column, s.columns - 1);
  bool lineFeed = false;
  switch (ch) {
    case 8:
      if (column > 0) --column;
      break;
    case 13:
      column = 0;
      break;
    case 10:
      lineFeed = true;
      break;
    default:
      m.pokeByte(s.segment, cellOffset(s, row, column), ch);
      if (++column >= s.columns) {
        column = 0;
        lineFeed = true;
      }
      break;
  }
  if (lineFeed) {
    if (row < s.rows - 1) {
      ++row;
    } else {
      // The new bottom line takes the attribute of the cell under the cursor.
      Registers scroll;
      scroll.ax = 0x0601;
      scroll.setBh(m.peekByte(s.segment, static_cast<uint16_t>(cellOffset(s, row, column) + 1)));
      scroll.dx = static_cast<uint16_t>((s.rows - 1) << 8 | (s.columns - 1));
      scrollRectangle(m, scroll, true);
    }
  }
  setCursor(m, page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

void videoService(Machine& m, Registers& r) {
  switch (r.ah()) {
    case 0x01:  // cursor shape: CH start line, CL end line
      m.pokeWord(bda::SEGMENT, bda::CURSOR_SHAPE, r.cx);
      break;
    case 0x02:  // set cursor: BH page, DH row, DL column
      setCursor(m, r.bh(), r.dh(), r.dl());
      break;
    case 0x03: {  // get cursor and shape of page BH
      r.dx = m.peekWord(bda::SEGMENT, cursorSlot(r.bh()));
      r.cx = m.peekWord(bda::SEGMENT, bda::CURSOR_SHAPE);
      r.ax = 0;
      break;
    }
    case 0x06:
      scrollRectangle(m, r, true);
      break;
    case 0x07:
      scrollRectangle(m, r, false);
      break;
    case 0x0E:
      teletype(m, r);
      break;
    case 0x0F:  // video mode, columns and active page
      r.setAl(m.peekByte(bda::SEGMENT, bda::VIDEO_MODE));
      r.setAh(static_cast<uint8_t>(m.peekWord(bda::SEGMENT, bda::COLUMNS)));
      r.setBh(m.peekByte(bda::SEGMENT, bda::ACTIVE_PAGE));
      break;
    case 0x12:
      // EGA information: an EGA with 256K on a colour monitor. Changing BL is
      // what tells a program that an EGA (or better) is present.
      if (r.bl() == 0x10) {
        r.setBh(0);
        r.setBl(3);
        r.cx = 0x0009;
      }
      break;
    default:
      break;
  }
}

}  // namespace

void installVideoServices(Machine& m) {
  m.setVector(0x10, m.registerHandler([&m](Registers& r) { videoService(m, r); }));
}

}  // namespace pc
