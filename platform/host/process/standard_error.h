// Standard error is the board's log or the sysop's terminal, but some boards
// hand the door the caller's line there too: the pseudo-terminal or socket of
// standard input and output, or the socket named by fd:N. Nothing the door, or
// a program it starts, writes to standard error may then reach the caller, so
// standard error becomes /dev/null.
#pragma once

#include <string>
#include <string_view>

namespace host {

// One line on standard error, as every message of the program is written:
// "beckonary: " and the text.
void sayOnStandardError(std::string_view text);

// True when the two descriptors reach the same file: one open file or inode,
// or one terminal (or other device) under two names.
bool sameFile(int a, int b);
// True when the descriptor reaches the file at path in the same way.
bool sameFile(int fd, const std::string& path);

// Points standard error at /dev/null.
void quietStandardError();
// Points standard error at /dev/null when it reaches the same file as fd.
void quietStandardErrorOn(int fd);

}  // namespace host
