// The 8259 pair as a device driver sees it: vectors, masks, end of interrupt,
// priority and nesting, and delivery on the CPU's interrupt flag.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_machine.h"

namespace {

uint8_t vectorOf(int irq) { return static_cast<uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8); }

// Hooks the vectors of every line. A handler records its line and, unless
// told to hold it, acknowledges it as a driver would: the slave then the
// master for lines 8-15.
class PicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::freshMachine();
    for (int irq = 0; irq < 16; ++irq) {
      m().setVector(vectorOf(irq), m().registerHandler([this, irq](pc::Registers&) {
        delivered.push_back(irq);
        flagInHandler.push_back(m().interruptsEnabled());
        if (onDeliver) onDeliver(irq);
        if (holdInService) return;
        if (irq >= 8) m().outPort(0xA0, 0x20);
        m().outPort(0x20, 0x20);
      }));
    }
    unmaskAll();
  }

  static pc::Machine& m() { return pc::machine(); }
  static void unmaskAll() {
    m().outPort(0x21, 0x00);
    m().outPort(0xA1, 0x00);
  }
  // A device asserting its line: a fresh rising edge, then the line stays up
  // as a device's does until it is served.
  static void raise(int irq) {
    m().setIrqLine(irq, false);
    m().setIrqLine(irq, true);
  }

  std::vector<int> delivered;
  std::vector<bool> flagInHandler;
  std::function<void(int)> onDeliver;
  bool holdInService = false;
};

TEST_F(PicTest, EachLineRunsItsVectorWithTheFlagClear) {
  for (int irq = 0; irq < 16; ++irq) {
    if (irq == 2) continue;  // the cascade
    SCOPED_TRACE(irq);
    delivered.clear();
    flagInHandler.clear();
    raise(irq);
    EXPECT_EQ(delivered, std::vector<int>{irq});
    EXPECT_EQ(flagInHandler, std::vector<bool>{false});
    EXPECT_TRUE(m().interruptsEnabled()) << "the flag comes back after the handler";
    EXPECT_EQ(m().picInService(), 0) << "acknowledged";
  }
}

TEST_F(PicTest, MaskHoldsTheRequestUntilUnmasked) {
  struct Case {
    int irq;
    uint16_t maskPort;
    uint8_t maskBit;
  };
  for (Case c : {Case{4, 0x21, 0x10}, Case{3, 0x21, 0x08}, Case{11, 0xA1, 0x08}}) {
    SCOPED_TRACE(c.irq);
    delivered.clear();
    m().outPort(c.maskPort, c.maskBit);
    raise(c.irq);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(m().inPort(c.maskPort), c.maskBit) << "the mask reads back";
    m().outPort(c.maskPort, 0x00);
    EXPECT_EQ(delivered, std::vector<int>{c.irq}) << "delivered inside the unmasking write";
  }
}

TEST_F(PicTest, SlaveLinesNeedTheCascadeUnmasked) {
  m().outPort(0x21, 0x04);
  raise(10);
  EXPECT_TRUE(delivered.empty());
  m().outPort(0x21, 0x00);
  EXPECT_EQ(delivered, std::vector<int>{10});
}

TEST_F(PicTest, FlagClearDefersDeliveryToTheEnable) {
  m().disableInterrupts();
  raise(4);
  raise(3);
  EXPECT_TRUE(delivered.empty());
  m().enableInterrupts();
  // Both lines are still up; the higher priority goes first.
  EXPECT_EQ(delivered, (std::vector<int>{3, 4}));
}

