// Files the board hands the door (the configuration file, the drop file) are
// read only when they are plain files: a named pipe would hold the start-up
// until someone writes into it, and a device would never end.
#pragma once

#include <string>

#include "platform/pc/result.h"
#include <sys/types.h>

// What a file that is not a plain file is, in the sysop's words: "a
// directory", "a named pipe", "a socket", "a device"; empty for a plain file.
std::string fileKindName(mode_t mode);

// Opens the file for reading without waiting on it. The descriptor, or the
// reason there is none: the system's, or "it is a named pipe, not a file"
// and the like for anything but a plain file.
pc::ErrorOr<int> openBoardFile(const std::string& path);
