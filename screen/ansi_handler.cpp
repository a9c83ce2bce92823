// The ANSI handler: a window's own interpreter of the escape sequences a
// caller's terminal would act on, so the caller area shows what the caller
// sees. Its state lives in the window record, so a sequence may be split
// across prints.
#include <array>

#include "screen/window_record.h"

namespace {

constexpr uint8_t ESC = 27;
constexpr int LAST_PARAM = ANSI_PARAM_COUNT - 1;
// ANSI colour numbers in PC colour order (red and blue swap places).
constexpr std::array<uint8_t, 8> ANSI_TO_PC = {0, 4, 2, 6, 1, 5, 3, 7};

void applyGraphicRendition(WindowRecord& w, uint16_t value) {
  uint8_t a = w.attribute;
  if (value == 0) {
    a = 0x07;
  } else if (value == 1) {
    a |= 0x08;
  } else if (value == 2) {
    a &= static_cast<uint8_t>(~0x08);
  } else if (value == 4) {
    // No underline in colour text: it shows as a blue foreground.
    a = static_cast<uint8_t>((a & ~0x07) | 0x01);
  } else if (value == 5) {
    a |= 0x80;
  } else if (value == 7) {
    uint8_t foreground = a & 0x07;
    uint8_t background = (a >> 4) & 0x07;
    a = static_cast<uint8_t>((a & 0x88) | foreground << 4 | background);
  } else if (value == 8) {
    a = 0x00;
  } else if (value >= 30 && value <= 37) {
    a = static_cast<uint8_t>((a & ~0x07) | ANSI_TO_PC[value - 30]);
  } else if (value >= 40 && value <= 47) {
    a = static_cast<uint8_t>((a & ~0x70) | ANSI_TO_PC[value - 40] << 4);
  }
  w.attribute = a;
}

void clampRow(WindowRecord& w, int row) {
  if (row < w.top) row = w.top;
  if (row > w.bottom) row = w.bottom;
  w.cursorRow = static_cast<uint8_t>(row);
}

void clampColumn(WindowRecord& w, int column) {
  if (column < w.left) column = w.left;
  if (column > w.right) column = w.right;
  w.cursorColumn = static_cast<uint8_t>(column);
}

// Acts on a command character; false when the character ends no sequence
// this interpreter knows.
bool executeCommand(WindowRecord& w, uint8_t command) {
  uint16_t current = w.ansiParams[w.parameterPosition];
  int n = current == 0 ? 1 : current;
  switch (command) {
    case 'A':
      clampRow(w, w.cursorRow - n);
      return true;
    case 'B':
      clampRow(w, w.cursorRow + n);
      return true;
    case 'C':
      clampColumn(w, w.cursorColumn + n);
      return true;
    case 'D':
      clampColumn(w, w.cursorColumn - n);
      return true;
    case 'H':
    case 'f': {
      int row = w.ansiParams[0] == 0 ? 1 : w.ansiParams[0];
      int column = w.ansiParams[1] == 0 ? 1 : w.ansiParams[1];
      clampRow(w, row - 1);
      clampColumn(w, column - 1);
      return true;
    }
    case 's':
      w.savedCursor = static_cast<uint16_t>(w.cursorRow << 8 | w.cursorColumn);
      return true;
    case 'u':
      w.cursorRow = static_cast<uint8_t>(w.savedCursor >> 8);
      w.cursorColumn = static_cast<uint8_t>(w.savedCursor & 0xFF);
      return true;
    case 'J':
      if (current != 2) return false;
      clearWindowRecord(w);
      return true;
    case 'K':
      for (int column = w.cursorColumn; column <= w.right; ++column)
        writeCell(w, cellOffsetAt(w, w.cursorRow, column), ' ', w.attribute);
      return true;
    case 'h':
      if (current == 7) w.wordWrap = 1;
      return true;
    case 'l':
      w.wordWrap = 0;
      return true;
    case 'm':
      for (w.parameterCounter = 0; w.parameterCounter <= w.parameterPosition; ++w.parameterCounter)
        applyGraphicRendition(w, w.ansiParams[w.parameterCounter]);
      return true;
    default:
      return false;
  }
}

void startSequence(WindowRecord& w) {
  w.ansiState = 1;
  w.ansiParams.fill(0);
  w.parameterIndex = 0;
  w.parameterPosition = 0;
}

}  // namespace

bool ansiHandler(WindowRecord& w, uint8_t character, uint8_t attribute) {
  if (w.ansiState == 0) {
    if (character == ESC) {
      startSequence(w);
      return false;
    }
    return plainHandler(w, character, attribute);
  }
  if (w.ansiState == 1) {
    if (character == '[') {
      w.ansiState = 2;
      return false;
    }
    // The ESC is dropped; what followed it is text.
    w.ansiState = 0;
    return plainHandler(w, character, attribute);
  }
  if (character >= '0' && character <= '9') {
    uint16_t& p = w.ansiParams[w.parameterPosition];
    p = static_cast<uint16_t>(p * 10 + (character - '0'));
    return false;
  }
  if (character == ';') {
    if (w.parameterIndex < LAST_PARAM) ++w.parameterIndex;
    w.parameterPosition = w.parameterIndex;
    return false;
  }
  if (character == '=') return false;
  w.ansiState = 0;
  if (executeCommand(w, character)) return false;
  // An unknown sequence shows its last character.
  return plainHandler(w, character, attribute);
}
