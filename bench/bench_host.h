// A host for benchmarks on the machine: a clock that moves only when the
// machine waits (by the time it would have waited), no console, and a
// terminate that throws so a benchmark can watch a program end.
#pragma once

#include "platform/pc/machine.h"

namespace bench {

class JumpClock : public pc::Clock {
 public:
  int64_t monotonicMicros() const override { return micros; }
  pc::LocalTime localTime() const override { return {}; }
  int64_t micros = 0;
};

class JumpHost : public pc::Host {
 public:
  pc::Clock& clock() override { return clock_; }
  void wait(std::span<pollfd>, int64_t timeoutMicros) override { clock_.micros += timeoutMicros; }
  pc::Console* console() override { return nullptr; }
  int runCommandProcessor() override { return 0; }
  [[noreturn]] void terminate(int code) override { throw pc::ProgramExit{code}; }
  JumpClock& jumpClock() { return clock_; }

 private:
  JumpClock clock_;
};

}  // namespace bench
