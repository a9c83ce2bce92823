#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <string>

#include "platform/host/line_setting.h"
#include "platform/host/line_stream.h"
#include "platform/host/linux_host.h"
#include "platform/host/settings.h"
#include "platform/host/setup.h"
#include "platform/pc/uart.h"

namespace host {

namespace {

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
  auto line = openLine(s, &linuxHost, reason, [] { return hangupSignalled(); });
  if (!line) return false;
  linuxHost.onRestore([l = line.get()] { l->finish(); });
  if (!card) card = &pc::SerialCard::install(machine);
  if (pc::Uart* uart = card->uartAt(pc::comBaseAddress(com))) uart->replaceLine(std::move(line));
  else card->addUart(pc::comBaseAddress(com), pc::comIrq(com), std::move(line));
  return true;
}

}  // namespace

bool setupLines(LinuxHost& linuxHost, pc::Machine& machine) {
  pc::SerialCard* card = nullptr;
  // A port the sysop set keeps that line even when the drop file hands a
  // descriptor over.
  std::array<bool, 5> setBySysop{};
  for (int com = 1; com <= 4; ++com) {
    std::string name = "BECKONARY_COM" + std::to_string(com);
    setBySysop[com] = !setting(name.c_str(), "").empty();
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

  LineSetting handedOver;
  std::string reason;
  if (!parseLineOptions(setting("BECKONARY_DOOR32_LINE", ""), handedOver, reason)) {
    std::fprintf(stderr, "beckonary: BECKONARY_DOOR32_LINE: %s\n", reason.c_str());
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

}  // namespace host
