#include "platform/pc/machine.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <new>

#include "platform/pc/bios_data.h"
#include "platform/pc/services.h"
#include "platform/pc/uart_registers.h"

namespace pc {

namespace {

constexpr uint16_t HANDLER_SEGMENT = 0xF000;
constexpr int64_t REDRAW_INTERVAL_MICROS = 16'667;  // about 60 redraws a second
constexpr int64_t MAX_TICKS_AT_ONCE = 65'536;       // an hour: a stopped process catching up

std::unique_ptr<Machine> currentMachine;

// The colour adapter's status register: the retrace bits toggle on every read
// so that a program waiting for a retrace never waits long.
class CrtStatus : public PortDevice {
 public:
  uint8_t in(uint16_t) override {
    phase_ ^= 0x09;
    return phase_;
  }
  void out(uint16_t, uint8_t) override {}

 private:
  uint8_t phase_ = 0;
};

// Whether any byte of first..last (linear addresses) is drawn by the
// console: video memory, or the page-0 cursor position and shape in the BIOS
// data area.
bool shownOnConsole(uint32_t first, uint32_t last) {
  constexpr uint32_t cursor = bda::linear(bda::CURSOR_POSITIONS), shape = bda::linear(bda::CURSOR_SHAPE);
  return (last >= VIDEO_MEMORY_FIRST && first < VIDEO_MEMORY_END) || (last >= cursor && first <= cursor + 1) ||
         (last >= shape && first <= shape + 1);
}

}  // namespace

// The 8259 pair as seen on the port bus: command and mask registers of the
// master at 20h/21h and of the slave at A0h/A1h.
class Machine::PicPorts : public PortDevice {
 public:
  explicit PicPorts(Machine& machine) : machine_(machine) {}
  uint8_t in(uint16_t port) override { return machine_.pic_.in(port); }
  void out(uint16_t port, uint8_t v) override {
    machine_.pic_.out(port, v);
    // An end of interrupt or an unmasked line may let a waiting request in.
    if (machine_.interruptFlag_ && machine_.unmaskedRequest()) machine_.deliverPendingIrqs();
  }

