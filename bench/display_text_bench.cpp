// Bytes per second of a long text through displayText to a caller on a
// socket, on the real machine and host (the fd: line the door uses when a
// board hands it a socket), next to write() of the same bytes on the same
// kind of socket. A thread drains the caller's end as a caller's terminal
// would. displayText sends each character on its own and waits for it to
// leave the transmit queue, with a carrier check before each one, and prints
// it in the local window: all of that is part of what is measured.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "call/colour_codes.h"
#include "call/display.h"
#include "common/door_state.h"
#include "platform/host/lines/setting.h"
#include "platform/host/process/linux_host.h"
#include "platform/pc/machine.h"
#include "platform/pc/uart.h"
#include "screen/windows.h"
#include "serial/serial.h"
#include "startup/startup.h"

namespace {

// A text as a door shows one: 80-column lines of plain words, no codes.
std::string longText(size_t bytes) {
  const std::string line =
      "The sysop has been paged and will be with you shortly; please stay on line, "
      "\r\n";
  std::string text;
  while (text.size() + line.size() <= bytes) text += line;
  text.append(bytes - text.size(), '.');
  return text;
}

constexpr size_t TEXT_BYTES = 64 * 1024;

// The caller's end of a socket pair, read and counted by a thread.
class DrainedCaller {
 public:
  explicit DrainedCaller(int fd) : fd_(fd) {
    thread_ = std::thread([this] {
      char buffer[65536];
      for (;;) {
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
          received_.fetch_add(static_cast<uint64_t>(n), std::memory_order_release);
        } else if (n == 0 || errno != EINTR) {
          break;
        }
      }
    });
  }
  ~DrainedCaller() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  uint64_t received() const { return received_.load(std::memory_order_acquire); }
  // Spins until `total` bytes have come in; the writer is already done, so
  // this only covers what is still in the socket.
  void waitFor(uint64_t total) const {
    while (received() < total) std::this_thread::yield();
  }

 private:
  int fd_;
  std::atomic<uint64_t> received_{0};
  std::thread thread_;
};

// The door's side: the machine on the Linux host, COM1 on one end of the
// socket pair opened at 38400 bps, and the two windows of a remote call.
struct SocketCallDoor {
  host::LinuxHost linuxHost;
  int callerFd = -1;

  SocketCallDoor() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    callerFd = fds[1];
    pc::installMachine(std::make_unique<pc::Machine>(linuxHost));
    host::LineSetting setting;
    std::string reason;
    if (!host::parseLineSetting("fd:" + std::to_string(fds[0]), setting)) std::abort();
    auto line = host::openLine(setting, &linuxHost, reason);
    if (!line) std::abort();
    pc::SerialCard::install(pc::machine()).addUart(pc::comBaseAddress(1), pc::comIrq(1), std::move(line));

    resetProgramState();
    defineDoorWindows();
    door.currentWindow = 1;
    door.currentForeground = 7;
    door.comPort = 1;
    door.comPortName = "COM1:";
    door.baudRate = 38400;
    door.ansiGraphics = 1;
    if (openPort(1, -384, 0, 1, 8) != SERIAL_OK) std::abort();
  }
  ~SocketCallDoor() { pc::installMachine(nullptr); }
};

void BM_DisplayTextToSocketCaller(benchmark::State& state) {
  SocketCallDoor callDoor;
  DrainedCaller caller(callDoor.callerFd);
  const std::string text = longText(TEXT_BYTES);
  // Each call starts with the colour sequence for white on black.
  const uint64_t perCall = text.size() + ansiColourSequence(15, 0).size();
  uint64_t total = 0;
  for (auto _ : state) {
    // The caller's minutes are not what is measured here.
    door.timeCheckFlag = "N";
    displayText(text, 0, 0, 15);
    total += perCall;
    // The line writes in batches; the last, partial one leaves at the next poll.
    while (caller.received() < total) pc::machine().idle(std::chrono::microseconds(0));
  }
  if (caller.received() != total) state.SkipWithError("the caller got other bytes than were shown");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DisplayTextToSocketCaller)->Unit(benchmark::kMillisecond);

void BM_PlainWriteOfTheSameText(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  DrainedCaller caller(fds[1]);
  const std::string text = longText(TEXT_BYTES);
  uint64_t total = 0;
  for (auto _ : state) {
    size_t at = 0;
    while (at < text.size()) {
      ssize_t n = ::write(fds[0], text.data() + at, text.size() - at);
      if (n < 0 && errno != EINTR) std::abort();
      if (n > 0) at += static_cast<size_t>(n);
    }
    total += text.size();
    caller.waitFor(total);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  ::close(fds[0]);
}
BENCHMARK(BM_PlainWriteOfTheSameText)->Unit(benchmark::kMillisecond);

}  // namespace
