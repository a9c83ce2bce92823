// The one display routine for every text, and its pieces.
#pragma once

#include <string_view>

void displayText(std::string_view text, int beep, int lineBreaks, int colour);
// Sends a string to the caller unchanged; returns when it has left the
// transmit queue. Does not return when the carrier is found lost.
void sendToCaller(std::string_view text);
void ringBell();
void emitNewLines(int count);
