// What the machine polls while the door waits.
#pragma once

#include <cstdint>
#include <vector>

struct pollfd;

namespace pc {

// A host resource the machine polls from idle(): a line backend, the console's
// keyboard, the audio queue.
class IdleClient {
 public:
  virtual ~IdleClient() = default;
  // Non-blocking work. Returns true when something arrived that the door may
  // want to act on (a key, a received byte, a carrier change).
  virtual bool poll() = 0;
  // Descriptors whose readiness should wake a blocked idle().
  virtual void addWaitDescriptors(std::vector<pollfd>& fds) const { (void)fds; }
  // The monotonic time at which this client wants to be polled again.
  virtual int64_t deadlineMicros() const { return INT64_MAX; }
  // Another program is about to run while the machine stands still: what is
  // gathered for the outside world (a caller's output) goes now, waiting a
  // short while at most.
  virtual void flush() {}

  // True while poll() has nothing to do but what the readiness of its wait
  // descriptors brings, and there is no deadline: the machine's wait then
  // polls it only after the host's wait found one of them ready. It is
  // quiet no longer once handed work from elsewhere (a tone queued, a line's
  // output held back, a carrier change), by itself or by wake(). A client
  // that cannot tell (one whose work may come from outside, as a scripted
  // line's) never is.
  bool quiet() const { return quiet_; }
  // Has the client polled at the next pass of the machine's wait.
  void wake() { quiet_ = false; }

 protected:
  void setQuiet(bool quiet) { quiet_ = quiet; }

 private:
  bool quiet_ = false;
};

// Something that gathers output during a step of the program that runs with
// interrupts off (the serial driver's service run) and hands it over when the
// step ends: what one step sends leaves in one piece.
class StepEndClient {
 public:
  virtual void stepEnded() = 0;

 protected:
  ~StepEndClient() = default;
};

}  // namespace pc
