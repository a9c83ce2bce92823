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

#include "common/door_state.h"
#include "door/command_line.h"
#include "door/paging.h"
#include "platform/host/process/linux_host.h"
#include "platform/host/process/setup.h"
#include "platform/pc/machine.h"
#include "startup/drop_files.h"

// 1 when a host setting cannot be used; otherwise the door ends the program.
inline int runDoorOnHost(host::LinuxHost& linuxHost, const std::vector<std::string>& words) {
  host::setupSignals(linuxHost);
  linuxHost.setNodeNumberSource(consoleNodeNumber);
  linuxHost.setDoorDetailsSource([] {
    host::DoorStatus details;
    details.caller = door.fullName;
    details.board = door.bbsName;
    details.entered = door.timeEnteredDoor;
    return details;
  });
  linuxHost.setCallerNameSource([] { return door.fullName; });
  if (const char* program = std::getenv("BECKONARY_PAGE_COMMAND")) linuxHost.setPageCommand(program);
  // Before anything that can fail, so that every start-up error is kept.
  linuxHost.openLog();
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
