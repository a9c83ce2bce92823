// The window records and the library-wide state behind screen/windows.h.
// Internal to screen/.
#pragma once

#include <array>
#include <cstdint>

struct WindowRecord;

// Stores one printable character with the given attribute at the cursor.
// Returns whether a cell was written (the cursor then advances).
using OutputHandler = bool (*)(WindowRecord& w, uint8_t character, uint8_t attribute);

bool plainHandler(WindowRecord& w, uint8_t character, uint8_t attribute);
bool ansiHandler(WindowRecord& w, uint8_t character, uint8_t attribute);

constexpr uint8_t UNDEFINED_TOP = 255;
constexpr int ANSI_PARAM_COUNT = 10;

// Rows and columns here are 0-based screen coordinates.
struct WindowRecord {
  OutputHandler outputHandler = plainHandler;
  uint16_t pageOffset = 0;
  uint8_t cursorColumn = 0;
  uint8_t cursorRow = 0;
  uint16_t windowSegment = 0;
  uint16_t cursorOffset = 0;
  uint16_t retracePort = 0;
  uint16_t screenColumns = 0;
  uint8_t page = 0;
  uint8_t top = UNDEFINED_TOP;
  uint8_t left = 0;
  uint8_t bottom = 0;
  uint8_t right = 0;
  uint8_t wordWrap = 0;
  uint8_t attribute = 0x07;
  uint8_t tabWidth = 8;
  std::array<uint16_t, ANSI_PARAM_COUNT> ansiParams{};
  uint16_t parameterPosition = 0;  // which of ansiParams receives digits
  uint16_t savedCursor = 0;        // column low byte, row high byte
  uint16_t parameterCounter = 0;   // loop counter while an m sequence is applied
  uint8_t parameterIndex = 0;      // index of the last parameter
  uint8_t ansiState = 0;           // 0 text, 1 after ESC, 2 inside ESC [
};

struct WindowLibrary {
  std::array<WindowRecord, 2> windows{};
  bool videoSegmentChosen = false;
  uint16_t videoSegmentCache = 0;
  uint8_t noSnow = 0;
  bool driverInitialised = false;
  bool multitaskerAsked = false;
  int multitaskerVersionCache = 0;
};

extern WindowLibrary windowLibrary;

// The record of window 1 or 2, or nullptr with BAD_WINDOW in status.
WindowRecord* lookupWindow(int window, int16_t& status);

// Video memory and the BIOS, as the window sees them.
void updateCursorOffset(WindowRecord& w);
void placeHardwareCursor(const WindowRecord& w);
void writeCell(const WindowRecord& w, uint16_t offset, uint8_t character, uint8_t attribute);
uint16_t readCell(const WindowRecord& w, uint16_t offset);  // character low byte, attribute high byte
uint16_t cellOffsetAt(const WindowRecord& w, int row, int column);
void biosScrollUp(const WindowRecord& w, uint8_t lines);
void consoleBell();

// Shared by windowPrint and the ANSI handler.
void lineFeed(WindowRecord& w);
void clearWindowRecord(WindowRecord& w);
