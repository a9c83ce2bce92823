/*
 * Runs the emulated machine in fake time. Waiting does not sleep: it moves the clock on, at most
 * to the next scripted key or action, then delivers what is due and calls the test's hook. The
 * wall clock is derived from the same counter, so dates and timeouts advance together.
 * freshMachine must come first, since the screen readers and key delivery work on the installed
 * machine.
 */
#include "tests/support/test_machine.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "common/door_state.h"
#include "platform/pc/bios_data.h"
#include "serial/serial.h"

namespace test {

namespace {

TestHost* currentHost = nullptr;
std::unique_ptr<TestHost> ownedHost;

}  // namespace

// The wall clock runs on the standard library's calendar, so that the door's
// own day arithmetic is checked against another's.
void FakeClock::setLocalTime(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  wallOriginMicros_ = micros_;
  const sys_days date{std::chrono::year{year} / month / day};
  wallAtOrigin_ = date + hours{hour} + minutes{minute} + seconds{second};
}

pc::LocalTime FakeClock::localTime() const {
  using namespace std::chrono;
  // Set to 12:00:00 at 1,000,000 and advanced by 2,500,000 microseconds, the clock reads 12:00:02
  // and 50 hundredths.
  const sys_time<microseconds> now = wallAtOrigin_ + microseconds{micros_ - wallOriginMicros_};
  const sys_days date = floor<days>(now);
  const year_month_day ymd{date};
  const hh_mm_ss<microseconds> time{now - date};
  pc::LocalTime t;
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.weekday = static_cast<int>(weekday{date}.c_encoding());
  t.hour = static_cast<int>(time.hours().count());
  t.minute = static_cast<int>(time.minutes().count());
  t.second = static_cast<int>(time.seconds().count());
  t.hundredths = static_cast<int>(time.subseconds().count() / 10'000);
  return t;
}

void TestHost::wait(std::span<pollfd> fds, int64_t timeoutMicros) {
  // Real descriptors (a socket caller in a line test) report what they hold,
  // as the real host's poll does; the fake clock never blocks on them.
  if (!fds.empty()) {
    // On a failed poll revents could hold old values, so they are cleared.
    if (::poll(fds.data(), fds.size(), 0) <= 0)
      for (pollfd& p : fds) p.revents = 0;
  }
  // Never sleep past the next scripted key.
  int64_t step = timeoutMicros;
  // With a timeout of 50,000 and a key due in 20,000, the step is 20,000. An overdue entry gives
  // zero, never a step back.
  for (const auto& k : keys_) step = std::min(step, std::max<int64_t>(k.at - clock_.monotonicMicros(), 0));
  for (const auto& a : actions_) step = std::min(step, std::max<int64_t>(a.at - clock_.monotonicMicros(), 0));
  clock_.advance(step);
  waitedMicros += step;
  deliverDueKeys();
  while (!actions_.empty() && actions_.front().at <= clock_.monotonicMicros()) {
    auto action = std::move(actions_.front().action);
    // The action is moved out and erased before it runs, because it may call actAt and change this
    // list.
    actions_.erase(actions_.begin());
    action();
  }
  if (onWait) onWait();
}

void TestHost::actAt(int64_t delayMicros, std::function<void()> action) {
  const int64_t at = clock_.monotonicMicros() + delayMicros;
  // upper_bound places an action after those due at the same time, so they run in the order added.
  auto later = std::upper_bound(actions_.begin(), actions_.end(), at,
                                [](int64_t t, const TimedAction& a) { return t < a.at; });
  actions_.insert(later, TimedAction{at, std::move(action)});
}

int TestHost::runCommandProcessor() {
  ++commandProcessorRuns;
  return commandProcessor ? commandProcessor() : 0;
}

void TestHost::typeKeysAt(int64_t delayMicros, std::vector<std::string> keys) {
  int64_t at = clock_.monotonicMicros() + delayMicros;
  for (auto& k : keys) keys_.push_back({at, std::move(k)});
  // The stable sort keeps keys due at the same time in typing order, and deliverDueKeys relies on
  // the earliest being in front.
  std::stable_sort(keys_.begin(), keys_.end(), [](const TimedKey& a, const TimedKey& b) { return a.at < b.at; });
}

void TestHost::typeTextAt(int64_t delayMicros, std::string_view text) {
  std::vector<std::string> keys;
  for (char c : text) keys.emplace_back(1, c);
  typeKeysAt(delayMicros, std::move(keys));
}

bool TestHost::deliverDueKeys() {
  bool any = false;
  while (!keys_.empty() && keys_.front().at <= clock_.monotonicMicros()) {
    pc::machine().keyboard().push(keys_.front().key);
    keys_.erase(keys_.begin());
    any = true;
  }
  return any;
}

TestHost& freshMachine() {
  // The old machine goes before its host is replaced, as it was built on that host.
  pc::installMachine(nullptr);
  ownedHost = std::make_unique<TestHost>();
  currentHost = ownedHost.get();
  currentHost->fakeClock().setLocalTime(2026, 12, 22, 12, 0, 0);
  pc::installMachine(std::make_unique<pc::Machine>(*currentHost));
  // The driver's hooks and records, the windows and the door state belonged
  // to the old machine.
  resetProgramState();
  return *currentHost;
}

std::string screenRow(int row) {
  std::string s;
  // A cell takes two bytes, the character first: row 2 begins at offset 160.
  for (int col = 0; col < 80; ++col)
    s += static_cast<char>(pc::machine().peekByte(pc::COLOUR_SEGMENT, static_cast<uint16_t>(((row - 1) * 80 + col) * 2)));
  return s;
}

uint8_t screenAttribute(int row, int column) {
  // The attribute follows its character, so row 2, column 1 is at offset 161.
  return pc::machine().peekByte(pc::COLOUR_SEGMENT, static_cast<uint16_t>(((row - 1) * 80 + (column - 1)) * 2 + 1));
}

}  // namespace test
