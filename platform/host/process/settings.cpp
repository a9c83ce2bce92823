#include "platform/host/process/settings.h"

#include <cstdlib>
#include <string_view>

namespace host {

std::string setting(const char* name, const char* fallback) {
  constexpr std::string_view PREFIX = "BECKONARY_";
  std::string variable = name;
  if (!std::string_view(variable).starts_with(PREFIX)) variable.insert(0, PREFIX);
  const char* value = std::getenv(variable.c_str());
  if (value && *value) return value;
  return fallback ? fallback : "";
}

}  // namespace host
