/*
 * Looks up host settings in the environment, and maps variable names to the sysop's own spelling
 * for use in messages.
 */
#include "platform/host/process/settings.h"

#include <cstdlib>
#include <string_view>

namespace host {

std::string setting(const char* name, const char* fallback) {
  constexpr std::string_view PREFIX = "BECKONARY_";
  std::string variable = name;
  if (!std::string_view(variable).starts_with(PREFIX)) variable.insert(0, PREFIX);
  const char* value = std::getenv(variable.c_str());
  // A null fallback becomes an empty text, since a std::string must not be built from a null
  // pointer.
  if (value && *value) return value;
  return fallback ? fallback : "";
}

}  // namespace host

namespace host {

void SettingNames::noteWord(std::string variable, std::string written) {
  // A later word for the same setting wins, as its value does.
  for (auto& [known, name] : words_)
    if (known == variable) {
      name = std::move(written);
      return;
    }
  words_.emplace_back(std::move(variable), std::move(written));
}

std::string SettingNames::nameOf(const std::string& variable) const {
  for (const auto& [known, name] : words_)
    if (known == variable) return name;
  // No word was noted, so the variable's own name serves.
  return variable;
}

}  // namespace host
