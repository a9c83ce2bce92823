// Bytes per second through the serial driver and a socket line, next to a
// plain write() and read() of the same bytes on the same kind of socket:
// from writeString to a caller on a socket pair, and from that caller into
// the receive ring. The machine's clock advances on every wait, so the
// line's own pacing (one byte per character time) costs no real time and
// what is measured is the driver's and the host's work per byte.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/host/lines/coding.h"
#include "platform/host/lines/stream.h"
#include "platform/pc/machine.h"
#include "platform/pc/uart.h"
#include "serial/serial.h"

namespace {

class SteppingClock : public pc::Clock {
 public:
  int64_t monotonicMicros() const override { return micros; }
  pc::LocalTime localTime() const override { return {}; }
  int64_t micros = 1'000'000;
};

class SteppingHost : public pc::Host {
 public:
  pc::Clock& clock() override { return clock_; }
  void wait(std::span<pollfd>, int64_t timeoutMicros) override { clock_.micros += timeoutMicros; }
  pc::Console* console() override { return nullptr; }
  int runCommandProcessor() override { return 0; }
  [[noreturn]] void terminate(int code) override { std::_Exit(code); }

 private:
  SteppingClock clock_;
};

constexpr size_t CHUNK = 1024;

// A machine whose COM1 is one end of a socket pair; the caller holds the other.
// With utf8 the line is the one a `,utf8` setting makes.
struct SocketDoor {
  SteppingHost host;
  int fds[2] = {-1, -1};
  explicit SocketDoor(bool utf8 = false) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    pc::installMachine(std::make_unique<pc::Machine>(host));
    resetSerialDriver();
    pc::SerialCard& card = pc::SerialCard::install(pc::machine());
    std::unique_ptr<pc::SerialLine> line = std::make_unique<host::StreamLine>(fds[0], fds[0], true, false);
    if (utf8) line = std::make_unique<host::CodedLine>(std::move(line), true, true);
    card.addUart(pc::comBaseAddress(1), pc::comIrq(1), std::move(line));
    if (openPort(1, -1152, 0, 1, 8) != SERIAL_OK) std::abort();
  }
  ~SocketDoor() {
    pc::installMachine(nullptr);
    close(fds[1]);
  }
};

size_t drainSocket(int fd, size_t want) {
  char buf[65536];
  size_t got = 0;
  while (got < want) {
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

void BM_WriteStringToSocketCaller(benchmark::State& state) {
  SocketDoor door;
  std::string text(CHUNK, 'x');
  for (auto _ : state) {
    (void)writeString(1, text);
    size_t got = 0;
    while (got < CHUNK) {
      pc::machine().idle(std::chrono::microseconds(0));
      got += drainSocket(door.fds[1], CHUNK - got);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CHUNK));
}
BENCHMARK(BM_WriteStringToSocketCaller);

void BM_PlainWriteToSocket(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
  std::string text(CHUNK, 'x');
  for (auto _ : state) {
    if (write(fds[0], text.data(), CHUNK) != static_cast<ssize_t>(CHUNK)) std::abort();
    size_t got = 0;
    while (got < CHUNK) got += drainSocket(fds[1], CHUNK - got);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CHUNK));
  close(fds[0]);
  close(fds[1]);
}
BENCHMARK(BM_PlainWriteToSocket);

void BM_SocketCallerIntoReceiveRing(benchmark::State& state) {
  SocketDoor door;
  std::string text(CHUNK, 'y');
  for (auto _ : state) {
    if (write(door.fds[1], text.data(), CHUNK) != static_cast<ssize_t>(CHUNK)) std::abort();
    int count = 0;
    while (count < static_cast<int>(CHUNK)) {
      pc::machine().idle(std::chrono::milliseconds(1));
      (void)getReceiveCount(1, count);
    }
    std::string text;
    (void)readString(1, CHUNK, text);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CHUNK));
}
BENCHMARK(BM_SocketCallerIntoReceiveRing);

void BM_PlainReadFromSocket(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
  std::string text(CHUNK, 'y');
  for (auto _ : state) {
    if (write(fds[1], text.data(), CHUNK) != static_cast<ssize_t>(CHUNK)) std::abort();
    size_t got = 0;
    while (got < CHUNK) got += drainSocket(fds[0], CHUNK - got);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CHUNK));
  close(fds[0]);
  close(fds[1]);
}
BENCHMARK(BM_PlainReadFromSocket);

}  // namespace

// Box drawing, three bytes of UTF-8 for each byte the door sends; bytes
// counted as the door's.
void BM_WriteStringToUtf8Caller(benchmark::State& state) {
  SocketDoor door(true);
  std::string text(CHUNK, '\xC4');
  for (auto _ : state) {
    (void)writeString(1, text);
    size_t got = 0;
    while (got < 3 * CHUNK) {
      pc::machine().idle(std::chrono::microseconds(0));
      got += drainSocket(door.fds[1], 3 * CHUNK - got);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CHUNK));
}
BENCHMARK(BM_WriteStringToUtf8Caller);

// Typed accented letters, two bytes of UTF-8 for each byte the door reads;
// bytes counted as the caller's.
void BM_Utf8CallerIntoReceiveRing(benchmark::State& state) {
  SocketDoor door(true);
  std::string text;
  while (text.size() < CHUNK) text += "\xC3\xA9";
  for (auto _ : state) {
    if (write(door.fds[1], text.data(), CHUNK) != static_cast<ssize_t>(CHUNK)) std::abort();
    int count = 0;
    while (count < static_cast<int>(CHUNK / 2)) {
      pc::machine().idle(std::chrono::milliseconds(1));
      (void)getReceiveCount(1, count);
    }
    std::string text;
    (void)readString(1, CHUNK, text);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CHUNK));
}
BENCHMARK(BM_Utf8CallerIntoReceiveRing);
