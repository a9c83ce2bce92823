// The reference for the idle figure: the door exactly as the program runs
// it, on a host whose wait never sleeps. Every wait of the door then polls
// the line, the keys and the clock without pause, which is how its wait
// loops read when taken literally; the difference in CPU time against the
// real program is what the host's blocking wait saves.
#include "bench/door/spinning_door.h"

#include <span>
#include <string>
#include <vector>

#include "door/command_line.h"
#include "door/paging.h"
#include "platform/host/linux_host.h"
#include "platform/host/setup.h"
#include "platform/pc/machine.h"
#include "startup/door_state.h"

namespace measure {

namespace {

class SpinningHost : public host::LinuxHost {
 public:
  void wait(std::span<pollfd> fds, int64_t) override { LinuxHost::wait(fds, 0); }
};

}  // namespace

int runSpinningDoor(std::vector<std::string> words) {
  SpinningHost linuxHost;
  host::setupSignals(linuxHost);
  linuxHost.setNodeNumberSource([] { return door.nodeNumber; });
  pc::installMachine(std::make_unique<pc::Machine>(linuxHost));
  pc::Machine& machine = pc::machine();
  if (!host::setupConsole(linuxHost, machine) || !host::setupSpeaker(linuxHost, machine) ||
      !host::setupLines(linuxHost, machine))
    return 1;
  machine.dos().commandTail = joinWords(words);
  runPagingSequence();
  return 0;
}

}  // namespace measure
