#include "platform/host/lines/setting.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/host/lines/coding.h"
#include "platform/host/lines/connect.h"
#include "platform/host/lines/listen.h"
#include "platform/host/lines/stream.h"
#include "platform/host/lines/tty.h"
#include "platform/host/process/registry.h"
#include "platform/host/process/standard_error.h"

namespace host {

namespace {

bool parseDescriptor(const std::string& text, int& fd) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  fd = std::atoi(text.c_str());
  return true;
}

bool parseOption(const std::string& option, LineSetting& s) {
  if (option == "telnet") s.telnet = true;
  else if (option == "utf8") s.utf8 = true;
  else if (option == "nomusic") s.noMusic = true;
  else return false;
  return true;
}

// A TCP port: 1 to 65535 in decimal digits. The resolver would take more
// (a service name, a number it cuts to 16 bits, 0 for any free port), and
// the door would then listen or dial somewhere the sysop never named.
bool isTcpPort(const std::string& text) {
  if (text.empty()) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > 65535) return false;
  }
  return value >= 1;
}

// HOST:PORT of listen: and connect:, the host in brackets for IPv6.
bool parseAddress(const std::string& rest, LineSetting& s) {
  size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon + 1 == rest.size()) return false;
  s.host = rest.substr(0, colon);
  s.port = rest.substr(colon + 1);
  // [::1]:23 style
  if (s.host.size() >= 2 && s.host.front() == '[' && s.host.back() == ']') s.host = s.host.substr(1, s.host.size() - 2);
  return true;
}

pc::Result parsePort(const std::string& value, const LineSetting& s) {
  if (isTcpPort(s.port)) return {};
  return pc::failure("\"" + value + "\": the port \"" + s.port + "\" is not a number from 1 to 65535");
}

}  // namespace

pc::Result parseLineOptions(const std::string& list, LineSetting& s) {
  const std::string options = list.starts_with(",") ? list.substr(1) : list;
  if (options.empty()) return {};
  size_t at = 0;
  while (at <= options.size()) {
    size_t comma = options.find(',', at);
    std::string option = options.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (!parseOption(option, s)) {
      return pc::failure("unknown line option \"" + option + "\" (telnet, utf8, nomusic)");
    }
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return {};
}

pc::Result parseLineSetting(const std::string& value, LineSetting& s) {
  s = LineSetting{};
  std::string v = value;
  // Options come last, in any order. Only known ones are taken off the end,
  // so a device path with a comma in it still names its device.
  for (size_t comma = v.rfind(','); comma != std::string::npos; comma = v.rfind(',')) {
    if (!parseOption(v.substr(comma + 1), s)) break;
    v.erase(comma);
  }
  if (v.rfind("tty:", 0) != 0) {
    if (size_t comma = v.find(','); comma != std::string::npos) {
      // An option is left that is none of the known ones: the options'
      // own reading names it.
      return pc::failure("\"" + value + "\": " + parseLineOptions(v.substr(comma + 1), s).reason());
    }
  }
  if (v == "none") {
    s.kind = LineSetting::Kind::NONE;
  } else if (v == "stdio") {
    s.kind = LineSetting::Kind::STDIO;
  } else if (v.rfind("fd:", 0) == 0) {
    s.kind = LineSetting::Kind::FD;
    if (!parseDescriptor(v.substr(3), s.fd)) {
      return pc::failure("\"" + value + "\": fd: needs a descriptor number");
    }
  } else if (v.rfind("tty:", 0) == 0) {
    s.kind = LineSetting::Kind::TTY;
    s.path = v.substr(4);
    if (s.path.empty()) {
      return pc::failure("\"" + value + "\": tty: needs a device path");
    }
  } else if (v.rfind("listen:", 0) == 0) {
    s.kind = LineSetting::Kind::LISTEN;
    if (!parseAddress(v.substr(7), s)) {
      return pc::failure("\"" + value + "\": listen: needs HOST:PORT");
    }
    if (pc::Result port = parsePort(value, s); !port) return port;
  } else if (v.rfind("connect:", 0) == 0) {
    s.kind = LineSetting::Kind::CONNECT;
    if (!parseAddress(v.substr(8), s) || s.host.empty()) {
      return pc::failure("\"" + value + "\": connect: needs HOST:PORT");
    }
    if (pc::Result port = parsePort(value, s); !port) return port;
  } else {
    return pc::failure("\"" + value +
                       "\" is not stdio, fd:N, tty:/dev/PATH, listen:HOST:PORT, connect:HOST:PORT or none");
  }
  if (s.kind == LineSetting::Kind::NONE && (s.telnet || s.utf8 || s.noMusic)) {
    return pc::failure("\"" + value + "\": none takes no options");
  }
  if (s.telnet && s.kind == LineSetting::Kind::TTY) {
    return pc::failure("\"" + value + "\": telnet goes only with stdio, fd:, listen: and connect:");
  }
  return {};
}

std::string notACallerLine(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "not open";
  if (S_ISSOCK(st.st_mode) || isatty(fd)) return "";
  if (S_ISREG(st.st_mode)) return "a regular file";
  if (S_ISFIFO(st.st_mode)) return PIPE;
  if (S_ISCHR(st.st_mode)) return "a character device that is not a terminal";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISBLK(st.st_mode)) return "a block device";
  return "neither a socket nor a terminal";
}

