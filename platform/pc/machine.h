// The emulated PC the door runs on: real-mode memory, the I/O port bus, the
// interrupt vector table with its registered handlers, the 8259 interrupt
// controller, the timer tick and the keyboard buffer. Everything here is
// single-threaded. What arrives from outside (keys, a line's bytes and modem
// lines, the console's attach) is taken only in idle(), which polls the idle
// clients and waits on the host; besides that the machine reads the host's
// clock whenever the BIOS, DOS or a UART needs the time, asks it whether a
// hang-up or termination signal came, and a UART hands each byte to its line
// as the driver writes it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/dos_find.h"
#include "platform/pc/host.h"
#include "platform/pc/idle_client.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pic.h"
#include "platform/pc/port_device.h"
#include "platform/pc/registers.h"
#include "platform/pc/text_screen.h"

namespace pc {

class Speaker;  // platform/pc/speaker.h

class Machine {
 public:
  static constexpr uint32_t MEMORY_SIZE = 0x100000;
  static constexpr int PIT_HZ_NUMERATOR = 1193182;  // timer input clock
  static constexpr int TICK_DIVISOR = 65536;        // about 18.2 ticks a second

  explicit Machine(Host& host);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Memory, by segment and offset; the address wraps at 1 MiB.
  uint8_t peekByte(uint16_t seg, uint16_t off) const;
  void pokeByte(uint16_t seg, uint16_t off, uint8_t v);
  uint16_t peekWord(uint16_t seg, uint16_t off) const;
  void pokeWord(uint16_t seg, uint16_t off, uint16_t v);
  // Copies count bytes within one segment as pokeByte of each would, with
  // overlapping ranges handled as memmove does; one block move where neither
  // range wraps (a BIOS scroll moves whole rows this way).
  void copyBytes(uint16_t seg, uint16_t from, uint16_t to, uint16_t count);
  // Stores count bytes from data as pokeByte of each would.
  void pokeBytes(uint16_t seg, uint16_t off, const uint8_t* data, uint16_t count);
  // Stores count copies of a word from off on, as pokeWord of each would (a
  // BIOS scroll blanks its new rows this way).
  void fillWords(uint16_t seg, uint16_t off, uint16_t count, uint16_t v);
  // Set whenever video memory (B000h-BFFFh) is written; cleared by the redraw.
  bool videoChanged() const { return videoChanged_; }
  void clearVideoChanged() { videoChanged_ = false; }

  // I/O ports. An unmapped port reads FFh and ignores writes.
  uint8_t inPort(uint16_t port);
  void outPort(uint16_t port, uint8_t v);
  void mapPorts(uint16_t first, uint16_t count, PortDevice& device);
  void unmapPorts(uint16_t first, uint16_t count);
  // The device that answers on a port; nullptr when none does.
  PortDevice* portDevice(uint16_t port) const { return ports_[port]; }
  // Keeps a port device alive for the machine's life; it still has to map its
  // ports. (The host's UARTs are not adopted one by one: they belong to the
  // serial card.)
  PortDevice& adopt(std::unique_ptr<PortDevice> device);
  // Keeps an idle client alive for the machine's life and polls it from
  // idle(): the serial card, which owns the UARTs and their lines.
  IdleClient& adopt(std::unique_ptr<IdleClient> client);

  // Interrupt vectors and handlers.
  FarPtr registerHandler(Handler h);
  FarPtr vector(uint8_t n) const { return vectors_[n]; }
  void setVector(uint8_t n, FarPtr p) { vectors_[n] = p; }
  // Runs the handler a far pointer names; a pointer with no handler is a no-op
  // returning the registers untouched (like an IRET stub).
  void callFar(FarPtr p, Registers& r);
  void callInterrupt(uint8_t n, Registers& r);
  // The far pointer of the machine's own default handler for a vector.
  FarPtr defaultVector(uint8_t n) const { return defaultVectors_[n]; }

  // The CPU interrupt flag. A device interrupt raised while it is clear is
  // delivered when it is set again.
  void disableInterrupts() { interruptFlag_ = false; }
  void enableInterrupts() {
    interruptFlag_ = true;
    // Most of the time nothing waits: spare the delivery loop the call.
    if (unmaskedRequest()) deliverPendingIrqs();
    if (!stepEndClients_.empty()) endStep();
  }
  // Runs the client once interrupts are on again: at once when they are on
  // now, else when the step that holds them off ends. A client that goes
  // away first takes itself off with cancelStepEnd.
  void atStepEnd(StepEndClient& client);
  void cancelStepEnd(StepEndClient& client);
  bool interruptsEnabled() const { return interruptFlag_; }

