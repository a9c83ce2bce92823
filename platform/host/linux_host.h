// The real host: the system clock, poll(2), the terminal console chosen by
// BECKONARY_CONSOLE, the command processor and the process exit.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/pc/machine.h"

namespace host {

class SystemClock : public pc::Clock {
 public:
  int64_t monotonicMicros() const override;
  pc::LocalTime localTime() const override;
};

class LinuxHost : public pc::Host {
 public:
  LinuxHost();
  ~LinuxHost() override;
  pc::Clock& clock() override { return clock_; }
  void wait(std::span<pollfd> fds, int64_t timeoutMicros) override;
  pc::Console* console() override;
  int runCommandProcessor() override;
  [[noreturn]] void terminate(int code) override;

  // Routines that give the terminal and other host resources back; run by
  // terminate() and by the fatal-signal handler, last registered first.
  void onRestore(std::function<void()> restore) { restorers_.push_back(std::move(restore)); }
  void restoreAll();
  // Makes the console that console() hands out (it starts lazily).
  void setConsoleFactory(std::function<std::unique_ptr<pc::Console>()> factory) { consoleFactory_ = std::move(factory); }

 private:
  SystemClock clock_;
  std::function<std::unique_ptr<pc::Console>()> consoleFactory_;
  std::unique_ptr<pc::Console> console_;
  bool consoleTried_ = false;
  std::vector<std::function<void()>> restorers_;
};

}  // namespace host
