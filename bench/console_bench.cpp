// The cost of redrawing the terminal console onto a pseudo-terminal: a full
// screen in which every cell changed (new characters and colours), a single
// changed cell, and a redraw with nothing changed. A thread drains the pty as
// a terminal would.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/host/console/terminal.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/machine.h"

namespace {

class ConsoleBenchClock : public pc::Clock {
 public:
  int64_t monotonicMicros() const override { return 0; }
  pc::LocalTime localTime() const override { return {}; }
};

class ConsoleBenchHost : public pc::Host {
 public:
  pc::Clock& clock() override { return clock_; }
  void wait(std::span<pollfd>, int64_t) override {}
  pc::Console* console() override { return nullptr; }
  int runCommandProcessor() override { return 0; }
  [[noreturn]] void terminate(int code) override { std::_Exit(code); }

 private:
  ConsoleBenchClock clock_;
};

// A pty whose master side is read and thrown away.
class DrainedPty {
 public:
  DrainedPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
    slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) std::abort();
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &size);
    drain_ = std::thread([this] {
      char buffer[65536];
      for (;;) {
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR)) break;  // EIO once every slave descriptor is closed
      }
    });
  }
  ~DrainedPty() {
    closeSlave();
    drain_.join();
    ::close(master_);
  }
  void closeSlave() {
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
  }
  int slave() const { return slave_; }

 private:
  int master_ = -1, slave_ = -1;
  std::thread drain_;
};

struct Bench {
  ConsoleBenchHost host;
  DrainedPty pty;
  std::unique_ptr<host::TerminalConsole> console;

  Bench() {
    pc::installMachine(std::make_unique<pc::Machine>(host));
    std::string reason;
    console = host::TerminalConsole::open(pc::machine().keyboard(), pty.slave(), "xterm-256color", reason);
    if (!console) std::abort();
    pty.closeSlave();  // the console has its own descriptors
    console->render(pc::machine().textScreen());
  }
  ~Bench() { console.reset(); }
};

// Fills the screen with a pattern of frames, blocks and text in colours; the
// phase shifts every cell's character and attribute.
void fillScreen(int phase) {
  for (int i = 0; i < 80 * 25; ++i) {
    auto offset = static_cast<uint16_t>(i * 2);
    auto character = static_cast<uint8_t>(0xB0 + (i + phase) % 48);
    if ((i / 7 + phase) % 3 == 0) character = static_cast<uint8_t>('A' + (i + phase) % 26);
    auto attribute = static_cast<uint8_t>(0x01 + (i / 80 + phase) % 0x7E);
    pc::machine().pokeByte(pc::COLOUR_SEGMENT, offset, character);
    pc::machine().pokeByte(pc::COLOUR_SEGMENT, static_cast<uint16_t>(offset + 1), attribute);
  }
  pc::machine().pokeWord(pc::bda::SEGMENT, pc::bda::CURSOR_POSITIONS, static_cast<uint16_t>((phase % 25) << 8 | phase % 80));
}

void BM_ConsoleRedrawFullScreenChanged(benchmark::State& state) {
  Bench bench;
  int phase = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fillScreen(++phase);
    state.ResumeTiming();
    bench.console->render(pc::machine().textScreen());
  }
  state.counters["cells/s"] = benchmark::Counter(80.0 * 25 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConsoleRedrawFullScreenChanged);

void BM_ConsoleRedrawOneCellChanged(benchmark::State& state) {
  Bench bench;
  fillScreen(0);
  bench.console->render(pc::machine().textScreen());
  uint8_t character = 'a';
  for (auto _ : state) {
    pc::machine().pokeByte(pc::COLOUR_SEGMENT, 2 * (12 * 80 + 40), character);
    character = character == 'z' ? 'a' : static_cast<uint8_t>(character + 1);
    bench.console->render(pc::machine().textScreen());
  }
}
BENCHMARK(BM_ConsoleRedrawOneCellChanged);

void BM_ConsoleRenderUnchanged(benchmark::State& state) {
  Bench bench;
  fillScreen(0);
  bench.console->render(pc::machine().textScreen());
  for (auto _ : state) bench.console->render(pc::machine().textScreen());
}
BENCHMARK(BM_ConsoleRenderUnchanged);

}  // namespace
