// The door on a host whose waits poll without sleeping (the idle reference).
#pragma once

#include <string>
#include <vector>

namespace measure {

// Runs a call as the program does, given the words after the program name.
int runSpinningDoor(std::vector<std::string> words);

}  // namespace measure
