// The local screen as the door prints on it: the current window, in the
// colour last set. Nothing here reaches the caller.
#pragma once

#include <string_view>

// The text in the current window, then a line end when newLine is 1.
void localPrint(std::string_view text, int newLine);
// The text in the current window as one cell per byte: a control character
// or an ESC shows as its code page 437 glyph and moves the cursor one column,
// so what a caller types can neither move the sysop's cursor nor start an
// escape sequence there.
void localPrintGlyphs(std::string_view text);
void setLocalColour(double foreground, double background);
