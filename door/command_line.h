// The program's command line as a board gives it: the configuration file,
// the door's keywords, and host settings such as COM1=fd:5.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// Every host setting, by the name that follows BECKONARY_ in the
// environment and that a NAME=VALUE word gives on the command line.
std::span<const std::string_view> hostSettingNames();

// A host setting given as a word after the configuration file.
struct SettingWord {
  std::string variable;  // BECKONARY_COM1
  std::string written;   // the name as the sysop wrote it: com1
  std::string value;
};

struct SettingWords {
  std::vector<SettingWord> settings;  // in the order given
  // Words of the form NAME=VALUE whose NAME is no setting (nor one of the
  // door's IRQ= and ADDR= keywords): CONSOL=none.
  std::vector<std::string> unknown;
};

// Removes the words of the form NAME=VALUE found after the first word (the
// configuration file's name, never taken), and returns them: those naming a
// host setting (in any case, with or without the BECKONARY_ prefix) as
// settings, the others as unknown. The door's IRQ= and ADDR=&H keywords stay.
SettingWords takeHostSettingWords(std::vector<std::string>& words);

// The words after the first that hold no keyword of the door: the door
// leaves them unused (a misspelt LOCL among them).
std::vector<std::string> unusedWords(const std::vector<std::string>& words);

// The words of `--pages [N] [SETTING=VALUE ...]` after --pages: how many
// pages to show (20 unless given) and the settings, as the door would take
// them after its configuration file. False with the problem for a word that
// is neither a count of 1 or more nor a host setting.
bool readPagesWords(const std::vector<std::string>& words, size_t& count, std::vector<SettingWord>& settings,
                    std::string& problem);

// The words joined with single blanks: the DOS command tail.
std::string joinWords(const std::vector<std::string>& words);
