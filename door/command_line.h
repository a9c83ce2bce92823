// The program's command line as a board gives it: the configuration file,
// the door's keywords, and host settings such as COM1=fd:5.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Removes the host-setting words (NAME=VALUE with NAME one of COM1..COM4,
// CONSOLE, SPEAKER, PAGE_COMMAND, DROPFILE, DOOR32_LINE, case as given) found
// after the first word, and
// returns them as environment assignments (BECKONARY_NAME, VALUE) in order.
std::vector<std::pair<std::string, std::string>> takeHostSettingWords(std::vector<std::string>& words);

// The words joined with single blanks: the DOS command tail.
std::string joinWords(const std::vector<std::string>& words);