// A driver's indivisible step: a request raised inside it waits for the end,
// and the step puts back the flag it found, so one inside another (or in a
// caller's own step with interrupts off) turns nothing on early.
TEST_F(PicTest, InterruptsOffHoldsRequestsToTheEndOfTheStep) {
  struct Case {
    const char* name;
    bool enabledBefore;
    bool nested;
    std::vector<int> afterStep;
  };
  const Case cases[] = {
      {"interrupts on", true, false, {4}},
      {"interrupts on, a step inside a step", true, true, {4}},
      {"interrupts already off", false, false, {}},
      {"interrupts already off, a step inside a step", false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    delivered.clear();
    if (!c.enabledBefore) m().disableInterrupts();
    {
      pc::InterruptsOff step(m());
      if (c.nested) {
        pc::InterruptsOff inner(m());
        raise(4);
      }
      EXPECT_FALSE(m().interruptsEnabled());
      if (!c.nested) raise(4);
      EXPECT_TRUE(delivered.empty());
    }
    EXPECT_EQ(m().interruptsEnabled(), c.enabledBefore);
    EXPECT_EQ(delivered, c.afterStep);
    m().enableInterrupts();
    EXPECT_EQ(delivered, std::vector<int>{4}) << "delivered once, when interrupts come on";
  }
}

TEST_F(PicTest, LineHeldHighIsOneInterrupt) {
  m().setIrqLine(4, true);
  m().setIrqLine(4, true);
  EXPECT_EQ(delivered, std::vector<int>{4});
  m().setIrqLine(4, false);
  m().setIrqLine(4, true);
  EXPECT_EQ(delivered, (std::vector<int>{4, 4})) << "a new rising edge is a new request";
}

// A request that has to wait (interrupts off, the line masked, or a line of
// the same level in service) is withdrawn when its line falls before it is
// taken; while the line stays up it is delivered once the wait ends.
TEST_F(PicTest, LineThatFallsWhileWaitingWithdrawsItsRequest) {
  struct Case {
    const char* name;
    std::function<void()> hold, release;
  };
  const Case cases[] = {
      {"interrupts off", [] { m().disableInterrupts(); }, [] { m().enableInterrupts(); }},
      {"masked", [] { m().outPort(0x21, 0x10); }, [] { m().outPort(0x21, 0x00); }},
      {"IRQ 3 in service",
       [this] {
         holdInService = true;
         raise(3);
       },
       [] { m().outPort(0x20, 0x20); }},
  };
  for (const Case& c : cases) {
    for (bool fallsFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fallsFirst ? ", line falls" : ", line stays up"));
      SetUp();
      holdInService = false;
      delivered.clear();
      c.hold();
      std::vector<int> before = delivered;
      raise(4);
      if (fallsFirst) m().setIrqLine(4, false);
      EXPECT_EQ(delivered, before) << "nothing is taken while it waits";
      EXPECT_EQ(m().picRequest() & 0x10, fallsFirst ? 0 : 0x10);
      holdInService = false;
      c.release();
      std::vector<int> expected = before;
      if (!fallsFirst) expected.push_back(4);
      EXPECT_EQ(delivered, expected);
    }
  }
}

// With one line left in service (no end of interrupt yet), a second request
// gets through only from a higher level. The slave sits at the level of the
// master's line 2, and while it is in service there even a higher slave line
// waits: the master holds its whole line 2.
TEST_F(PicTest, InServiceLineHoldsOffItsLevelAndBelow) {
  struct Case {
    int inService, raised;
    bool nests;
  };
  const Case cases[] = {
      {4, 3, true},  {3, 4, false},  {4, 4, false}, {4, 0, true},   {0, 1, false},
      {4, 12, true}, {10, 3, false}, {10, 9, false}, {10, 1, true}, {8, 15, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inService) + " then " + std::to_string(c.raised));
    delivered.clear();
    SetUp();
    holdInService = true;
    raise(c.inService);
    ASSERT_EQ(delivered, std::vector<int>{c.inService});
    raise(c.raised);
    EXPECT_EQ(delivered.size() == 2, c.nests);
  }
}

