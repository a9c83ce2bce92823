// The timer tick as the door and its driver see it (INT 08h -> tick count ->
// INT 1Ch), and idle(): what ends a wait, how long it may block, how often
// the console is redrawn.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/pc/bios_data.h"
#include "tests/support/test_machine.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

uint32_t tickCount() { return pc::bda::tickCount(pc::machine()); }

void setTickCount(uint32_t ticks) { pc::bda::setTickCount(pc::machine(), ticks); }

int64_t now() { return pc::machine().clock().monotonicMicros(); }

// Runs idle() until the fake clock has moved on by the given time.
void idleFor(int64_t micros) {
  const int64_t end = now() + micros;
  while (now() < end) pc::machine().idle(std::chrono::microseconds(end - now()));
}

TEST(Timer, TickCountStartsAtTheTimeOfDay) {
  struct Case {
    int hour, minute, second;
    uint32_t ticks;
  };
  // 18.2065 ticks a second since midnight.
  for (Case c : {Case{0, 0, 0, 0}, Case{1, 0, 0, 65543}, Case{12, 0, 0, 786520}, Case{23, 59, 59, 1573024}}) {
    SCOPED_TRACE(c.hour);
    auto& host = test::freshMachine();
    host.fakeClock().setLocalTime(2026, 12, 22, c.hour, c.minute, c.second);
    pc::installMachine(std::make_unique<pc::Machine>(host));
    EXPECT_NEAR(tickCount(), c.ticks, 1);
  }
}

TEST(Timer, UserTickHookRunsOncePerTickAtTheBiosRate) {
  test::freshMachine();
  auto& m = pc::machine();
  int hookCalls = 0;
  pc::FarPtr previous = m.vector(0x1C);
  m.setVector(0x1C, m.registerHandler([&](pc::Registers& r) {
    ++hookCalls;
    m.callFar(previous, r);
  }));
  const uint32_t before = tickCount();
  idleFor(60'000'000);
  EXPECT_NEAR(hookCalls, 1092, 1) << "60 s at 1193182 / 65536 Hz";
  EXPECT_EQ(tickCount() - before, static_cast<uint32_t>(hookCalls));
}

TEST(Timer, TicksAreExactOverALongRun) {
  test::freshMachine();
  const uint32_t before = tickCount();
  // One hour in uneven slices: rounding must not lose or gain ticks.
  for (int i = 0; i < 3600 * 7; ++i) {
    idleFor(i % 2 ? 130'000 : 155'714);
  }
  const double seconds = (3600 * 7 / 2) * (0.130 + 0.155714);
  EXPECT_NEAR(tickCount() - before, seconds * 1193182.0 / 65536.0, 1.0);
}

