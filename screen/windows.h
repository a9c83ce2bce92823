// Text windows written straight into text-mode video memory, each with its own
// cursor, attribute, wrap mode and ANSI escape-sequence parser.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int16_t WINDOW_OK = 0;
constexpr int16_t BAD_WINDOW = -1;
constexpr int16_t BAD_PAGE = -10;
constexpr int16_t WINDOW_UNDEFINED = -11;

// Rows and columns are 1-based screen coordinates. Every operation on a window
// returns WINDOW_OK or one of the codes above; a caller that has no use for
// the code says so with a (void) cast.
[[nodiscard]] int16_t defineWindow(int window, int page, int top, int left, int bottom, int right);
[[nodiscard]] int16_t setVideoSegment(int window, uint16_t segment);
[[nodiscard]] int16_t windowPrint(int window, std::string_view text);
// Prints text as one cell per byte: a control character or an ESC is stored
// as its glyph and moves the cursor one column like any other character, so
// text from outside (a drop file's caller name) cannot move the cursor, ring
// the bell or start an escape sequence. Wraps like windowPrint.
[[nodiscard]] int16_t windowPrintCells(int window, std::string_view text);
[[nodiscard]] int16_t getWindowCursor(int window, int& row, int& column);
[[nodiscard]] int16_t setWindowCursor(int window, int row, int column);
[[nodiscard]] int16_t clearWindow(int window);
[[nodiscard]] int16_t setWindowAttribute(int window, int attribute);
[[nodiscard]] int16_t enableAnsi(int window);
int makeAttribute(int foreground, int background);
int multitaskerVersion();
uint16_t multitaskerVideoSegment(int& resultBh, int& resultBl);

// Forgets both windows and the library-wide state (program start; tests).
void resetWindows();
