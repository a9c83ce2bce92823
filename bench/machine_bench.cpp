// The machine's own costs under the door: a DOS call through a chain of
// hooks, a device interrupt with its acknowledge, a second of timer ticks
// through idle(), and find-first over a folder of many files.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/pc/dos_find.h"
#include "bench/bench_host.h"
#include "platform/pc/machine.h"

namespace {

bench::JumpHost benchHost;

pc::Machine& freshMachine() {
  pc::installMachine(std::make_unique<pc::Machine>(benchHost));
  return pc::machine();
}

// Three programs hooked on INT 21h, each passing the call on, as a resident
// driver does; the call at the bottom is the time of day.
void BM_HookedDosCall(benchmark::State& state) {
  pc::Machine& m = freshMachine();
  for (int i = 0; i < 3; ++i) {
    pc::FarPtr previous = m.vector(0x21);
    std::string name = "hook " + std::to_string(i);  // a capture too large to store inline
    m.setVector(0x21, m.registerHandler([&m, previous, name](pc::Registers& r) { m.callFar(previous, r); }));
  }
  for (auto _ : state) {
    pc::Registers r;
    r.ax = 0x2C00;
    m.callInterrupt(0x21, r);
    benchmark::DoNotOptimize(r.dx);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HookedDosCall);

// A UART's line rising and falling: delivery through the controller, the
// handler, its end of interrupt.
void BM_DeviceInterrupt(benchmark::State& state) {
  pc::Machine& m = freshMachine();
  m.outPort(0x21, 0x00);
  uint64_t served = 0;
  m.setVector(0x0C, m.registerHandler([&](pc::Registers&) {
    ++served;
    m.outPort(0x20, 0x20);
  }));
  for (auto _ : state) {
    m.setIrqLine(4, true);
    m.setIrqLine(4, false);
  }
  benchmark::DoNotOptimize(served);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceInterrupt);

// One second of machine time in idle(): about 18 ticks through INT 08h and
// a user tick hook.
void BM_IdleOneSecondOfTicks(benchmark::State& state) {
  pc::Machine& m = freshMachine();
  uint64_t ticks = 0;
  m.setVector(0x1C, m.registerHandler([&](pc::Registers&) { ++ticks; }));
  for (auto _ : state) {
    const int64_t end = m.clock().monotonicMicros() + 1'000'000;
    while (m.clock().monotonicMicros() < end) m.idle(std::chrono::microseconds(end - m.clock().monotonicMicros()));
  }
  state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(ticks) / state.iterations());
}
BENCHMARK(BM_IdleOneSecondOfTicks);

// Find-first of one name and of a wildcard in a folder of n files.
void BM_FindFirst(benchmark::State& state) {
  namespace fs = std::filesystem;
  char name[] = "/tmp/findbenchXXXXXX";
  if (!mkdtemp(name)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path dir = name;
  for (int i = 0; i < state.range(0); ++i) std::ofstream(dir / ("NODE" + std::to_string(i) + ".SYS")) << "x";
  const std::string exact = (dir / "NODE7.SYS").string();
  const std::string wild = (dir / "NODE7*.SYS").string();
  pc::DosFindResult found;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pc::dosFindFirst(exact, 63, found));
    benchmark::DoNotOptimize(pc::dosFindFirst(wild, 63, found));
  }
  state.SetItemsProcessed(state.iterations() * 2);
  fs::remove_all(dir);
}
BENCHMARK(BM_FindFirst)->Arg(10)->Arg(1000);

}  // namespace
