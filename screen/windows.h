// Text windows written straight into text-mode video memory, each with its own
// cursor, attribute, wrap mode and ANSI escape-sequence parser.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int16_t WINDOW_OK = 0;
constexpr int16_t BAD_WINDOW = -1;
constexpr int16_t BAD_PAGE = -10;
constexpr int16_t WINDOW_UNDEFINED = -11;

// Rows and columns are 1-based screen coordinates. Every operation reports
// through its last argument.
void defineWindow(int window, int page, int top, int left, int bottom, int right, int16_t& status);
void setVideoSegment(int window, uint16_t segment, int16_t& status);
void windowPrint(int window, std::string_view text, int16_t& status);
// Prints text as one cell per byte: a control character or an ESC is stored
// as its glyph and moves the cursor one column like any other character, so
// text from outside (a drop file's caller name) cannot move the cursor, ring
// the bell or start an escape sequence. Wraps like windowPrint.
void windowPrintCells(int window, std::string_view text, int16_t& status);
void getWindowCursor(int window, int& row, int& column, int16_t& status);
void setWindowCursor(int window, int row, int column, int16_t& status);
void clearWindow(int window, int16_t& status);
void setWindowAttribute(int window, int attribute, int16_t& status);
void enableAnsi(int window, int16_t& status);
int makeAttribute(int foreground, int background);
int multitaskerVersion();
uint16_t multitaskerVideoSegment(int& resultBh, int& resultBl);

// Forgets both windows and the library-wide state (program start; tests).
void resetWindows();
