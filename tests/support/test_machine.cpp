#include "tests/support/test_machine.h"

#include <poll.h>

#include <algorithm>

#include "common/door_state.h"
#include "platform/pc/bios_data.h"
#include "serial/serial.h"

namespace test {

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

TestHost* currentHost = nullptr;
std::unique_ptr<TestHost> ownedHost;

}  // namespace

void FakeClock::setLocalTime(int year, int month, int day, int hour, int minute, int second) {
  wallOriginMicros_ = micros_;
  wallSecondsAtOrigin_ = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

pc::LocalTime FakeClock::localTime() const {
  int64_t elapsed = micros_ - wallOriginMicros_;
  int64_t totalCentis = wallSecondsAtOrigin_ * 100 + elapsed / 10'000;
  int64_t seconds = totalCentis / 100;
  int64_t days = seconds / 86400;
  int64_t secOfDay = seconds % 86400;
  pc::LocalTime t;
  civilFromDays(days, t.year, t.month, t.day);
  t.weekday = static_cast<int>((days + 4) % 7);  // 1970-01-01 was a Thursday
  t.hour = static_cast<int>(secOfDay / 3600);
  t.minute = static_cast<int>(secOfDay / 60 % 60);
  t.second = static_cast<int>(secOfDay % 60);
  t.hundredths = static_cast<int>(totalCentis % 100);
  return t;
}

void TestHost::wait(std::span<pollfd> fds, int64_t timeoutMicros) {
  // Real descriptors (a socket caller in a line test) report what they hold,
  // as the real host's poll does; the fake clock never blocks on them.
  if (!fds.empty()) {
    if (::poll(fds.data(), fds.size(), 0) <= 0)
      for (pollfd& p : fds) p.revents = 0;
  }
  // Never sleep past the next scripted key.
  int64_t step = timeoutMicros;
  for (const auto& k : keys_) step = std::min(step, std::max<int64_t>(k.at - clock_.monotonicMicros(), 0));
  for (const auto& a : actions_) step = std::min(step, std::max<int64_t>(a.at - clock_.monotonicMicros(), 0));
  clock_.advance(step);
  waitedMicros += step;
  deliverDueKeys();
  while (!actions_.empty() && actions_.front().at <= clock_.monotonicMicros()) {
    auto action = std::move(actions_.front().action);
    actions_.erase(actions_.begin());
    action();
  }
  if (onWait) onWait();
}

void TestHost::actAt(int64_t delayMicros, std::function<void()> action) {
  const int64_t at = clock_.monotonicMicros() + delayMicros;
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
  for (int col = 0; col < 80; ++col)
    s += static_cast<char>(pc::machine().peekByte(pc::COLOUR_SEGMENT, static_cast<uint16_t>(((row - 1) * 80 + col) * 2)));
  return s;
}

uint8_t screenAttribute(int row, int column) {
  return pc::machine().peekByte(pc::COLOUR_SEGMENT, static_cast<uint16_t>(((row - 1) * 80 + (column - 1)) * 2 + 1));
}

}  // namespace test
