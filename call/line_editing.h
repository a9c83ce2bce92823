// The steps of line input: echo, erasure, chat word wrap and chat credit.
#pragma once

#include <string_view>

// Prints one character into the current local window, a control character
// as its glyph, and sends it to the caller as it is.
void echoKey(std::string_view key);
// Shows typed text again with displayText: the caller gets it as any text,
// the local window shows its control characters as glyphs.
void showTypedText(std::string_view text, int colour);
// Drops the last character of the answer from it and from both screens.
void backspaceInput();
// Moves the chat line's last word to a new line once the line is full.
void wrapChatLine();
// Erases from the 1-based position up to the cursor on both screens.
void eraseBack(int startPosition);
// Gives the whole minutes of a chat that began at the second of the day
// back to the caller.
void creditChatTime(int startSecond);
