// The machine's DOS as the door calls it: vectors, date and time, version,
// the multitasker and SHARE checks, the sharing retry count, the command
// processor and terminate, seen through the vector table so hooks apply.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/test_machine.h"

namespace {

pc::Registers dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  pc::machine().callInterrupt(0x21, r);
  return r;
}

TEST(Dos, SetAndGetVector) {
  test::freshMachine();
  pc::Registers set;
  set.ax = 0x2560;
  set.ds = 0x1234;
  set.dx = 0x5678;
  pc::machine().callInterrupt(0x21, set);
  EXPECT_EQ(pc::machine().vector(0x60), (pc::FarPtr{0x1234, 0x5678}));
  pc::Registers get = dos(0x3560);
  EXPECT_EQ(get.es, 0x1234);
  EXPECT_EQ(get.bx, 0x5678);
}

TEST(Dos, DateAndTimeComeFromTheClock) {
  struct Case {
    int year, month, day, hour, minute, second;
    int weekday;
  };
  const Case cases[] = {
      {2026, 12, 22, 12, 0, 0, 2},  // a Tuesday
      {2000, 2, 29, 23, 59, 59, 2},
      {1999, 12, 31, 0, 0, 1, 5},
      {2027, 1, 3, 7, 5, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    auto& host = test::freshMachine();
    host.fakeClock().setLocalTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
    host.fakeClock().advance(370'000);  // 0.37 s into the second
    pc::Registers date = dos(0x2A00);
    EXPECT_EQ(date.cx, c.year);
    EXPECT_EQ(date.dh(), c.month);
    EXPECT_EQ(date.dl(), c.day);
    EXPECT_EQ(date.al(), c.weekday);
    pc::Registers time = dos(0x2C00);
    EXPECT_EQ(time.ch(), c.hour);
    EXPECT_EQ(time.cl(), c.minute);
    EXPECT_EQ(time.dh(), c.second);
    EXPECT_EQ(time.dl(), 37);
  }
}

// The clock runs on from the time set: the day after a month's, a leap day's
// and a year's last second is the calendar's next day.
TEST(Dos, TheDateRunsOnOverMidnight) {
  struct Case {
    int year, month, day;  // at 23:59:59
    int nextYear, nextMonth, nextDay, nextWeekday;
  };
  const Case cases[] = {
      {2024, 2, 28, 2024, 2, 29, 4},  {2024, 2, 29, 2024, 3, 1, 5}, {2023, 2, 28, 2023, 3, 1, 3},
      {2100, 2, 28, 2100, 3, 1, 1},   {2026, 12, 31, 2027, 1, 1, 5}, {2026, 4, 30, 2026, 5, 1, 5},
      {1970, 1, 1, 1970, 1, 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    auto& host = test::freshMachine();
    host.fakeClock().setLocalTime(c.year, c.month, c.day, 23, 59, 59);
    host.fakeClock().advance(1'370'000);
    pc::Registers date = dos(0x2A00);
    EXPECT_EQ(date.cx, c.nextYear);
    EXPECT_EQ(date.dh(), c.nextMonth);
    EXPECT_EQ(date.dl(), c.nextDay);
    EXPECT_EQ(date.al(), c.nextWeekday);
    pc::Registers time = dos(0x2C00);
    EXPECT_EQ(time.cx, 0) << "00:00";
    EXPECT_EQ(time.dx, 37) << "0.37 s past midnight";
  }
}

TEST(Dos, VersionIsSixTwentyTwo) {
  test::freshMachine();
  pc::Registers r = dos(0x3000);
  EXPECT_EQ(r.al(), 6);
  EXPECT_EQ(r.ah(), 22);
}

// The multitasker's presence check and its video-buffer query go through
// "set date" with an impossible date; the refusal means no multitasker.
TEST(Dos, SetDateIsRefusedSoNoMultitaskerAnswers) {
  test::freshMachine();
  for (uint16_t ax : {uint16_t{0x2B01}, uint16_t{0x2B04}, uint16_t{0x2B00}}) {
    SCOPED_TRACE(ax);
    pc::Registers r = dos(ax, 0x1111, 0x4445, 0x5351);
    EXPECT_EQ(r.al(), 0xFF);
    EXPECT_EQ(r.bx, 0x1111) << "no version handed back";
  }
}

TEST(Dos, ShareIsNotInstalled) {
  test::freshMachine();
  pc::Registers r;
  r.ax = 0x1000;
  pc::machine().callInterrupt(0x2F, r);
  EXPECT_EQ(r.al(), 0x00);
}

TEST(Dos, SharingRetryCountIsRecorded) {
  test::freshMachine();
  pc::Registers r = dos(0x440B, 0, 2, 5);
  EXPECT_FALSE(r.carry);
  auto& state = pc::machine().dos();
  EXPECT_EQ(state.retryCount, 5);
  EXPECT_EQ(state.retryDelay, 2);
  EXPECT_EQ(state.ioctlCalls, 1);
  pc::Registers other = dos(0x4400);  // other IOCTL functions are not there
  EXPECT_TRUE(other.carry);
  EXPECT_EQ(other.ax, 1);
}

TEST(Dos, IdleInterruptDoesNothing) {
  test::freshMachine();
  pc::Registers r;
  r.ax = 0x1234;
  pc::machine().callInterrupt(0x28, r);
  EXPECT_EQ(r.ax, 0x1234);
}

TEST(DosTerminate, EndsTheProgramWithItsCode) {
  struct Case {
    uint8_t interrupt;
    uint16_t ax;
    int code;
  };
  for (Case c : {Case{0x21, 0x4C07, 7}, Case{0x21, 0x4C00, 0}, Case{0x21, 0x0000, 0}, Case{0x20, 0x4C09, 0}}) {
    SCOPED_TRACE(c.ax);
    test::freshMachine();
    pc::Registers r;
    r.ax = c.ax;
    try {
      pc::machine().callInterrupt(c.interrupt, r);
      ADD_FAILURE() << "returned";
    } catch (const pc::ProgramExit& e) {
      EXPECT_EQ(e.code, c.code);
    }
    EXPECT_EQ(pc::machine().dos().terminateCount, 1);
  }
}

// Ending the program: exit routines first, then INT 21h 4Ch through the
// table, so that a hook sees it.
TEST(DosTerminate, ExitProgramGoesThroughAHookedVector) {
  test::freshMachine();
  auto& m = pc::machine();
  std::vector<std::string> seen;
  pc::FarPtr previous = m.vector(0x21);
  m.setVector(0x21, m.registerHandler([&](pc::Registers& r) {
    seen.push_back("int21 " + std::to_string(r.ax));
    m.callFar(previous, r);
  }));
  m.atExit([&] { seen.push_back("exit routine"); });
  EXPECT_THROW(m.exitProgram(3), pc::ProgramExit);
  EXPECT_EQ(seen, (std::vector<std::string>{"exit routine", "int21 " + std::to_string(0x4C03)}));
}

TEST(DosTerminate, ProgramEndsEvenWhenAHookSwallowsTheCall) {
  test::freshMachine();
  auto& m = pc::machine();
  m.setVector(0x21, m.registerHandler([](pc::Registers&) {}));
  try {
    m.exitProgram(4);
    ADD_FAILURE();
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.code, 4);
  }
}

// A hook that logs the DOS functions it sees, as a driver counting child
// programs does.
struct Int21Log {
  std::vector<uint16_t> calls;
  Int21Log() {
    auto& m = pc::machine();
    pc::FarPtr previous = m.vector(0x21);
    m.setVector(0x21, m.registerHandler([this, previous](pc::Registers& r) {
      calls.push_back(r.ax);
      pc::machine().callFar(previous, r);
    }));
  }
};

TEST(DosExecute, RunsTheCommandProcessorAndItsTerminateEndsOnlyTheChild) {
  auto& host = test::freshMachine();
  host.commandProcessor = [] { return 5; };
  Int21Log log;
  pc::Registers r = dos(0x4B00);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(host.commandProcessorRuns, 1);
  EXPECT_EQ(log.calls, (std::vector<uint16_t>{0x4B00, 0x4C05})) << "the child's terminate passes the hooks";
  EXPECT_EQ(pc::machine().dos().terminateCount, 0);
  EXPECT_EQ(dos(0x4D00).al(), 5) << "the child's exit code";
  // The program's own terminate afterwards ends the program.
  EXPECT_THROW(dos(0x4C00), pc::ProgramExit);
}

TEST(DosExecute, ChildThatTerminatesItselfIsNotEndedTwice) {
  auto& host = test::freshMachine();
  host.commandProcessor = [] {
    dos(0x4C02);  // the child's own terminate, while it runs
    return 2;
  };
  Int21Log log;
  dos(0x4B00);
  EXPECT_EQ(log.calls, (std::vector<uint16_t>{0x4B00, 0x4C02}));
  EXPECT_THROW(dos(0x4C00), pc::ProgramExit);
}

TEST(DosExecute, CommandProcessorThatCannotRunReportsAnError) {
  auto& host = test::freshMachine();
  host.commandProcessor = [] { return -1; };
  Int21Log log;
  pc::Registers r = dos(0x4B00);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, 2);
  EXPECT_EQ(log.calls, (std::vector<uint16_t>{0x4B00}));
  EXPECT_THROW(dos(0x4C00), pc::ProgramExit) << "the program is not left counted as a child";
}

TEST(DosExecute, OnlyLoadAndExecuteIsKnown) {
  auto& host = test::freshMachine();
  pc::Registers r = dos(0x4B03);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(host.commandProcessorRuns, 0);
}

}  // namespace
