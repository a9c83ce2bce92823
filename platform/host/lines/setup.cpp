#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/host/lines/setting.h"
#include "platform/host/lines/shared.h"
#include "platform/host/lines/stream.h"
#include "platform/host/process/controlling_terminal.h"
#include "platform/host/process/linux_host.h"
#include "platform/host/process/settings.h"
#include "platform/host/process/setup.h"
#include "platform/host/process/standard_error.h"
#include "platform/pc/uart.h"

namespace host {

namespace {

// The local console draws on the controlling terminal (unless told to draw
// elsewhere or nowhere); a stdio line on that very terminal is then taken to
// be the sysop trying the door, until the port is opened on it.
bool consoleDrawsOn(int fd) {
  const char* value = std::getenv("BECKONARY_CONSOLE");
  const std::string console = value ? value : "";
  if (!console.empty() && console != "terminal") return false;
  return isControllingTerminal(fd);
}

// The caller's connection as a board hands it over by descriptor: 0 or 1 is
// standard I/O (a board that runs its doors there writes the handle of
// either), a terminal is driven as a tty, a socket as fd:N, each with the
// options of BECKONARY_DOOR32_LINE. Put behind COMn's UART in place of its
// default line.
pc::Result adoptHandle(LinuxHost& linuxHost, pc::Machine& machine, pc::SerialCard*& card, LineSetting s, int com,
                       int64_t handle) {
  if (handle < 0 || handle > INT_MAX) {
    return pc::failure("the drop file names no descriptor for the caller (" + std::to_string(handle) + ")");
  }
  const std::string named = "descriptor " + std::to_string(handle);
  // A board that hands over a terminal has done the telnet work itself: a
  // second pass would answer negotiation nobody sent and double FFh.
  const std::string noTelnet =
      ", and " + linuxHost.settingNames().nameOf("BECKONARY_DOOR32_LINE") + "'s telnet goes only with a socket";
  if (handle <= 1) {
    s.kind = LineSetting::Kind::STDIO;
    // Standard I/O may also be a pair of pipes, one each way; a file or a
    // device such as /dev/null is still no caller.
    for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
      const std::string what = descriptorIsOpen(fd) ? notACallerLine(fd) : "";
      if (what.empty() || what == PIPE) continue;
      return pc::failure(named + " on line 2 is standard I/O, whose " + (fd == STDIN_FILENO ? "input" : "output") +
                         " is " + what + "; only sockets, terminals and pipes can be the caller's line there");
    }
    if (s.telnet && (isatty(0) || isatty(1))) {
      return pc::failure(named + " is standard I/O on a terminal" + noTelnet);
    }
  } else {
    s.fd = static_cast<int>(handle);
    if (!descriptorIsOpen(s.fd)) {
      return pc::failure(named + " is not open");
    }
    if (std::string what = notACallerLine(s.fd); !what.empty()) {
      return pc::failure(named + " on line 2 is " + what + "; only a socket or a terminal can be the caller's line");
    }
    if (isatty(s.fd)) {
      if (s.telnet) {
        return pc::failure(named + " is a terminal" + noTelnet);
      }
      s.kind = LineSetting::Kind::TTY;
    } else {
      s.kind = LineSetting::Kind::FD;
    }
  }
  std::string reason;
  auto line = openLine(s, &linuxHost, reason);
  if (!line) return pc::failure(reason);
  linuxHost.onRestore([l = line.get()] { l->finish(); });
  if (!card) card = &pc::SerialCard::install(machine);
  if (pc::Uart* uart = card->uartAt(pc::comBaseAddress(com))) uart->replaceLine(std::move(line));
  else card->addUart(pc::comBaseAddress(com), pc::comIrq(com), std::move(line));
  linuxHost.noteLineKind(com, s.kind == LineSetting::Kind::TTY ? "tty" : "fd");
  return {};
}

// What a setting connects the port to, where two settings can name the same
// thing: a descriptor, standard I/O, a device, a listening address. Empty
// for the rest (each is a line of its own).
std::string lineIdentity(const LineSetting& s) {
  switch (s.kind) {
    case LineSetting::Kind::STDIO:
      return "stdio";
    case LineSetting::Kind::FD:
      return "fd:" + std::to_string(s.fd);
    case LineSetting::Kind::TTY: {
      // One device under two names (a link in /dev/serial) is one line.
      struct stat st {};
      if (stat(s.path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return "tty:" + std::to_string(st.st_rdev);
      return "tty:" + s.path;
    }
    case LineSetting::Kind::LISTEN:
      return "listen:" + s.host + ":" + s.port;
    default:
      return "";
  }
}

struct OpenedLine {
  int com;
  std::string value;
  std::shared_ptr<SharedLine> shared;
};

}  // namespace

bool setupLines(LinuxHost& linuxHost, pc::Machine& machine) {
  pc::SerialCard* card = nullptr;
  // A port the sysop set keeps that line even when the drop file hands a
  // descriptor over.
  std::array<bool, 5> setBySysop{};
  std::map<std::string, OpenedLine> opened;
  for (int com = 1; com <= 4; ++com) {
    std::string name = "BECKONARY_COM" + std::to_string(com);
    setBySysop[com] = !setting(name.c_str(), "").empty();
    std::string value = setting(name.c_str(), com == 1 ? "stdio" : "none");
    LineSetting parsed;
    if (pc::Result parsing = parseLineSetting(value, parsed); !parsing) {
      linuxHost.report(EventLog::Severity::ERROR, linuxHost.settingNames().nameOf(name) + ": " + parsing.reason());
      return false;
    }
    std::string identity = lineIdentity(parsed);
    std::shared_ptr<SharedLine> shared;
    if (auto it = opened.find(identity); !identity.empty() && it != opened.end()) {
      // Several ports on one line share it: one reader, one output queue.
      if (it->second.value != value) {
        linuxHost.report(EventLog::Severity::ERROR, linuxHost.settingNames().nameOf(name) + ": \"" + value + "\" names the line of COM" +
                           std::to_string(it->second.com) + " with other options (\"" + it->second.value + "\")");
        return false;
      }
      shared = it->second.shared;
    } else {
      std::string reason;
      auto line = openLine(parsed, &linuxHost, reason);
      if (!line) {
        if (parsed.kind == LineSetting::Kind::NONE) continue;  // nothing answers at that address
        linuxHost.report(EventLog::Severity::ERROR, linuxHost.settingNames().nameOf(name) + ": " + reason);
        return false;
      }
      // Runs before the descriptors get their old flags back (restorers run
      // last registered first), so the last output still leaves non-blocking.
      linuxHost.onRestore([l = line.get()] { l->finish(); });
      shared = std::make_shared<SharedLine>(std::move(line));
      if (!identity.empty()) opened[identity] = OpenedLine{com, value, shared};
    }
    if (!card) card = &pc::SerialCard::install(machine);
    card->addUart(pc::comBaseAddress(com), pc::comIrq(com), SharedLine::view(shared));
    linuxHost.noteLineKind(com, value.substr(0, value.find_first_of(":,")));
  }

  LineSetting handedOver;
  if (pc::Result parsing = parseLineOptions(setting("BECKONARY_DOOR32_LINE", ""), handedOver); !parsing) {
    linuxHost.report(EventLog::Severity::ERROR,
                     linuxHost.settingNames().nameOf("BECKONARY_DOOR32_LINE") + ": " + parsing.reason());
    return false;
  }
  linuxHost.setHandleAdopter(
      [&linuxHost, &machine, card, handedOver, setBySysop](int com, int64_t handle) mutable -> pc::Result {
        if (com < 1 || com > 4) return pc::failure("COM" + std::to_string(com) + " has no line on this host");
        if (setBySysop[com]) return {};
        return adoptHandle(linuxHost, machine, card, handedOver, com, handle);
      });
  return true;
}

void setupStandardError() {
  for (int com = 1; com <= 4; ++com) {
    const std::string name = "BECKONARY_COM" + std::to_string(com);
    LineSetting line;
    // A setting that does not parse names no line; the line set-up reports it.
    if (!parseLineSetting(setting(name.c_str(), com == 1 ? "stdio" : "none"), line)) continue;
    switch (line.kind) {
      case LineSetting::Kind::STDIO:
        for (int fd : {STDIN_FILENO, STDOUT_FILENO})
          if (!consoleDrawsOn(fd)) quietStandardErrorOn(fd);
        break;
      case LineSetting::Kind::FD:
        // fd:2 is the caller's line itself: moving it would cut the caller off.
        // A descriptor that can be no caller's line (the board's log, say)
        // keeps standard error, where the line saying so then goes.
        if (notACallerLine(line.fd).empty()) quietStandardErrorOn(line.fd);
        break;
      case LineSetting::Kind::TTY:
        if (sameFile(STDERR_FILENO, line.path)) quietStandardError();
        break;
      default:
        break;  // a connection the door makes itself is never standard error
    }
  }
}

}  // namespace host
