// What the emulated PC asks of the world it runs in: the time, a wait for
// input, the console it draws on, and the process it runs in (a command
// processor, the end, the signals that ask for it). What the door asks of the
// system beyond that is the door's own (common/door_host.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/result.h"

struct pollfd;

namespace pc {

// What the machine needs from the world it runs in: the real Linux host or a
// test host with a fake clock.
class Host {
 public:
  virtual ~Host() = default;
  virtual Clock& clock() = 0;
  // Blocks until one of the descriptors is ready or the timeout passes. A test
  // host advances its fake clock by the timeout instead.
  virtual void wait(std::span<pollfd> fds, int64_t timeoutMicros) = 0;
  // Whether wait() leaves each descriptor's revents as poll found them.
  virtual bool waitReportsReadiness() const { return false; }
  // A descriptor of the host's own that ends every wait when ready (a
  // signal's wake-up), -1 for none: the machine puts it last in each wait's
  // list, so that the host need not copy the list to add it.
  virtual int wakeDescriptor() const { return -1; }
  // The local console, or nullptr when the door runs headless.
  virtual Console* console() = 0;
  // False when no console can ever be made (the sysop chose none): nothing
  // will draw the screen, so the hardware cursor need not be kept. Video
  // memory itself is kept all the same: the window library reads it back.
  virtual bool screenMayBeSeen() const { return true; }
  // Makes the console now instead of at the first redraw. Fails with the
  // reason when the console asked for cannot be served (headless by choice
  // is no failure); asked again, the same answer.
  virtual Result startConsole() {
    console();
    return {};
  }
  // Runs the interactive command processor and returns its exit status.
  virtual int runCommandProcessor() = 0;
  // Restores the terminal and ends the process with the code.
  [[noreturn]] virtual void terminate(int code) = 0;
  // True once the process was told to end (hang-up or termination signal);
  // the door takes it as a carrier loss. It is never cleared.
  virtual bool hangupRequested() const { return false; }
  // True once it was told a second time: the program must end now, so every
  // wait still ahead (pauses, tunes, output drains) is skipped. Never cleared.
  virtual bool hurryRequested() const { return false; }
};

}  // namespace pc
