// The pages the log holds, read back for the sysop (`beckonary --pages`).
#pragma once

#include <cstdio>
#include <string>

#include "platform/host/process/log_file.h"

namespace host {

// One page of the log as a line of at most 80 columns: date and time, node,
// caller, answered / not answered / away, and as much of the reason as fits.
// Empty for a line that is no page.
std::string pageRecordLine(const LogLine& line);

// Prints the last count pages of the log at path, oldest first, to out;
// what went wrong goes to err. With no log (none kept, or no file yet) it
// says so and returns 0; 1 when the log cannot be read.
int printPages(const std::string& path, size_t count, std::FILE* out, std::FILE* err);

}  // namespace host
