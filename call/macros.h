// Text macros such as @USER@ and @TIMELEFT@.
#pragma once

#include <string>
#include <string_view>

std::string expandMacro(std::string_view name);
