/*
 * Starts each test from a fresh machine and checks four basics: what an unmapped port reads, that
 * idling moves the fake clock and the BIOS tick count together, that a scripted key cuts an idle
 * short, and that exit routines run before exitProgram throws.
 */
#include <gtest/gtest.h>

#include "platform/pc/bios_data.h"
#include "tests/support/test_machine.h"

namespace {

TEST(MachineMemory, UnmappedPortReadsFF) {
  test::freshMachine();
  EXPECT_EQ(pc::machine().inPort(0x3FD), 0xFF);
}

TEST(MachineTimer, IdleAdvancesTheFakeClockAndCountsTicks) {
  auto& host = test::freshMachine();
  auto& m = pc::machine();
  int64_t start = host.fakeClock().monotonicMicros();
  uint32_t ticksBefore = pc::bda::tickCount(m);
  for (int i = 0; i < 200; ++i) m.idle(std::chrono::milliseconds(100));
  // The loop asks for 20 s of idling, which at 18.2065 ticks a second is about 364 ticks, give or
  // take one.
  int64_t elapsed = host.fakeClock().monotonicMicros() - start;
  uint32_t ticks = pc::bda::tickCount(m) - ticksBefore;
  // About 18.2 ticks a second.
  EXPECT_NEAR(ticks, elapsed / 1e6 * 18.2065, 1.0);
}

TEST(MachineKeyboard, ScriptedKeyEndsIdleEarly) {
  auto& host = test::freshMachine();
  host.typeKeysAt(30'000, {"x"});
  int64_t start = host.fakeClock().monotonicMicros();
  pc::machine().idle(std::chrono::seconds(5));
  EXPECT_LT(host.fakeClock().monotonicMicros() - start, 60'000);
  EXPECT_EQ(pc::machine().keyboard().readNoWait(), "x");
}

TEST(MachineExit, ExitRoutinesRunBeforeTerminate) {
  test::freshMachine();
  std::vector<int> order;
  pc::machine().atExit([&] { order.push_back(1); });
  pc::machine().atExit([&] { order.push_back(2); });
  try {
    pc::machine().exitProgram(3);
    FAIL();
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.code, 3);
  }
  // The routine registered last runs first.
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

}  // namespace
