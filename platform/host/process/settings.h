// The host settings: environment variables, so that the door's own command
// line and configuration file stay exactly as the board expects them.
#pragma once

#include <string>

namespace host {

// The value of the setting, or fallback when it is unset or empty. The name
// is the variable's (BECKONARY_COM1) or the part after the prefix (COM1).
std::string setting(const char* name, const char* fallback);

}  // namespace host
