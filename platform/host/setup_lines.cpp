#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/host/line_setting.h"
#include "platform/host/line_shared.h"
#include "platform/host/linux_host.h"
#include "platform/host/settings.h"
#include "platform/host/setup.h"
#include "platform/pc/uart.h"

namespace host {

namespace {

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
  std::map<std::string, OpenedLine> opened;
  for (int com = 1; com <= 4; ++com) {
    std::string name = "BECKONARY_COM" + std::to_string(com);
    std::string value = setting(name.c_str(), com == 1 ? "stdio" : "none");
    LineSetting parsed;
    std::string reason;
    if (!parseLineSetting(value, parsed, reason)) {
      std::fprintf(stderr, "beckonary: %s: %s\n", name.c_str(), reason.c_str());
      return false;
    }
    std::string identity = lineIdentity(parsed);
    std::shared_ptr<SharedLine> shared;
    if (auto it = opened.find(identity); !identity.empty() && it != opened.end()) {
      // Several ports on one line share it: one reader, one output queue.
      if (it->second.value != value) {
        std::fprintf(stderr, "beckonary: %s: \"%s\" names the line of COM%d with other options (\"%s\")\n", name.c_str(),
                     value.c_str(), it->second.com, it->second.value.c_str());
        return false;
      }
      shared = it->second.shared;
    } else {
      auto line = openLine(parsed, &linuxHost, reason, [] { return hangupSignalled(); });
      if (!line) {
        if (parsed.kind == LineSetting::Kind::NONE) continue;  // nothing answers at that address
        std::fprintf(stderr, "beckonary: %s: %s\n", name.c_str(), reason.c_str());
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
  }
  return true;
}

}  // namespace host
