// Line input with the sysop chat.
#pragma once

#include <string_view>

// The answer lands in door.inputResult. maximumLength: above 0 the most
// characters, 0 no limit, SINGLE_KEY one key.
void readLine(std::string_view prompt, int& maximumLength, int colour);
