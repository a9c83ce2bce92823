// What the emulated PC asks of the world it runs in.
#pragma once

#include <poll.h>

#include <cstdint>
#include <span>
#include <string>

#include "platform/pc/clock.h"
#include "platform/pc/console.h"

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
  // The local console, or nullptr when the door runs headless.
  virtual Console* console() = 0;
  // False when no console can ever be made (the sysop chose none): nothing
  // will draw the screen, so the hardware cursor need not be kept. Video
  // memory itself is kept all the same: the window library reads it back.
  virtual bool screenMayBeSeen() const { return true; }
  // Makes the console now instead of at the first redraw. False with the
  // reason when the console asked for cannot be served (headless by choice
  // is no failure); asked again, the same answer.
  virtual bool startConsole(std::string& reason) {
    (void)reason;
    console();
    return true;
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
  // The door has started paging the sysop. The texts come from the caller and
  // the board and are passed on as they are, never interpreted.
  struct PageNotice {
    std::string caller, node, board, reason;
  };
  virtual void pageStarted(const PageNotice& notice) { (void)notice; }
  // The sysop has answered the page (the chat has started).
  virtual void pageAnswered() {}
  // A board that hands the caller's connection over as an open handle of the
  // host (a descriptor on Linux) instead of a port: the host puts it behind
  // the UART of COMn, unless its own settings give COMn a line already, in
  // which case that line stays. False with the reason when the handle is
  // nothing the host can drive.
  virtual bool adoptCallerHandle(int com, int64_t handle, std::string& reason) {
    (void)com, (void)handle;
    reason = "this machine takes no handles";
    return false;
  }
  // Nothing answered at the base address of serial port COMn: one line for
  // the sysop on what would put a line there, or empty when the host has none
  // to offer.
  virtual std::string noLineAt(int port, uint16_t baseAddress) const {
    (void)port, (void)baseAddress;
    return {};
  }
};

}  // namespace pc
