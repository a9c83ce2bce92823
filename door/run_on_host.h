// The door as the program runs it on a Linux host: the host wired to the
// machine from its settings, the door's command line and environment, and
// the paging sequence. The program and the benchmarks' reference door (whose
// host never sleeps) both start it here, so they cannot drift apart.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/door_host.h"
#include "common/door_state.h"
#include "door/command_line.h"
#include "door/paging.h"
#include "platform/host/process/linux_host.h"
#include "platform/host/process/setup.h"
#include "platform/pc/machine.h"
#include "startup/drop_files.h"

// The door's host on Linux: what the door asks beyond the machine, answered
// by the Linux host.
class LinuxDoorHost final : public DoorHost {
 public:
  explicit LinuxDoorHost(host::LinuxHost& linuxHost) : linux_(linuxHost) {}
  void pageStarted(const PageNotice& notice) override {
    linux_.pageStarted({notice.caller, notice.node, notice.board, notice.reason});
  }
  void pageAnswered() override { linux_.pageAnswered(); }
  bool adoptCallerHandle(int com, int64_t handle, std::string& reason) override {
    return linux_.adoptCallerHandle(com, handle, reason);
  }
  std::string noLineAt(int port, uint16_t baseAddress) const override { return linux_.noLineAt(port, baseAddress); }

 private:
  host::LinuxHost& linux_;
};

// 1 when a host setting cannot be used; otherwise the door ends the program.
inline int runDoorOnHost(host::LinuxHost& linuxHost, const std::vector<std::string>& words) {
  host::setupSignals(linuxHost);
  // Installed for the rest of the program: the door ends it.
  static LinuxDoorHost doorHostOnLinux(linuxHost);
  installDoorHost(&doorHostOnLinux);
  linuxHost.setNodeNumberSource(consoleNodeNumber);
  linuxHost.setDoorDetailsSource([] {
    host::DoorStatus details;
    details.caller = door.fullName;
    details.board = door.bbsName;
    details.entered = door.timeEnteredDoor;
    return details;
  });
  if (const char* program = std::getenv("BECKONARY_PAGE_COMMAND")) linuxHost.setPageCommand(program);
  pc::installMachine(std::make_unique<pc::Machine>(linuxHost));
  pc::Machine& machine = pc::machine();
  if (!host::setupConsole(linuxHost, machine) || !host::setupSpeaker(linuxHost, machine) ||
      !host::setupLines(linuxHost, machine))
    return 1;

  machine.dos().commandTail = joinWords(words);
  for (char** variable = environ; *variable; ++variable) machine.dos().environment.emplace_back(*variable);
  runPagingSequence();
  return 0;
}