 private:
  Machine& machine_;
};

void Keyboard::push(std::string key) {
  keys_.push_back(std::move(key));
  ++pushCount_;
}

std::string Keyboard::readNoWait() {
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void Keyboard::clear() { keys_.clear(); }

void Machine::Unmap::operator()(void* p) const { ::munmap(p, bytes); }

namespace {

template <typename T>
T* mapZeroed(size_t count) {
  void* p = ::mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<T*>(p);
}

}  // namespace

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

Machine::~Machine() = default;

uint8_t Machine::peekByte(uint16_t seg, uint16_t off) const {
  return memory_[((uint32_t{seg} << 4) + off) & (MEMORY_SIZE - 1)];
}

void Machine::pokeByte(uint16_t seg, uint16_t off, uint8_t v) {
  uint32_t linear = ((uint32_t{seg} << 4) + off) & (MEMORY_SIZE - 1);
  if (shownOnConsole(linear, linear) && memory_[linear] != v) videoChanged_ = true;
  memory_[linear] = v;
}

void Machine::copyBytes(uint16_t seg, uint16_t from, uint16_t to, uint16_t count) {
  const uint32_t source = (uint32_t{seg} << 4) + from;
  const uint32_t target = (uint32_t{seg} << 4) + to;
  const bool wraps = uint32_t{from} + count > 0x10000 || uint32_t{to} + count > 0x10000 ||
                     source + count > MEMORY_SIZE || target + count > MEMORY_SIZE;
  if (wraps) {
    // Byte by byte through a copy of the source, which an overlap across
    // the wrap could otherwise overwrite before it is read.
    std::vector<uint8_t> bytes(count);
    for (uint16_t i = 0; i < count; ++i) bytes[i] = peekByte(seg, static_cast<uint16_t>(from + i));
    for (uint16_t i = 0; i < count; ++i) pokeByte(seg, static_cast<uint16_t>(to + i), bytes[i]);
    return;
  }
  if (count == 0) return;
  const bool shown = shownOnConsole(target, target + count - 1);
  if (shown && !videoChanged_ && std::memcmp(&memory_[target], &memory_[source], count) != 0) videoChanged_ = true;
  std::memmove(&memory_[target], &memory_[source], count);
}

void Machine::fillWords(uint16_t seg, uint16_t off, uint16_t count, uint16_t v) {
  const uint32_t target = (uint32_t{seg} << 4) + off;
  const uint32_t bytes = uint32_t{count} * 2;
  if (count == 0) return;
  if (uint32_t{off} + bytes > 0x10000 || target + bytes > MEMORY_SIZE) {
    for (uint16_t i = 0; i < count; ++i) pokeWord(seg, static_cast<uint16_t>(off + i * 2), v);
    return;
  }
  const uint32_t last = target + bytes - 1;
  const bool shown = shownOnConsole(target, last);
  const uint8_t low = v & 0xFF, high = v >> 8;
  for (uint32_t at = target; at <= last; at += 2) {
    if (shown && (memory_[at] != low || memory_[at + 1] != high)) videoChanged_ = true;
    memory_[at] = low;
    memory_[at + 1] = high;
  }
}

uint16_t Machine::peekWord(uint16_t seg, uint16_t off) const {
  return peekByte(seg, off) | (peekByte(seg, static_cast<uint16_t>(off + 1)) << 8);
}

void Machine::pokeWord(uint16_t seg, uint16_t off, uint16_t v) {
  pokeByte(seg, off, v & 0xFF);
  pokeByte(seg, static_cast<uint16_t>(off + 1), v >> 8);
}

uint8_t Machine::inPort(uint16_t port) {
  PortDevice* d = ports_[port];
  return d ? d->in(port) : 0xFF;
}

void Machine::outPort(uint16_t port, uint8_t v) {
  if (PortDevice* d = ports_[port]) d->out(port, v);
}

void Machine::mapPorts(uint16_t first, uint16_t count, PortDevice& device) {
  for (uint32_t p = first; p < uint32_t{first} + count && p < PORT_COUNT; ++p) ports_[p] = &device;
}

void Machine::unmapPorts(uint16_t first, uint16_t count) {
  for (uint32_t p = first; p < uint32_t{first} + count && p < PORT_COUNT; ++p) ports_[p] = nullptr;
}

PortDevice& Machine::adopt(std::unique_ptr<PortDevice> device) {
  ownedDevices_.push_back(std::move(device));
  return *ownedDevices_.back();
}

IdleClient& Machine::adopt(std::unique_ptr<IdleClient> client) {
  ownedClients_.push_back(std::move(client));
  addIdleClient(*ownedClients_.back());
  return *ownedClients_.back();
}

FarPtr Machine::registerHandler(Handler h) {
  handlers_.push_back(std::make_unique<Handler>(std::move(h)));
  size_t index = handlers_.size();  // offset 0 is never handed out
  return FarPtr{static_cast<uint16_t>(HANDLER_SEGMENT + (index >> 14)), static_cast<uint16_t>((index & 0x3FFF) << 2)};
}

void Machine::callFar(FarPtr p, Registers& r) {
  if (p.segment < HANDLER_SEGMENT || (p.offset & 3) != 0) return;
  size_t index = (static_cast<size_t>(p.segment - HANDLER_SEGMENT) << 14) | (p.offset >> 2);
  if (index == 0 || index > handlers_.size()) return;
  // By reference: registering never moves a handler, and setVector only
  // changes which handler a vector names.
  (*handlers_[index - 1])(r);
}

void Machine::callInterrupt(uint8_t n, Registers& r) { callFar(vectors_[n], r); }

void Machine::setIrqLine(int irq, bool level) {
  // With interrupts off (inside a handler, in a guarded step) a new request
  // waits for them while the line stays up.
  if (pic_.setLine(irq, level) && interruptFlag_) deliverPendingIrqs();
}

void Machine::deliverPendingIrqs() {
  while (interruptFlag_) {
    int irq = pic_.next();
    if (irq < 0) return;
    pic_.acknowledge(irq);
    // Entering a handler clears the flag; its return sets it again.
    interruptFlag_ = false;
    Registers r;
    callInterrupt(Pic::vectorOf(irq), r);
    interruptFlag_ = true;
  }
}

void Machine::pumpTimer() {
  int64_t now = host_.clock().monotonicMicros();
  int64_t elapsed = now - lastTickMicros_;
  if (elapsed <= 0) return;
  // Ticks are counted exactly in timer-input cycles so none is lost to rounding.
  __int128 cycles = static_cast<__int128>(elapsed) * PIT_HZ_NUMERATOR + tickRemainder_;
  __int128 perTick = static_cast<__int128>(TICK_DIVISOR) * 1'000'000;
  int64_t ticks = static_cast<int64_t>(cycles / perTick);
  tickRemainder_ = static_cast<int64_t>(cycles % perTick);
  lastTickMicros_ = now;
  ticks = std::min(ticks, MAX_TICKS_AT_ONCE);
  // A tick asked for has come; its handler asks again if it still has work.
  if (ticks > 0) tickRequested_ = false;
  // The timer output rises once a tick. It stays up while the tick waits
  // for interrupts to come on, so the tick is not withdrawn; ticks that pile
  // up meanwhile are one request, as on the PC.
  for (int64_t i = 0; i < ticks; ++i) {
    setIrqLine(0, false);
    setIrqLine(0, true);
  }
  if (ticks > 0 && !(pic_.request() & 0x01)) setIrqLine(0, false);
}

void Machine::addIdleClient(IdleClient& client) {
  if (std::find(idleClients_.begin(), idleClients_.end(), &client) == idleClients_.end())
    idleClients_.push_back(&client);
}

void Machine::removeIdleClient(IdleClient& client) {
  idleClients_.erase(std::remove(idleClients_.begin(), idleClients_.end(), &client), idleClients_.end());
}

void Machine::redrawConsole(bool force) {
  if (!videoChanged_ && !force) return;
  int64_t now = host_.clock().monotonicMicros();
  if (!force && now - lastRedrawMicros_ < REDRAW_INTERVAL_MICROS) return;
  if (Console* c = host_.console()) {
    consoleStarted_ = true;
    c->render(*this);
  }
  lastRedrawMicros_ = now;
  videoChanged_ = false;
}

bool Machine::startConsole(std::string& reason) {
  if (!host_.startConsole(reason)) return false;
  if (host_.console()) consoleStarted_ = true;
  return true;
}

bool Machine::pollHost() {
  bool event = false;
  // A client may remove itself or another one while polled: walk the live
  // list, so that a removed client is never polled again.
  size_t i = 0;
  while (i < idleClients_.size()) {
    IdleClient* c = idleClients_[i];
    event |= c->poll();
    if (i < idleClients_.size() && idleClients_[i] == c) ++i;
  }
  if (consoleStarted_) {
    if (Console* c = host_.console()) event |= c->poll();
  }
  return event;
}

void Machine::flushIdleClients() {
  for (IdleClient* c : idleClients_) c->flush();
}

void Machine::idle(std::chrono::microseconds maxWait) {
  ++idleCount_;
  const int64_t start = host_.clock().monotonicMicros();
  const int64_t end = start + std::max<int64_t>(0, maxWait.count());
  const uint64_t ticksBefore = bda::tickCount(*this);
  const uint64_t keysBefore = keyboard_.pushCount();
  const bool hangupBefore = host_.hangupRequested();
  const bool hurryBefore = host_.hurryRequested();
  for (;;) {
    // The ticks that fell due while the process slept come first, so what
    // arrives now comes after them, as it did in time.
    pumpTimer();
    bool event = pollHost();
    pumpTimer();
    redrawConsole();
    uint64_t ticksAfter = bda::tickCount(*this);
    event |= ticksAfter != ticksBefore || keyboard_.pushCount() != keysBefore;
    event |= host_.hangupRequested() != hangupBefore || host_.hurryRequested() != hurryBefore;
    int64_t now = host_.clock().monotonicMicros();
    if (event || now >= end) return;

    // Sleep until the first of: maxWait, the next timer tick when one was
    // asked for, a client's deadline, a pending redraw, or a descriptor
    // becoming ready.
    int64_t wake = end;
    if (tickRequested_) {
      const int64_t perTick = int64_t{TICK_DIVISOR} * 1'000'000;  // in timer cycles x 10^6
      wake = std::min(wake, lastTickMicros_ + (perTick - tickRemainder_ + PIT_HZ_NUMERATOR - 1) / PIT_HZ_NUMERATOR);
    }
    if (videoChanged_) wake = std::min(wake, lastRedrawMicros_ + REDRAW_INTERVAL_MICROS);
    std::vector<pollfd> fds;
    for (IdleClient* c : idleClients_) {
      wake = std::min(wake, c->deadlineMicros());
      c->addWaitDescriptors(fds);
    }
    if (consoleStarted_) {
      if (Console* c = host_.console()) {
        wake = std::min(wake, c->deadlineMicros());
        c->addWaitDescriptors(fds);
      }
    }
    int64_t timeout = std::max<int64_t>(wake - now, 1);
    host_.wait(fds, timeout);
    ++waitCount_;
    if (host_.waitReportsReadiness()) lastWait_ = std::move(fds);
    else lastWait_.clear();
  }
}

Machine::Readiness Machine::inputReadiness(int fd) const {
  for (const pollfd& p : lastWait_) {
    if (p.fd == fd && (p.events & POLLIN)) return p.revents != 0 ? Readiness::READY : Readiness::QUIET;
  }
  return Readiness::UNKNOWN;
}

void Machine::atExit(std::function<void()> routine) { exitRoutines_.push_back(std::move(routine)); }

void Machine::exitProgram(int code) {
  while (!exitRoutines_.empty()) {
    auto routine = std::move(exitRoutines_.back());
    exitRoutines_.pop_back();
    routine();
  }
  Registers r;
  r.ax = static_cast<uint16_t>(0x4C00 | (code & 0xFF));
  callInterrupt(0x21, r);
  // A hook that swallowed the call must not keep the program alive.
  terminateNow(code);
}

void Machine::terminateNow(int code) {
  lastExitCode_ = code;
  redrawConsole(true);
  host_.terminate(code);
  std::abort();  // a host's terminate never returns
}


void Machine::installDefaults() {
  // BIOS data area: COM base addresses, equipment word (colour 80x25 adapter,
  // four serial ports), video mode 3 with 80 columns and 25 rows, CRT port.
  for (int com = 1; com <= 4; ++com) bda::setComBase(*this, com, comBaseAddress(com));
  pokeWord(bda::SEGMENT, bda::EQUIPMENT, bda::EQUIPMENT_COLOUR_80 | (4 << bda::EQUIPMENT_SERIAL_SHIFT));
  pokeByte(bda::SEGMENT, bda::VIDEO_MODE, 3);
  pokeWord(bda::SEGMENT, bda::COLUMNS, 80);
  pokeWord(bda::SEGMENT, bda::PAGE_SIZE, 4096);
  pokeWord(bda::SEGMENT, bda::CURSOR_SHAPE, 0x0607);
  pokeWord(bda::SEGMENT, bda::CRT_PORT, COLOUR_CRT_PORT);
  pokeByte(bda::SEGMENT, bda::LAST_ROW, 24);
  // Blank text screens, grey on black.
  for (uint32_t base : {uint32_t{MONO_SEGMENT} << 4, uint32_t{COLOUR_SEGMENT} << 4}) {
    for (uint32_t i = 0; i < 0x8000; i += 2) {
      memory_[base + i] = ' ';
      memory_[base + i + 1] = 0x07;
    }
  }
  videoChanged_ = true;
  pic_.setMasks(BIOS_MASTER_MASK, BIOS_SLAVE_MASK);

  picDevice_ = std::make_unique<PicPorts>(*this);
  mapPorts(0x20, 2, *picDevice_);
  mapPorts(0xA0, 2, *picDevice_);
  crtStatus_ = std::make_unique<CrtStatus>();
  mapPorts(COLOUR_CRT_PORT + CRT_STATUS_FROM_BASE, 1, *crtStatus_);

  FarPtr iret = registerHandler([](Registers&) {});
  for (auto& v : vectors_) v = iret;
  installBiosServices(*this);
  installVideoServices(*this);
  installDosServices(*this);
  defaultVectors_ = vectors_;
}

Machine& machine() { return *currentMachine; }

void installMachine(std::unique_ptr<Machine> m) { currentMachine = std::move(m); }

bool machineInstalled() { return currentMachine != nullptr; }

}  // namespace pc