  // Device interrupt lines into the 8259 pair (edge-triggered): IRQ 0-7 on
  // the master (vectors 08h-0Fh), IRQ 8-15 on the slave (70h-77h), which is
  // cascaded on the master's line 2. A rising edge requests; the line must
  // stay up until the request is taken, or the request is withdrawn.
  void setIrqLine(int irq, bool level);
  // The controllers' registers as one 16-bit value each, master in the low
  // byte: in-service, interrupt mask, and latched requests.
  uint16_t picInService() const { return pic_.inService(); }
  uint16_t picMask() const { return pic_.mask(); }
  uint16_t picRequest() const { return pic_.request(); }

  // The one place the outside world comes in: brings the timer ticks up to
  // date, polls the host, redraws the console and may block until something
  // happens or maxWait passes. Ticks are machine time, not wake-ups: a wait
  // sleeps through them unless a tick was asked for, and the ticks that fell
  // due meanwhile run in one pass when it wakes.
  void idle(std::chrono::microseconds maxWait);
  // The next wait wakes for the next timer tick: a tick handler with timed
  // work (a retry, pacing, a held transmitter) asks again from each tick.
  void requestTick() { tickRequested_ = true; }
  void addIdleClient(IdleClient& client);
  void removeIdleClient(IdleClient& client);
  // Flushes every idle client (before a child program runs).
  void flushIdleClients();
  uint64_t idleCount() const { return idleCount_; }
  // What the host's last wait found of a descriptor it watched for input, so
  // a line reads only what is there: unknown when the wait did not watch it
  // or the host does not say.
  enum class Readiness { UNKNOWN, READY, QUIET };
  Readiness inputReadiness(int fd) const;
  // How many times the machine has waited on the host.
  uint64_t waitCount() const { return waitCount_; }
  // How many passes of its wait have polled the idle clients (or passed a
  // quiet one by): what a client would have done at each poll it was spared
  // it can do by this count.
  uint64_t pollRound() const { return pollRound_; }
  // Has every quiet idle client polled at the next pass: a client that got
  // work outside its poll from something that cannot reach the client
  // itself (a line behind a UART) says so this way.
  void wakeIdleClients();

  // The PC speaker: the tone queue and the audio sink behind it, made at
  // first use (defined in speaker.cpp).
  Speaker& speaker();

  Keyboard& keyboard() { return keyboard_; }
  Host& host() { return host_; }
  const Clock& clock() const { return host_.clock(); }
  // A hang-up or termination signal arrived; the door takes it as a carrier
  // loss at its next check.
  bool hangupRequested() const { return host_.hangupRequested(); }
  // A second one arrived: nothing may wait any more.
  bool hurryRequested() const { return host_.hurryRequested(); }
  // The console's terminal hung up; on a local call that terminal is the
  // caller's. False before the console has started.
  bool consoleHungUp() const {
    Console* c = consoleStarted_ ? host_.console() : nullptr;
    return c && c->hungUp();
  }

  // Program end: the routines registered with atExit run (last registered
  // first), then INT 21h AH=4Ch, whose default handler restores the host and
  // ends the process.
  void atExit(std::function<void()> routine);
  [[noreturn]] void exitProgram(int code);
  // The default INT 21h 4Ch and INT 20h end here: final redraw, host restore.
  [[noreturn]] void terminateNow(int code);
  int lastExitCode() const { return lastExitCode_; }

  // DOS and BIOS state that the default handlers keep.
  struct DosState {
    uint16_t retryCount = 3, retryDelay = 1;  // IOCTL 440Bh, recorded only
    int ioctlCalls = 0;
    int terminateCount = 0;   // program ends that reached the default handler (a child's end is not one)
    std::string commandTail;  // the program's command line after its name
    std::vector<std::string> environment;  // the program's environment: NAME=VALUE
    FarPtr dta{0x0060, 0x0080};  // disk transfer area for find-first/next
    int childDepth = 0;          // programs started with 4B00h still running
    uint8_t childExitCode = 0;   // the last child's code, for AH=4Dh
    int commandProcessorRuns = 0;
    // Matches left over from the last INT 21h find-first, for find-next.
    std::deque<DosFindResult> findPending;
  };
  DosState& dos() { return dos_; }

  // Page 0 of video memory and the BIOS cursor as the consoles draw them.
  TextScreen textScreen() const;
  // Redraws the console now if video memory changed (used before blocking).
  void redrawConsole(bool force = false);
  // The same, at a moment the caller has just read from the clock.
  void redrawConsoleAt(int64_t now);
  // Starts the console before its first redraw, so that one that cannot be
  // served is known before anything reaches the caller.
  Result startConsole();

