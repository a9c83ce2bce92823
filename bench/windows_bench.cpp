// Characters per second through windowPrint into the caller area: plain text
// (scrolling, and on one row), text with ANSI colour sequences, word-wrapped
// text, and plain text on an adapter that waits for retrace.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_host.h"
#include "platform/pc/machine.h"
#include "screen/windows.h"

namespace {

bench::JumpHost benchHost;

void setUpDoorWindows(bool plainColourAdapter) {
  pc::installMachine(std::make_unique<pc::Machine>(benchHost));
  resetWindows();
  if (plainColourAdapter) {
    // A BIOS that does not answer the EGA query: retrace waiting is on.
    pc::FarPtr bios = pc::machine().vector(0x10);
    pc::machine().setVector(0x10, pc::machine().registerHandler([bios](pc::Registers& r) {
      if (r.ah() != 0x12) pc::machine().callFar(bios, r);
    }));
  }
  (void)defineWindow(1, 0, 1, 1, 23, 80);
  (void)defineWindow(2, 0, 24, 1, 25, 80);
  (void)enableAnsi(1);
  (void)enableAnsi(2);
}

// About 4 KB of what a door shows: lines of words ending in CR LF.
std::string plainText() {
  std::string s;
  while (s.size() < 4000) s += "The sysop has been paged and will be with you in a moment, please wait.\r\n";
  return s;
}

std::string colouredText() {
  std::string s;
  const char* colours[] = {"\x1b[1;31m", "\x1b[0;32m", "\x1b[1;33;44m", "\x1b[0;36m"};
  int i = 0;
  while (s.size() < 4000) {
    s += colours[i++ % 4];
    s += "Paging";
    s += colours[i++ % 4];
    s += " the sysop ";
    s += colours[i++ % 4];
    s += "now.\r\n";
  }
  return s;
}

// The same amount on one row, returning with CR: the cost per character
// without the BIOS scrolls.
std::string oneRowText() {
  std::string s;
  while (s.size() < 4000) s += "The sysop has been paged and will be with you in a moment, please wait.\r";
  return s;
}

// Long lines without breaks, so every row ends in a word wrap.
std::string wrappedText() {
  std::string s = "\x1b[7h";
  while (s.size() < 4000) s += "words that keep going past the right edge of the window ";
  return s;
}

void printThroughput(benchmark::State& state, const std::string& text, bool plainColourAdapter) {
  setUpDoorWindows(plainColourAdapter);
  int16_t status;
  for (auto _ : state) {
    status = windowPrint(1, text);
    benchmark::DoNotOptimize(status);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["chars/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * text.size()), benchmark::Counter::kIsRate);
  resetWindows();
}

void BM_WindowPrintPlain(benchmark::State& state) { printThroughput(state, plainText(), false); }
void BM_WindowPrintOneRow(benchmark::State& state) { printThroughput(state, oneRowText(), false); }
void BM_WindowPrintAnsiColour(benchmark::State& state) { printThroughput(state, colouredText(), false); }
void BM_WindowPrintWordWrap(benchmark::State& state) { printThroughput(state, wrappedText(), false); }
void BM_WindowPrintPlainWithRetraceWait(benchmark::State& state) { printThroughput(state, plainText(), true); }

BENCHMARK(BM_WindowPrintPlain);
BENCHMARK(BM_WindowPrintOneRow);
BENCHMARK(BM_WindowPrintAnsiColour);
BENCHMARK(BM_WindowPrintWordWrap);
BENCHMARK(BM_WindowPrintPlainWithRetraceWait);

}  // namespace
