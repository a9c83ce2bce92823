// What serving the sysop's screen to an attached client costs: bytes sent for
// a full redraw and for one changed cell, the time of a redraw, and the CPU an
// idle door uses with a client attached.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/console/protocol.h"
#include "platform/host/console/socket.h"
#include "platform/host/process/linux_host.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/machine.h"

namespace {

// A door's console and its attached client in one process and one thread. Members are destroyed in
// reverse order, so the console goes before the machine whose keyboard and clock it was given, and
// the machine before its host.
struct Attached {
  host::LinuxHost linuxHost;
  std::unique_ptr<pc::Machine> machine;
  std::unique_ptr<host::SocketConsole> console;
  int client = -1;
  std::string path;

  Attached() {
    // mkdtemp() writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/beckonary-bench-XXXXXX";
    path = std::string(mkdtemp(tmpl)) + "/node1.sock";
    machine = std::make_unique<pc::Machine>(linuxHost);
    console = std::make_unique<host::SocketConsole>(machine->keyboard(), machine->clock(), path, nullptr);
    std::string reason;
    if (!console->start(reason)) std::abort();
    client = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) std::abort();
    std::string attach;
    host::console_protocol::appendMessage(attach, host::console_protocol::Message::ATTACH, "");
    // The request is sent before the console first polls: connect() needs only a listening socket,
    // and the loop below then takes in both the connection and the message on this same thread.
    if (send(client, attach.data(), attach.size(), 0) != static_cast<ssize_t>(attach.size())) std::abort();
    while (!console->attached()) console->poll();
    drain();
  }
  ~Attached() {
    close(client);
    console->restore();
  }
  // Empties the client's end without blocking: with nothing left to read, recv() returns -1 and
  // the loop ends.
  void drain() {
    char b[65536];
    while (recv(client, b, sizeof(b), MSG_DONTWAIT) > 0) {
    }
  }
};

void BM_FullRedrawToClient(benchmark::State& state) {
  Attached a;
  uint8_t v = 0;
  for (auto _ : state) {
    ++v;
    // Even offsets hold the characters, so 4000 bytes are the 80 x 25 cells and the colours stay
    // untouched. Raising v changes every letter: offset 0 shows B at v = 1 and C at v = 2.
    for (uint16_t i = 0; i < 4000; i += 2) a.machine->pokeByte(pc::COLOUR_SEGMENT, i, static_cast<uint8_t>('A' + (v + i) % 26));
    uint64_t before = a.console->bytesSent();
    a.console->render(a.machine->textScreen());
    state.counters["bytes_per_redraw"] = static_cast<double>(a.console->bytesSent() - before);
    // Nobody else reads the client's end, so output left there would pile up over the iterations.
    a.drain();
  }
}
BENCHMARK(BM_FullRedrawToClient);

void BM_OneChangedCellToClient(benchmark::State& state) {
  Attached a;
  uint8_t v = 0;
  for (auto _ : state) {
    // Offset 1000 is cell 500: row 6, column 20, counted from zero.
    a.machine->pokeByte(pc::COLOUR_SEGMENT, 1000, static_cast<uint8_t>('a' + (++v % 26)));
    uint64_t before = a.console->bytesSent();
    a.console->render(a.machine->textScreen());
    state.counters["bytes_per_redraw"] = static_cast<double>(a.console->bytesSent() - before);
    a.drain();
  }
}
BENCHMARK(BM_OneChangedCellToClient);

// An attached door waiting for a key sleeps in poll(): CPU time per second
// of waiting, as a share of one core.
void BM_IdleAttachedDoor(benchmark::State& state) {
  Attached a;
  for (auto _ : state) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    int64_t start = a.machine->clock().monotonicMicros();
    while (a.machine->clock().monotonicMicros() - start < 1'000'000) a.machine->idle(std::chrono::milliseconds(50));
    getrusage(RUSAGE_SELF, &after);
    auto cpu = [](const rusage& r) {
      return r.ru_utime.tv_sec * 1e6 + r.ru_utime.tv_usec + r.ru_stime.tv_sec * 1e6 + r.ru_stime.tv_usec;
    };
    // Microseconds of CPU over the one second waited: 5000 gives 0.005.
    state.counters["cpu_share_of_core"] = (cpu(after) - cpu(before)) / 1e6;
  }
}
// The count is fixed because the library otherwise sizes a run by CPU time, and a sleeping door
// uses so little that it would repeat these one-second waits many times.
BENCHMARK(BM_IdleAttachedDoor)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