TEST_F(PicTest, EndOfInterruptReleasesTheWaitingRequestAtOnce) {
  holdInService = true;
  raise(3);
  raise(5);
  EXPECT_EQ(delivered, std::vector<int>{3});
  holdInService = false;
  m().outPort(0x20, 0x20);
  EXPECT_EQ(delivered, (std::vector<int>{3, 5}));
  EXPECT_EQ(m().picInService(), 0);
}

// A nested interrupt: IRQ 4's handler enables interrupts and IRQ 3 comes in.
// The non-specific end of interrupt always clears the highest level in
// service, so the inner handler's acknowledge leaves IRQ 4 in service.
TEST_F(PicTest, NonSpecificEoiClearsTheHighestLevelInService) {
  holdInService = true;
  onDeliver = [this](int irq) {
    if (irq != 4) return;
    m().enableInterrupts();
    raise(3);
    m().outPort(0x20, 0x20);  // the inner handler's acknowledge
  };
  raise(4);
  EXPECT_EQ(delivered, (std::vector<int>{4, 3}));
  EXPECT_EQ(m().picInService(), 0x0010) << "IRQ 4 is still in service";
  m().outPort(0x20, 0x20);
  EXPECT_EQ(m().picInService(), 0);
}

// A slave interrupt nested in IRQ 4: slave then master acknowledge must clear
// the slave line and the cascade, not IRQ 4.
TEST_F(PicTest, SlaveAcknowledgeInsideALowerMasterLine) {
  holdInService = true;
  onDeliver = [this](int irq) {
    if (irq != 4) return;
    m().enableInterrupts();
    raise(11);
    m().outPort(0xA0, 0x20);
    m().outPort(0x20, 0x20);
  };
  raise(4);
  EXPECT_EQ(delivered, (std::vector<int>{4, 11}));
  EXPECT_EQ(m().picInService(), 0x0010);
}

TEST_F(PicTest, SlaveLineStaysBlockedUntilTheMasterIsAcknowledged) {
  holdInService = true;
  raise(10);
  m().outPort(0xA0, 0x20);  // the slave only
  EXPECT_EQ(m().picInService(), 0x0004) << "the cascade is still in service on the master";
  raise(11);
  EXPECT_EQ(delivered, std::vector<int>{10});
  m().outPort(0x20, 0x20);
  EXPECT_EQ(delivered, (std::vector<int>{10, 11}));
}

TEST_F(PicTest, SpecificEoiClearsTheNamedLineOnly) {
  holdInService = true;
  onDeliver = [this](int irq) {
    if (irq == 4) {
      m().enableInterrupts();
      raise(3);
    }
  };
  raise(4);
  ASSERT_EQ(m().picInService(), 0x0018);
  m().outPort(0x20, 0x64);
  EXPECT_EQ(m().picInService(), 0x0008);
  m().outPort(0xA0, 0x20);  // nothing in service on the slave: no effect on the master
  EXPECT_EQ(m().picInService(), 0x0008);
}

TEST_F(PicTest, CommandPortReadsRequestsOrInServiceAsChosen) {
  holdInService = true;
  m().outPort(0x21, 0x20);  // IRQ 5 masked: its request stays
  raise(5);
  raise(3);
  EXPECT_EQ(m().inPort(0x20), 0x20) << "request register by default";
  m().outPort(0x20, 0x0B);
  EXPECT_EQ(m().inPort(0x20), 0x08) << "in-service register after OCW3 0Bh";
  m().outPort(0x20, 0x0A);
  EXPECT_EQ(m().inPort(0x20), 0x20);
  EXPECT_EQ(m().inPort(0xA1), 0x00);
}

TEST(PicDefaults, BiosLeavesTimerKeyboardAndCascadeUnmasked) {
  test::freshMachine();
  EXPECT_EQ(pc::machine().inPort(0x21), 0xF8);
  EXPECT_EQ(pc::machine().inPort(0xA1), 0xFF);
  EXPECT_EQ(pc::machine().picInService(), 0);
}

}  // namespace
