// The host settings: environment variables, so that the door's own command
// line and configuration file stay exactly as the board expects them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace host {

// The value of the setting, or fallback when it is unset or empty. The name
// is the variable's (BECKONARY_COM1) or the part after the prefix (COM1).
std::string setting(const char* name, const char* fallback);

// How the sysop wrote each setting, so that a message about one names it as
// given: com1 for a word com1=... on the command line, the variable's name
// (BECKONARY_COM1) for one from the environment.
class SettingNames {
 public:
  void noteWord(std::string variable, std::string written);
  std::string nameOf(const std::string& variable) const;

 private:
  std::vector<std::pair<std::string, std::string>> words_;
};

}  // namespace host
