// The paging door itself: logo, chat reason, tune or bells, closing.
#pragma once

#include <string_view>

[[noreturn]] void runPagingSequence();
void playMusic(std::string_view playString, int enable);
void printText(std::string_view text, int newLineCount);
