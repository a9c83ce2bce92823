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

// The caller's connection as a board hands it over by descriptor: a terminal
// is driven as a tty, anything else (a socket) as fd:N, with the options of
// BECKONARY_DOOR32_LINE. Put behind COMn's UART in place of its default line.
bool adoptHandle(LinuxHost& linuxHost, pc::Machine& machine, pc::SerialCard*& card, LineSetting s, int com,
                 int64_t handle, std::string& reason) {
  if (handle < 0 || handle > INT_MAX) {
    reason = "the drop file names no descriptor for the caller (" + std::to_string(handle) + ")";
    return false;
  }
  s.fd = static_cast<int>(handle);
  if (!descriptorIsOpen(s.fd)) {
    reason = "descriptor " + std::to_string(s.fd) + " is not open";
    return false;
  }
  if (isatty(s.fd)) {
    if (s.telnet) {
      reason = "descriptor " + std::to_string(s.fd) +
               " is a terminal, and BECKONARY_DOOR32_LINE's telnet goes only with a socket";
      return false;
    }
    s.kind = LineSetting::Kind::TTY;
  } else {
    s.kind = LineSetting::Kind::FD;
  }
  auto line = openLine(s, &linuxHost, reason);
  if (!line) return false;
  linuxHost.onRestore([l = line.get()] { l->finish(); });
  if (!card) card = &pc::SerialCard::install(machine);
  if (pc::Uart* uart = card->uartAt(pc::comBaseAddress(com))) uart->replaceLine(std::move(line));
  else card->addUart(pc::comBaseAddress(com), pc::comIrq(com), std::move(line));
  linuxHost.noteLineKind(com, s.kind == LineSetting::Kind::TTY ? "tty" : "fd");
  return true;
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
    std::string reason;
    if (!parseLineSetting(value, parsed, reason)) {
      linuxHost.report(EventLog::Severity::ERROR, name + ": " + reason);
      return false;
    }
    std::string identity = lineIdentity(parsed);
    std::shared_ptr<SharedLine> shared;
    if (auto it = opened.find(identity); !identity.empty() && it != opened.end()) {
      // Several ports on one line share it: one reader, one output queue.
      if (it->second.value != value) {
        linuxHost.report(EventLog::Severity::ERROR, name + ": \"" + value + "\" names the line of COM" +
                                                        std::to_string(it->second.com) + " with other options (\"" +
                                                        it->second.value + "\")");
        return false;
      }
      shared = it->second.shared;
    } else {
      auto line = openLine(parsed, &linuxHost, reason);
      if (!line) {
        if (parsed.kind == LineSetting::Kind::NONE) continue;  // nothing answers at that address
        linuxHost.report(EventLog::Severity::ERROR, name + ": " + reason);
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
  std::string reason;
  if (!parseLineOptions(setting("BECKONARY_DOOR32_LINE", ""), handedOver, reason)) {
    linuxHost.report(EventLog::Severity::ERROR, "BECKONARY_DOOR32_LINE: " + reason);
    return false;
  }
  linuxHost.setHandleAdopter([&linuxHost, &machine, card, handedOver, setBySysop](int com, int64_t handle,
                                                                                   std::string& why) mutable {
    if (com < 1 || com > 4) {
      why = "COM" + std::to_string(com) + " has no line on this host";
      return false;
    }
    if (setBySysop[com]) return true;
    return adoptHandle(linuxHost, machine, card, handedOver, com, handle, why);
  });
  return true;
}

void setupStandardError() {
  for (int com = 1; com <= 4; ++com) {
    const std::string name = "BECKONARY_COM" + std::to_string(com);
    LineSetting line;
    std::string reason;
    // A setting that does not parse names no line; the line set-up reports it.
    if (!parseLineSetting(setting(name.c_str(), com == 1 ? "stdio" : "none"), line, reason)) continue;
    switch (line.kind) {
      case LineSetting::Kind::STDIO:
        for (int fd : {STDIN_FILENO, STDOUT_FILENO})
          if (!consoleDrawsOn(fd)) quietStandardErrorOn(fd);
        break;
      case LineSetting::Kind::FD:
        // fd:2 is the caller's line itself: moving it would cut the caller off.
        quietStandardErrorOn(line.fd);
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
