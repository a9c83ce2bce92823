#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/setup.h"
#include "platform/host/terminal_console.h"

namespace host {

bool setupConsole(LinuxHost& linuxHost, pc::Machine& machine) {
  const char* value = std::getenv("BECKONARY_CONSOLE");
  const std::string setting = value ? value : "";
  if (setting == "none") return true;
  if (!setting.empty() && setting != "terminal") {
    std::fprintf(stderr, "beckonary: BECKONARY_CONSOLE=%s: expected terminal or none\n", setting.c_str());
    return false;
  }
  // Without the setting the console is only used when there is a controlling
  // terminal, so its absence is no error worth a line.
  const bool quiet = setting.empty();
  // The factory runs at the first redraw, after the lines are open, so a
  // caller line on this very terminal is known by then.
  linuxHost.setConsoleFactory([&linuxHost, &machine, quiet]() -> std::unique_ptr<pc::Console> {
    auto console = makeTerminalConsole(machine, quiet);
    // The fatal-signal path runs the host's restorers; the console must be
    // among them. Restoring twice is harmless.
    if (console) linuxHost.onRestore([c = console.get()] { c->restore(); });
    return console;
  });
  return true;
}

}  // namespace host
