// Making the machine: its address space and port table, the BIOS defaults
// and the time of day the BIOS counts from.
#include "platform/pc/machine.h"

#include <poll.h>
#include <sys/mman.h>

#include <new>

#include "platform/pc/bios_data.h"

namespace pc {

namespace {

template <typename T>
T* mapZeroed(size_t count) {
  void* p = ::mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<T*>(p);
}

}  // namespace

void Machine::Unmap::operator()(void* p) const { ::munmap(p, bytes); }

Machine::Machine(Host& host)
    : host_(host),
      memory_(mapZeroed<uint8_t>(MEMORY_SIZE), Unmap{MEMORY_SIZE}),
      ports_(mapZeroed<PortDevice*>(PORT_COUNT), Unmap{PORT_COUNT * sizeof(PortDevice*)}) {
  installDefaults();
  lastTickMicros_ = host_.clock().monotonicMicros();
  // The BIOS keeps the time of day as a tick count since midnight.
  LocalTime t = host_.clock().localTime();
  int64_t centis = ((t.hour * 60 + t.minute) * 60 + t.second) * int64_t{100} + t.hundredths;
  auto ticks = static_cast<uint32_t>(static_cast<__int128>(centis) * PIT_HZ_NUMERATOR / (int64_t{TICK_DIVISOR} * 100));
  bda::setTickCount(*this, ticks);
}

Machine::~Machine() {
  // A step cut short (the program ending inside one) still hands over what
  // it gathered.
  std::vector<StepEndClient*> waiting;
  waiting.swap(stepEndClients_);
  for (StepEndClient* c : waiting) c->stepEnded();
}

}  // namespace pc
