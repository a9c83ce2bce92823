// The one display routine for every text, and its pieces.
#pragma once

#include <string_view>

void displayText(std::string_view text, int beep, int lineBreaks, int colour);
// Sends a string to the caller unchanged; returns when it has left the
// transmit queue. Does not return when the carrier is found lost.
void sendToCaller(std::string_view text);
// Sends a run of plain text to the caller, a part at a time, and hands show
// each piece as it leaves the transmit queue, so that what is shown keeps
// step with what the caller has been sent. Does not return when the carrier
// is found lost.
void sendToCallerShown(std::string_view text, void (*show)(std::string_view));
void ringBell();
void emitNewLines(int count);
