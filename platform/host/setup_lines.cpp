#include <cstdio>
#include <string>

#include "platform/host/line_setting.h"
#include "platform/host/linux_host.h"
#include "platform/host/settings.h"
#include "platform/host/setup.h"
#include "platform/pc/uart.h"

namespace host {

bool setupLines(LinuxHost& linuxHost, pc::Machine& machine) {
  pc::SerialCard* card = nullptr;
  for (int com = 1; com <= 4; ++com) {
    std::string name = "BECKONARY_COM" + std::to_string(com);
    std::string value = setting(name.c_str(), com == 1 ? "stdio" : "none");
    LineSetting parsed;
    std::string reason;
    if (!parseLineSetting(value, parsed, reason)) {
      std::fprintf(stderr, "beckonary: %s: %s\n", name.c_str(), reason.c_str());
      return false;
    }
    auto line = openLine(parsed, &linuxHost, reason, [] { return hangupSignalled(); });
    if (!line) {
      if (parsed.kind == LineSetting::Kind::NONE) continue;  // nothing answers at that address
      std::fprintf(stderr, "beckonary: %s: %s\n", name.c_str(), reason.c_str());
      return false;
    }
    // Runs before the descriptors get their old flags back (restorers run
    // last registered first), so the last output still leaves non-blocking.
    linuxHost.onRestore([l = line.get()] { l->finish(); });
    if (!card) card = &pc::SerialCard::install(machine);
    card->addUart(pc::comBaseAddress(com), pc::comIrq(com), std::move(line));
  }
  return true;
}

}  // namespace host
