// The reference for the idle figure: the door exactly as the program runs
// it, on a host whose wait never sleeps. Every wait of the door then polls
// the line, the keys and the clock without pause, which is how its wait
// loops read when taken literally; the difference in CPU time against the
// real program is what the host's blocking wait saves.
#include "bench/door/spinning_door.h"

#include <span>
#include <string>
#include <vector>

#include "door/run_on_host.h"
#include "platform/host/process/linux_host.h"

namespace measure {

namespace {

class SpinningHost : public host::LinuxHost {
 public:
  void wait(std::span<pollfd> fds, int64_t) override { LinuxHost::wait(fds, 0); }
};

}  // namespace

int runSpinningDoor(std::vector<std::string> words) {
  SpinningHost linuxHost;
  return runDoorOnHost(linuxHost, words);
}

}  // namespace measure