// Most passes of a busy door come well within a tick of the last count:
// the cycles they leave uncounted must all go into the next one.
TEST(Timer, TicksAreExactWhenPassesComeWithinATick) {
  test::freshMachine();
  const int64_t start = now();
  const uint32_t before = tickCount();
  for (int i = 0; i < 30'000; ++i) idleFor(i % 3 ? 997 : 1);
  const int64_t cycles = (now() - start) * 1193182;
  EXPECT_EQ(tickCount() - before, static_cast<uint32_t>(cycles / (int64_t{65536} * 1'000'000)));
}

// A process stopped for months catches up at most an hour of ticks, and
// keeps the phase of the ticks after it exactly, on either side of the gap
// the narrow (64-bit) count can take.
TEST(Timer, TicksAfterALongStopKeepTheirExactPhase) {
  constexpr int64_t PER_TICK = int64_t{65536} * 1'000'000;
  for (int64_t stop : {int64_t{7'000'000'000'000}, int64_t{8'000'000'000'000}}) {  // 81 and 93 days
    SCOPED_TRACE(stop);
    auto& host = test::freshMachine();
    setTickCount(0);
    host.fakeClock().advance(stop);
    pc::machine().idle(std::chrono::microseconds(0));
    EXPECT_EQ(tickCount(), 65'536u) << "an hour's ticks at most";
    constexpr int64_t AFTER = 10'123'457;
    idleFor(AFTER);
    const auto ticksBy = [](int64_t micros) {
      return static_cast<int64_t>(static_cast<__int128>(micros) * 1193182 / PER_TICK);
    };
    EXPECT_EQ(tickCount() - 65'536u, static_cast<uint32_t>(ticksBy(stop + AFTER) - ticksBy(stop)));
  }
}

TEST(Timer, MidnightStartsTheCountAgainAndSetsTheDayFlag) {
  test::freshMachine();
  setTickCount(0x1800AF);
  auto& m = pc::machine();
  m.setIrqLine(0, true);
  m.setIrqLine(0, false);
  EXPECT_EQ(tickCount(), 0u);
  EXPECT_EQ(m.peekByte(0x40, 0x70), 1);

  pc::Registers r;  // INT 1Ah AH=00h reads the count and clears the flag
  m.callInterrupt(0x1A, r);
  EXPECT_EQ(r.cx, 0);
  EXPECT_EQ(r.dx, 0);
  EXPECT_EQ(r.al(), 1);
  EXPECT_EQ(m.peekByte(0x40, 0x70), 0);
}

TEST(Timer, TimerInterruptAcknowledgesTheController) {
  test::freshMachine();
  auto& m = pc::machine();
  bool inServiceDuringHook = false;
  m.setVector(0x1C, m.registerHandler([&](pc::Registers&) { inServiceDuringHook = m.picInService() & 1; }));
  idleFor(100'000);
  EXPECT_TRUE(inServiceDuringHook);
  EXPECT_EQ(m.picInService(), 0);
}

TEST(Idle, WhatEndsAWait) {
  struct Case {
    const char* what;
    bool timerOn;
    std::function<void(test::TestHost&)> arrange;
    int64_t maxWaitMicros;
    int64_t shortest, longest;  // how long the wait may last
  };
  const Case cases[] = {
      {"a tick not asked for", true, [](test::TestHost&) {}, 5'000'000, 5'000'000, 5'000'000},
      {"the next tick, asked for", true, [](test::TestHost&) { pc::machine().requestTick(); }, 5'000'000, 54'900,
       54'950},
      {"zero wait", true, [](test::TestHost&) {}, 0, 0, 0},
      {"maxWait before the tick", true, [](test::TestHost&) {}, 3'000, 3'000, 3'000},
      {"maxWait, timer masked", false, [](test::TestHost&) {}, 2'000'000, 2'000'000, 2'000'000},
      {"a key", false, [](test::TestHost& h) { h.typeKeysAt(20'000, {"x"}); }, 5'000'000, 20'000, 20'000},
      {"a hang-up", false, [](test::TestHost& h) { h.actAt(300'000, [&h] { h.hangup = true; }); }, 5'000'000,
       300'000, 300'000},
      {"a request to hurry after a hang-up", false,
       [](test::TestHost& h) {
         h.hangup = true;
         h.actAt(300'000, [&h] { h.hurry = true; });
       },
       5'000'000, 300'000, 300'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& host = test::freshMachine();
    auto& m = pc::machine();
    m.idle(std::chrono::microseconds(0));
    // Start right after a tick, so that the next is a whole period away.
    const uint32_t ticks = tickCount();
    while (tickCount() == ticks) {
      m.requestTick();
      m.idle(milliseconds(100));
    }
    if (!c.timerOn) m.outPort(0x21, 0xF9);
    c.arrange(host);
    const int64_t start = now();
    m.idle(std::chrono::microseconds(c.maxWaitMicros));
    EXPECT_GE(now() - start, c.shortest);
    EXPECT_LE(now() - start, c.longest);
  }
}

TEST(Idle, IdleClientDeadlineWakesTheWait) {
  struct Client : pc::IdleClient {
    int64_t deadline;
    int polls = 0;
    bool poll() override {
      ++polls;
      return pc::machine().clock().monotonicMicros() >= deadline;
    }
    int64_t deadlineMicros() const override { return deadline; }
  };
  test::freshMachine();
  auto& m = pc::machine();
  m.outPort(0x21, 0xFF);  // no ticks, so only the client can end it
  Client client;
  client.deadline = now() + 7'000;
  m.addIdleClient(client);
  const int64_t start = now();
  m.idle(seconds(5));
  EXPECT_EQ(now() - start, 7'000);
  m.removeIdleClient(client);
}

TEST(Idle, ConsoleRedrawsAtMostSixtyTimesASecond) {
  // A client that wants polling every millisecond and writes to the screen
  // each time: a redraw is always wanted, far more often than is useful.
  struct Scribbler : pc::IdleClient {
    uint8_t c = 'A';
    bool poll() override {
      pc::machine().pokeByte(pc::COLOUR_SEGMENT, 0, c++);
      return false;
    }
    int64_t deadlineMicros() const override { return pc::machine().clock().monotonicMicros() + 1'000; }
  };
  auto& host = test::freshMachine();
  test::RecordingConsole console;
  host.setConsole(&console);
  auto& m = pc::machine();
  Scribbler scribbler;
  m.addIdleClient(scribbler);
  m.idle(std::chrono::microseconds(0));
  const int before = console.renders;
  idleFor(1'000'000);
  EXPECT_GE(console.renders - before, 55);
  EXPECT_LE(console.renders - before, 61);
  m.removeIdleClient(scribbler);
}

TEST(Idle, UnchangedScreenIsNotRedrawn) {
  auto& host = test::freshMachine();
  test::RecordingConsole console;
  host.setConsole(&console);
  pc::machine().idle(std::chrono::microseconds(0));
  const int before = console.renders;
  idleFor(1'000'000);
  EXPECT_EQ(console.renders, before);
  pc::machine().pokeByte(pc::COLOUR_SEGMENT, 160, 'Z');
  pc::machine().idle(milliseconds(100));
  EXPECT_EQ(console.renders, before + 1);
}

}  // namespace

namespace {

// A client that, when polled, takes another out of the machine (a line
// closing its partner) and destroys it.
TEST(Idle, ClientRemovedDuringPollingIsNotPolledAgain) {
  struct Counting : pc::IdleClient {
    int polls = 0;
    bool poll() override {
      ++polls;
      return false;
    }
  };
  struct Remover : pc::IdleClient {
    std::unique_ptr<Counting>* victim = nullptr;
    bool poll() override {
      if (*victim) {
        pc::machine().removeIdleClient(**victim);
        victim->reset();
      }
      pc::machine().removeIdleClient(*this);
      return false;
    }
  };
  test::freshMachine();
  auto& m = pc::machine();
  auto victim = std::make_unique<Counting>();
  Counting after;
  Remover remover;
  remover.victim = &victim;
  m.addIdleClient(remover);
  m.addIdleClient(*victim);
  m.addIdleClient(after);
  m.idle(std::chrono::microseconds(0));  // with sanitizers on, a poll of the victim is a use after free
  EXPECT_EQ(victim, nullptr);
  EXPECT_EQ(after.polls, 1) << "the clients after the removed ones are still polled";
  m.removeIdleClient(after);
}

}  // namespace