namespace {

std::unique_ptr<pc::SerialLine> openPlainLine(const LineSetting& s, ProcessRegistry* registry, std::string& reason) {
  switch (s.kind) {
    case LineSetting::Kind::NONE:
      return nullptr;
    case LineSetting::Kind::STDIO: {
      if (!descriptorIsOpen(0) || !descriptorIsOpen(1)) {
        reason = "standard input or output is not open";
        return nullptr;
      }
      // The terminal's settings from before the line took it. The routine
      // that gives them back is registered now, with the line, so that it
      // runs after the last output has left (restorers run last registered
      // first): output that is still queued must not meet a terminal that
      // adds CRs again.
      auto saved = std::make_shared<std::optional<termios>>();
      if (registry)
        registry->onRestore([saved] {
          if (*saved) tcsetattr(0, TCSANOW, &**saved);
        });
      // Until the driver opens the port, standard input may be the sysop's
      // keyboard (a local session): the line takes the terminal only then.
      auto takeTerminal = [registry, saved] {
        // From now on this is the caller's line, whoever's terminal it was.
        quietStandardErrorOn(0);
        quietStandardErrorOn(1);
        if (!isatty(0)) return;
        // The caller types at this terminal: their keys must reach the door
        // one by one and unchanged, and the door's bytes go out as sent.
        termios before{};
        if (tcgetattr(0, &before) == 0) {
          termios raw = before;
          cfmakeraw(&raw);
          tcsetattr(0, TCSANOW, &raw);
          *saved = before;
        }
        if (registry) registry->noteCallerLine(0);
      };
      auto line = std::make_unique<StreamLine>(0, 1, false, s.telnet, takeTerminal);
      if (registry) registry->onRestore([p = line.get()] { p->restoreDescriptors(); });
      return line;
    }
    case LineSetting::Kind::FD: {
      if (!descriptorIsOpen(s.fd)) {
        reason = "descriptor " + std::to_string(s.fd) + " is not open";
        return nullptr;
      }
      if (std::string what = notACallerLine(s.fd); !what.empty()) {
        reason = "descriptor " + std::to_string(s.fd) + " is " + what +
                 "; only a socket or a terminal can be the caller's line";
        return nullptr;
      }
      auto line = std::make_unique<StreamLine>(s.fd, s.fd, false, s.telnet);
      if (registry) registry->onRestore([p = line.get()] { p->restoreDescriptors(); });
      return line;
    }
    case LineSetting::Kind::TTY: {
      // A rate the device refuses is a warning: in the log, and on standard
      // error unless that is this very device (a board started by getty).
      TtyLine::Say say;
      if (registry) {
        say = [registry, s](const std::string& text) {
          if (!(s.fd >= 0 ? sameFile(STDERR_FILENO, s.fd) : sameFile(STDERR_FILENO, s.path)))
            std::fprintf(stderr, "beckonary: %s\n", text.c_str());
          registry->logLine(EventLog::Severity::INFO, text);
        };
      }
      auto line = s.fd >= 0 ? TtyLine::adopt(s.fd, reason, setTtyExactRate, say)
                            : TtyLine::open(s.path, reason, setTtyExactRate, say);
      if (line && registry) registry->onRestore([p = line.get()] { p->restore(); });
      // A getty-started board: the serial port is the controlling terminal,
      // and the sysop's console must never be drawn onto the caller's line.
      if (line && registry) registry->noteCallerLine(line->descriptor());
      return line;
    }
    case LineSetting::Kind::LISTEN:
      return ListenLine::open(s.host, s.port, s.telnet, reason);
    case LineSetting::Kind::CONNECT:
      if (!registry) return ConnectLine::open(s.host, s.port, s.telnet, reason);
      // A connection that fails ends the call as a lost carrier: the sysop
      // reads why on standard error and in the log.
      return ConnectLine::open(s.host, s.port, s.telnet, reason, [registry](const std::string& line) {
        registry->report(EventLog::Severity::INFO, line);
      });
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<pc::SerialLine> openLine(const LineSetting& s, ProcessRegistry* registry, std::string& reason) {
  auto line = openPlainLine(s, registry, reason);
  // The caller's terminal's own coding sits between the door and the line
  // (and its telnet layer): the door only ever sees code page 437.
  if (line && (s.utf8 || s.noMusic)) line = std::make_unique<CodedLine>(std::move(line), s.utf8, true);
  return line;
}

}  // namespace host
