// Turning a BECKONARY_COMn value into the line behind that port's UART.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/pc/uart.h"

namespace host {

class LinuxHost;

struct LineSetting {
  enum class Kind { NONE, STDIO, FD, TTY, LISTEN } kind = Kind::NONE;
  int fd = -1;
  std::string path;              // tty: (none when fd names a terminal already open)
  std::string host, port;        // listen:
  bool telnet = false;
};

// Parses "stdio", "fd:N", "tty:/dev/PATH", "listen:HOST:PORT" or "none", with
// ",telnet" after stdio, fd and listen. False with the reason when the value
// is not one of those.
bool parseLineSetting(const std::string& value, LineSetting& setting, std::string& reason);

// Only the options, as they follow a setting's comma ("telnet"): those of a
// line the board hands over by descriptor. Empty gives none.
bool parseLineOptions(const std::string& options, LineSetting& setting, std::string& reason);

// Opens the line a setting names. linuxHost (may be null in tests) gets the
// routines that give terminals and descriptors back at exit. Returns nullptr
// for "none" (no UART answers there) and on failure, with reason set for a
// failure.
std::unique_ptr<pc::SerialLine> openLine(const LineSetting& setting, LinuxHost* linuxHost, std::string& reason,
                                         std::function<bool()> hangup = {});

}  // namespace host
