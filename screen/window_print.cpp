// Printing into a window: control characters, the output handler, line wrap
// and word wrap.
#include <algorithm>
#include <array>

#include "platform/pc/machine.h"
#include "screen/window_record.h"
#include "screen/windows.h"

namespace {

constexpr uint8_t BEL = 7, BS = 8, TAB = 9, LF = 10, FF = 12, CR = 13;

void moveToNextTabStop(WindowRecord& w) {
  // Stops are every tabWidth columns counted from the screen's left edge.
  int width = w.tabWidth != 0 ? w.tabWidth : 1;
  int next = (w.cursorColumn / width + 1) * width;
  if (next > w.right) {
    w.cursorColumn = w.left;
    lineFeed(w);
  } else {
    w.cursorColumn = static_cast<uint8_t>(next);
  }
}

// After a non-blank character in the rightmost column: the word it ends moves
// to the start of the next line, unless the row holds no blank to break at.
void wrapWord(WindowRecord& w) {
  int row = w.cursorRow;
  int blank = -1;
  for (int column = w.right; column > w.left; --column) {
    if ((readCell(w, cellOffsetAt(w, row, column)) & 0xFF) == ' ') {
      blank = column;
      break;
    }
  }
  if (blank < 0) {
    w.cursorColumn = w.left;
    lineFeed(w);
    return;
  }
  int length = w.right - blank;
  // The word is read before the line feed: in a one-row window the scroll
  // takes its row away.
  std::array<uint16_t, 256> word{};
  for (int i = 0; i < length; ++i) word[i] = readCell(w, cellOffsetAt(w, row, blank + 1 + i));
  bool scrolls = !(w.cursorRow < w.bottom);
  bool rowScrolled = row >= w.top && row <= w.bottom;
  lineFeed(w);
  bool oldCellsRemain = true;
  if (scrolls && rowScrolled) {
    if (row == w.top)
      oldCellsRemain = false;
    else
      --row;
  }
  for (int i = 0; i < length; ++i) {
    writeCell(w, cellOffsetAt(w, w.cursorRow, w.left + i), word[i] & 0xFF, word[i] >> 8);
    if (oldCellsRemain) writeCell(w, cellOffsetAt(w, row, blank + 1 + i), ' ', w.attribute);
  }
  w.cursorColumn = static_cast<uint8_t>(w.left + length);
}

void wrapLine(WindowRecord& w, uint8_t stored) {
  if (w.wordWrap == 0 || stored == ' ') {
    w.cursorColumn = w.left;
    lineFeed(w);
    return;
  }
  wrapWord(w);
}

void advanceAfterStoring(WindowRecord& w, uint8_t character) {
  int column = w.cursorColumn + 1;
  if (column > w.right)
    wrapLine(w, character);
  else
    w.cursorColumn = static_cast<uint8_t>(column);
}

void printCharacter(WindowRecord& w, uint8_t character) {
  if (w.outputHandler(w, character, w.attribute)) advanceAfterStoring(w, character);
}

// Characters that are each stored as one cell, as the plain handler stores
// them, the cursor moving on and wrapping after each.
void storeCells(WindowRecord& w, std::string_view cells) {
  // A window that waits for the retrace before each cell reads its status
  // port per cell: it is stored a cell at a time, and so is a short stretch
  // (an echoed key), where a block costs more than the cells.
  constexpr size_t SHORT_STRETCH = 8;
  if (w.retracePort != 0 || cells.size() < SHORT_STRETCH) {
    for (char raw : cells) {
      const uint8_t c = static_cast<uint8_t>(raw);
      writeCell(w, w.cursorOffset, c, w.attribute);
      advanceAfterStoring(w, c);
      updateCursorOffset(w);
    }
    return;
  }
  // Otherwise up to the window's right edge at a time: those cells lie side
  // by side, and only the last of them can wrap.
  constexpr size_t MOST = 80;
  uint8_t row[2 * MOST];
  while (!cells.empty()) {
    const size_t room = w.cursorColumn < w.right ? size_t{w.right} - w.cursorColumn + 1 : 1;
    const size_t n = std::min({cells.size(), room, MOST});
    for (size_t i = 0; i < n; ++i) {
      row[2 * i] = static_cast<uint8_t>(cells[i]);
      row[2 * i + 1] = w.attribute;
    }
    pc::machine().pokeBytes(w.windowSegment, w.cursorOffset, row, static_cast<uint16_t>(2 * n));
    w.cursorColumn = static_cast<uint8_t>(w.cursorColumn + n - 1);
    advanceAfterStoring(w, row[2 * (n - 1)]);
    updateCursorOffset(w);
    cells.remove_prefix(n);
  }
}

// The length of the stretch of text from its start that prints as cells
// through any output handler: no control character, and no escape sequence
// under way (outside one the ANSI handler stores what the plain one does).
size_t cellStretch(const WindowRecord& w, std::string_view text) {
  if (w.ansiState != 0) return 0;
  size_t n = 0;
  while (n < text.size() && static_cast<uint8_t>(text[n]) >= ' ') ++n;
  return n;
}

}  // namespace

bool plainHandler(WindowRecord& w, uint8_t character, uint8_t attribute) {
  writeCell(w, w.cursorOffset, character, attribute);
  return true;
}

void lineFeed(WindowRecord& w) {
  if (w.cursorRow < w.bottom)
    ++w.cursorRow;
  else
    biosScrollUp(w, 1);
}

int16_t windowPrint(int window, std::string_view text) {
  int16_t status = WINDOW_OK;
  WindowRecord* w = lookupWindow(window, status);
  if (!w) return status;
  if (w->top == UNDEFINED_TOP) return WINDOW_UNDEFINED;
  if (text.empty()) return status;
  for (size_t i = 0; i < text.size(); ++i) {
    if (const size_t stretch = cellStretch(*w, text.substr(i)); stretch > 0) {
      storeCells(*w, text.substr(i, stretch));
      i += stretch - 1;
      continue;
    }
    uint8_t c = static_cast<uint8_t>(text[i]);
    switch (c) {
      case CR:
        w->cursorColumn = w->left;
        break;
      case LF:
        lineFeed(*w);
        break;
      case BS:
        if (w->cursorColumn > w->left) --w->cursorColumn;
        break;
      case BEL:
        consoleBell();
        break;
      case TAB:
        moveToNextTabStop(*w);
        break;
      case FF:
        clearWindowRecord(*w);
        break;
      default:
        printCharacter(*w, c);
        break;
    }
    updateCursorOffset(*w);
  }
  placeHardwareCursor(*w);
  updateCursorOffset(*w);
  return status;
}

int16_t windowPrintCells(int window, std::string_view text) {
  int16_t status = WINDOW_OK;
  WindowRecord* w = lookupWindow(window, status);
  if (!w) return status;
  if (w->top == UNDEFINED_TOP) return WINDOW_UNDEFINED;
  if (text.empty()) return status;
  // Every byte is stored as it is, through neither the control characters
  // nor the window's escape-sequence parser, whose state stays as it was.
  storeCells(*w, text);
  placeHardwareCursor(*w);
  updateCursorOffset(*w);
  return status;
}
