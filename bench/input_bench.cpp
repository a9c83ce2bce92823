// The cost of the sysop's status rows, redrawn before every text the door
// shows, and of line input in a local call: keys typed at the keyboard taken
// one a pass, each echoed, with the supervision every pass runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "call/line_input.h"
#include "call/status_line.h"
#include "common/door_state.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/machine.h"
#include "screen/windows.h"
#include "startup/startup.h"

namespace {

class InputBenchClock : public pc::Clock {
 public:
  int64_t monotonicMicros() const override { return 0; }
  pc::LocalTime localTime() const override {
    pc::LocalTime t;
    t.year = 2026, t.month = 12, t.day = 22, t.hour = 10;
    return t;
  }
};

class InputBenchHost : public pc::Host {
 public:
  pc::Clock& clock() override { return clock_; }
  void wait(std::span<pollfd>, int64_t) override {}
  pc::Console* console() override { return nullptr; }
  int runCommandProcessor() override { return 0; }
  [[noreturn]] void terminate(int code) override { std::_Exit(code); }

 private:
  InputBenchClock clock_;
};

InputBenchHost benchHost;

void setUpLocalCall() {
  pc::installMachine(std::make_unique<pc::Machine>(benchHost));
  resetProgramState();
  defineDoorWindows();
  door.baudRate = 1;
  door.currentWindow = 1;
  door.videoSegment = pc::COLOUR_SEGMENT;
  setInputDefaults();
  door.fullName = "JOHN SMITH";
  door.doorName = "Beckonary";
  door.doorVersion = "1.0";
  door.timeEnteredDoor = "10:00";
  door.timeUpMinute = 10 * 60 + 60;
  door.minutesLeft = 60;
  door.pageBell = -1;
}

void BM_DrawStatusLine(benchmark::State& state) {
  setUpLocalCall();
  for (auto _ : state) drawStatusLine();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawStatusLine);

// One answer of 40 characters and Enter per iteration.
void BM_ReadLineOfFortyKeys(benchmark::State& state) {
  setUpLocalCall();
  const std::string answer(40, 'k');
  for (auto _ : state) {
    pc::Keyboard& keyboard = pc::machine().keyboard();
    for (char c : answer) keyboard.push(std::string(1, c));
    keyboard.push("\r");
    int length = 40;
    readLine("", length, 15);
    benchmark::DoNotOptimize(door.inputResult.data());
  }
  state.SetItemsProcessed(state.iterations() * 41);
}
BENCHMARK(BM_ReadLineOfFortyKeys);

}  // namespace
