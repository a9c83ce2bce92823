// The paging door itself: logo, chat reason, tune or bells, closing.
#pragma once

#include <string>
#include <string_view>

#include "common/config_file.h"

[[noreturn]] void runPagingSequence();
void playMusic(std::string_view playString, int enable);
void printText(std::string_view text, int newLineCount);

// What the tune selector of the configuration file asks for.
enum class PagingTune { TUNE_1, TUNE_2, FIVE_BELLS };
PagingTune choosePagingTune(std::string_view selector);
// The next item of a list line: leading blanks skipped, up to a comma or the
// end of the line; a text in double quotes up to the closing quote. Empty when
// nothing is left to read.
std::string readListItem(ConfigFile& in);
