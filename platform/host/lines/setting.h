// Turning a BECKONARY_COMn value into the line behind that port's UART.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/pc/result.h"
#include "platform/pc/uart.h"

namespace host {

class ProcessRegistry;

struct LineSetting {
  enum class Kind { NONE, STDIO, FD, TTY, LISTEN, CONNECT } kind = Kind::NONE;
  int fd = -1;
  std::string path;              // tty: (none when fd names a terminal already open)
  std::string host, port;        // listen: and connect:
  bool telnet = false;
  bool utf8 = false;             // the caller's terminal speaks UTF-8
  bool noMusic = false;          // no ANSI music sequences reach the caller
};

// Parses "stdio", "fd:N", "tty:/dev/PATH", "listen:HOST:PORT",
// "connect:HOST:PORT" or "none", each but none optionally followed by
// options, in any order: ",telnet" (not with tty:), ",utf8", ",nomusic".
// Fails with the reason when the value is not one of those.
pc::Result parseLineSetting(const std::string& value, LineSetting& setting);

// Parses options alone, as they follow a line setting ("telnet,utf8", a
// leading comma allowed), into setting: those of a line the board hands over
// by descriptor. Fails with the reason for an option the door does not know.
pc::Result parseLineOptions(const std::string& options, LineSetting& setting);

// What descriptor fd is when it cannot carry a caller ("a regular file",
// "a pipe", "a character device that is not a terminal"...), or empty for a
// socket or a terminal: only those are a caller's line. A board's log opened
// on the number by mistake would otherwise take the caller's screen.
std::string notACallerLine(int fd);
// What notACallerLine says of a pipe, which standard I/O may be.
inline constexpr const char* PIPE = "a pipe";

// Opens the line a setting names. The registry (may be null in tests) gets
// the routines that give terminals and descriptors back at exit, and the
// descriptor of each line opened. Returns nullptr
// for "none" (no UART answers there) and on failure, with reason set for a
// failure.
std::unique_ptr<pc::SerialLine> openLine(const LineSetting& setting, ProcessRegistry* registry, std::string& reason);

}  // namespace host
