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

  // True while poll() has nothing to do and no descriptor or deadline to
  // give, until the client itself is handed work (a tone queued): the
  // machine's wait passes it by meanwhile. A client that cannot tell (one
  // whose work may come from outside, as a scripted line's) never is.
  bool quiet() const { return quiet_; }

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
