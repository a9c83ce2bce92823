#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/console/socket.h"
#include "platform/host/console/terminal.h"
#include "platform/host/process/setup.h"
#include "platform/host/process/standard_error.h"
#include "platform/pc/speaker.h"

namespace host {

bool setupConsole(LinuxHost& linuxHost, pc::Machine& machine) {
  const char* value = std::getenv("BECKONARY_CONSOLE");
  const std::string setting = value ? value : "";
  if (setting == "none") return true;
  if (setting == "socket" || setting.rfind("socket:", 0) == 0) {
    std::string path = setting.size() > 7 ? setting.substr(7) : "";
    // Served over a private socket: the sysop attaches from any terminal
    // with `beckonary --attach`. Nothing is drawn while nobody is attached.
    linuxHost.setConsoleFactory([&linuxHost, &machine, path]() -> std::unique_ptr<pc::Console> {
      auto console = std::make_unique<SocketConsole>(machine.keyboard(), machine.clock(), path,
                                                     [&linuxHost] { return linuxHost.nodeNumber(); });
      console->setStatusSource([&linuxHost] { return linuxHost.doorStatus(); });
      std::string reason;
      if (!console->start(reason)) {
        // The door stops at its start-up with this reason: a console that
        // nobody can attach to leaves the page unanswered.
        linuxHost.consoleFailed(reason);
        return nullptr;
      }
      linuxHost.onRestore([c = console.get()] { c->restore(); });
      // The page's tune and the bells sound on the attached sysop's side too.
      machine.speaker().setToneObserver([c = console.get()](int hz, double seconds) {
        c->tone(static_cast<uint16_t>(hz > 0 ? hz : 0), static_cast<uint16_t>(std::min(seconds * 1000.0, 65535.0)));
      });
      return console;
    });
    return true;
  }
  if (!setting.empty() && setting != "terminal") {
    linuxHost.report(EventLog::Severity::ERROR, linuxHost.settingNames().nameOf("BECKONARY_CONSOLE") + "=" + setting +
                       ": expected terminal, socket[:PATH] or none");
    return false;
  }
  // Without the setting the console is only used when there is a controlling
  // terminal, so its absence is no error worth a line.
  const bool quiet = setting.empty();
  // The factory runs at the first redraw, after the lines are open, so a
  // caller line on this very terminal is known by then.
  linuxHost.setConsoleFactory([&linuxHost, &machine, quiet]() -> std::unique_ptr<pc::Console> {
    if (linuxHost.callerLineIsTerminal()) return nullptr;
    auto console = makeTerminalConsole(machine.keyboard(), quiet, [&linuxHost](const std::string& line) {
      linuxHost.report(EventLog::Severity::INFO, line);
    });
    // The fatal-signal path runs the host's restorers; the console must be
    // among them. Restoring twice is harmless.
    if (console) linuxHost.onRestore([c = console.get()] { c->restore(); });
    return console;
  });
  return true;
}

}  // namespace host