 private:
  // About 60 redraws a second.
  static constexpr int64_t REDRAW_INTERVAL_MICROS = 16'667;
  // One tick in timer-input cycles times 10^6: ticks are counted exactly in
  // these units, so none is lost to rounding.
  static constexpr int64_t PER_TICK = int64_t{TICK_DIVISOR} * 1'000'000;

  void installDefaults();
  // afterWait: the host's wait has just been waited on, so a quiet client
  // is polled when it found one of the client's descriptors ready.
  // Once a pass of idle(), where it is written out in place.
  [[gnu::always_inline]] inline bool pollHost(bool afterWait);
  bool descriptorsReady(const IdleClient& client) const;
  void deliverPendingIrqs();
  bool unmaskedRequest() const { return pic_.unmaskedRequest(); }
  class PicPorts;
  // Puts the 8259 pair's registers on the port bus.
  void mapPicPorts();
  // Counts the ticks that fell due up to now; returns that moment. Most
  // passes come well within a tick: nothing is counted then, and the cycles
  // since the last count go with the next tick's.
  int64_t pumpTimer() {
    const int64_t now = host_.clock().monotonicMicros();
    if (now < nextTickMicros_) return now;
    countTicks(now);
    return now;
  }
  void countTicks(int64_t now);
  // Draws the screen on the console, if there is one, as of now.
  void drawConsole(int64_t now);

  Host& host_;
  // The address space and the port table are zeroed by the kernel, not by a
  // fill: pages the door never touches stay the kernel's zero page instead
  // of becoming private memory.
  struct Unmap {
    size_t bytes;
    void operator()(void* p) const;
  };
  std::unique_ptr<uint8_t[], Unmap> memory_;
  bool videoChanged_ = true;
  static constexpr uint32_t PORT_COUNT = 65536;
  std::unique_ptr<PortDevice*[], Unmap> ports_;
  std::vector<std::unique_ptr<PortDevice>> ownedDevices_;
  std::vector<std::unique_ptr<IdleClient>> ownedClients_;
  std::array<FarPtr, 256> vectors_{};
  std::array<FarPtr, 256> defaultVectors_{};
  // Index = the far pointer's offset / 4 within the handler segment. Each
  // handler lives on its own, so it stays in place while a running one
  // registers more and the table grows.
  std::vector<std::unique_ptr<Handler>> handlers_;
  bool interruptFlag_ = true;
  std::vector<StepEndClient*> stepEndClients_;
  void endStep();
  Pic pic_;
  int64_t lastTickMicros_ = 0;
  int64_t tickRemainder_ = 0;
  // When the count since lastTickMicros_ reaches a whole tick; until the
  // first count, at once.
  int64_t nextTickMicros_ = INT64_MIN;
  bool tickRequested_ = false;
  int64_t lastRedrawMicros_ = INT64_MIN / 2;
  std::vector<IdleClient*> idleClients_;
  bool consoleStarted_ = false;
  uint64_t idleCount_ = 0;
  uint64_t waitCount_ = 0;
  uint64_t pollRound_ = 0;
  // Which descriptors of the last wait's list each client gave.
  struct WaitShare {
    const IdleClient* client;
    uint32_t first, end;
  };
  std::vector<WaitShare> waitShares_;
  std::vector<pollfd> lastWait_;  // empty when the host does not report readiness
  std::vector<pollfd> nextWait_;  // the list being made for the next wait
  Keyboard keyboard_;
  std::vector<std::function<void()>> exitRoutines_;
  int lastExitCode_ = 0;
  DosState dos_;
  std::unique_ptr<PortDevice> picDevice_;
  std::unique_ptr<PortDevice> crtStatus_;
  // Last, so it goes first: it leaves the idle clients on its way out. A
  // shared_ptr because Speaker is incomplete here.
  std::shared_ptr<Speaker> speaker_;
};

// Holds the CPU's interrupts off for a scope and puts the flag back as it was
// when the scope ends: an indivisible step of a driver. A step entered with
// interrupts already off leaves them off, so the caller's own step stays whole.
class InterruptsOff {
 public:
  explicit InterruptsOff(Machine& machine) : machine_(machine), wereEnabled_(machine.interruptsEnabled()) {
    machine_.disableInterrupts();
  }
  ~InterruptsOff() {
    if (wereEnabled_) machine_.enableInterrupts();
  }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  Machine& machine_;
  bool wereEnabled_;
};

// The machine the program runs on. Tests install a machine on a test host.
Machine& machine();
void installMachine(std::unique_ptr<Machine> m);
bool machineInstalled();

// Thrown by a test host's terminate() so a test can watch the program end.
struct ProgramExit {
  int code;
};

}  // namespace pc
