// A machine on a test host: a fake clock that idle() advances by the time it
// would have waited, scripted keys, and a terminate that throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/door_host.h"
#include "platform/pc/machine.h"

namespace test {

class FakeClock : public pc::Clock {
 public:
  int64_t monotonicMicros() const override { return micros_; }
  pc::LocalTime localTime() const override;
  void advance(int64_t micros) { micros_ += micros; }
  // Sets the wall clock: the date and the time of day at the current instant.
  void setLocalTime(int year, int month, int day, int hour, int minute, int second = 0);

 private:
  int64_t micros_ = 1'000'000;
  int64_t wallOriginMicros_ = 0;  // monotonic time at which the wall time below held
  std::chrono::sys_seconds wallAtOrigin_{};
};

// A console that only counts what the machine asks of it.
class RecordingConsole : public pc::Console {
 public:
  void render(const pc::TextScreen&) override { ++renders; }
  void suspend() override { ++suspends; }
  void resume() override { ++resumes; }
  void restore() override { ++restores; }
  bool poll() override { return false; }
  int terminalDescriptor() const override { return terminal; }
  int renders = 0, suspends = 0, resumes = 0, restores = 0;
  int terminal = -1;
};

// Also the door's host: what the door asks of the system beyond the PC.
class TestHost : public pc::Host, public DoorHost {
 public:
  FakeClock& fakeClock() { return clock_; }
  pc::Clock& clock() override { return clock_; }
  void wait(std::span<pollfd> fds, int64_t timeoutMicros) override;
  bool waitReportsReadiness() const override { return true; }
  // Headless unless a test hands in a console.
  pc::Console* console() override { return console_; }
  void setConsole(pc::Console* console) { console_ = console; }
  bool screenMayBeSeen() const override { return screenSeen; }
  bool screenSeen = true;  // false: as a host that can make no console
  int runCommandProcessor() override;
  [[noreturn]] void terminate(int code) override { throw pc::ProgramExit{code}; }
  bool hangupRequested() const override { return hangup || hurry; }
  bool hurryRequested() const override { return hurry; }
  // What a hang-up or termination signal would set on the real host, and
  // what a second one would.
  bool hangup = false;
  bool hurry = false;

  // Handles a board handed over, as (COMn, handle), in order. A refusal
  // given here is the answer to every one.
  pc::Result adoptCallerHandle(int com, int64_t handle) override {
    adoptedHandles.emplace_back(com, handle);
    if (!handleRefusal.empty()) return pc::failure(handleRefusal);
    return {};
  }
  std::vector<std::pair<int, int64_t>> adoptedHandles;
  std::string handleRefusal;

  // Keys typed at the local keyboard at a given fake time (microseconds from
  // now, as measured when added).
  void typeKeysAt(int64_t delayMicros, std::vector<std::string> keys);
  void typeTextAt(int64_t delayMicros, std::string_view text);
  // Called whenever the machine waits; lets a test act at fake times.
  std::function<void()> onWait;
  // Runs an action at a given fake time (microseconds from now), as a line
  // or a signal would: no wait sleeps past it.
  void actAt(int64_t delayMicros, std::function<void()> action);
  // The command processor's run: returns its exit status, or -1 for one
  // that could not be started.
  std::function<int()> commandProcessor;
  int commandProcessorRuns = 0;
  int64_t waitedMicros = 0;

  // Delivers keys that are due into the machine's keyboard.
  bool deliverDueKeys();

 private:
  struct TimedKey {
    int64_t at;
    std::string key;
  };
  struct TimedAction {
    int64_t at;
    std::function<void()> action;
  };
  std::vector<TimedAction> actions_;
  FakeClock clock_;
  std::vector<TimedKey> keys_;
  pc::Console* console_ = nullptr;
};

// Installs a fresh machine on a fresh test host, with the program's state
// reset (resetProgramState), and returns the host.
TestHost& freshMachine();

// Page 0 text (characters only) of the given 1-based screen row.
std::string screenRow(int row);
// Attribute of the cell at the 1-based row and column.
uint8_t screenAttribute(int row, int column);

}  // namespace test
