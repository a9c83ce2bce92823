// The program's command line as a board gives it: the configuration file,
// the door's keywords, and host settings such as COM1=fd:5.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Removes the host-setting words (NAME=VALUE with NAME one of COM1..COM4,
// CONSOLE, SPEAKER, PAGE_COMMAND, DROPFILE, DOOR32_LINE, LOG, HOURS, case
// as given) found
// after the first word, and
// returns them as environment assignments (BECKONARY_NAME, VALUE) in order.
std::vector<std::pair<std::string, std::string>> takeHostSettingWords(std::vector<std::string>& words);

// The words of `--pages [N] [SETTING=VALUE ...]` after --pages: how many
// pages to show (20 unless given) and the settings as environment
// assignments. False with the problem for a word that is neither.
bool readPagesWords(const std::vector<std::string>& words, size_t& count,
                    std::vector<std::pair<std::string, std::string>>& settings, std::string& problem);

// The words joined with single blanks: the DOS command tail.
std::string joinWords(const std::vector<std::string>& words);
