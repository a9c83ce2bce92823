// The framed block-letter logo the caller sees first.
#pragma once

#include <array>
#include <string>

constexpr int LOGO_FRAME_LINES = 14;

// The header line, with its colour code.
std::string logoHeader();
// The frame lines top to bottom: colour codes and code page 437 box and block
// characters, ready for displayText.
std::array<std::string, LOGO_FRAME_LINES> logoFrameLines();
