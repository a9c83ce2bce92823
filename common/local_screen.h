// The local screen as the door prints on it: the current window, in the
// colour last set. Nothing here reaches the caller.
#pragma once

#include <string_view>

// The text in the current window, then a line end when newLine is 1.
void localPrint(std::string_view text, int newLine);
void setLocalColour(double foreground, double background);
