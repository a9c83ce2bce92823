// Measures the built door as a board runs it, each figure next to a
// reference taken in the same run, and prints one tab-separated row per
// figure: name, figure, reference, target. bench/run makes the table.
//
//   beckonary_measure DOOR [--idle-seconds S] [--keys N] [--starts N]
//
// The references are taken in the same run:
//   --spinning-door CONFIG  this program as the door whose waits poll without
//                           sleeping (for the idle CPU and the key answer)
//   cat                     with the caller on its standard input and output:
//                           the least a process can do for the start-up,
//                           echo and memory figures (its first byte is the
//                           echo of one sent at once)
//   a process blocked in poll: the limit of the wake-ups, zero.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/door/call.h"
#include "bench/door/spinning_door.h"

namespace {

using namespace std::chrono_literals;
using measure::Call;
using measure::Clock;

const char* const PRESS_ANY_KEY = "continue:";
const char* const REASON_PROMPT = "CHAT :> ";

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

struct Program {
  std::string path;
  std::vector<std::string> words;  // before the configuration file
  Call::Kind kind = Call::Kind::Door;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "beckonary_measure: %s\n", what.c_str());
  std::exit(1);
}

// Start-up: exec to the caller's first byte (the door's form feed); the
// caller hangs up then. The median of the runs, and the largest resident size seen.
struct StartUp {
  double medianMs = -1;
  long peakKilobytes = 0;
};

StartUp measureStartUp(const Program& program, int runs) {
  StartUp result;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    Call call(program.path, program.words, program.kind);
    if (program.kind == Call::Kind::Filter) call.send("\f");
    Clock::time_point arrived{};
    if (call.waitFor("\f", 5s, 0, &arrived) == std::string::npos) fail("no first byte from " + program.path);
    times.push_back(millis(arrived - call.started()));
    call.hangUp();
    if (!call.waitExit(5s)) fail(program.path + " did not end after the hang-up");
    result.peakKilobytes = std::max(result.peakKilobytes, call.usage().ru_maxrss);
  }
  result.medianMs = percentile(times, 0.5);
  return result;
}

// Idle: CPU share while the door waits at the press-any-key prompt, then the
// time from a key to the first byte of its answer. The call is left at the
// chat-reason prompt.
struct Idle {
  double coreShare = -1;
  double wakeUpsPerSecond = -1;
  long privateKilobytes = -1;
  double keyAnswerMs = -1;
};

Idle measureIdle(Call& call, std::chrono::milliseconds waiting, const char* answer) {
  Idle result;
  if (call.waitFor(PRESS_ANY_KEY, 5s) == std::string::npos) fail("no press-any-key prompt");
  call.drain(200ms);  // let the start settle
  const double cpuBefore = call.cpuSeconds();
  const long wakeUpsBefore = call.wakeUps();
  const auto before = Clock::now();
  call.drain(waiting);
  const double cpuAfter = call.cpuSeconds();
  const long wakeUpsAfter = call.wakeUps();
  const auto after = Clock::now();
  const double seconds = std::chrono::duration<double>(after - before).count();
  result.coreShare = (cpuAfter - cpuBefore) / seconds;
  result.wakeUpsPerSecond = static_cast<double>(wakeUpsAfter - wakeUpsBefore) / seconds;
  result.privateKilobytes = call.privateKilobytes();

  const size_t from = call.received().size();
  const auto sent = Clock::now();
  call.send(" ");
  Clock::time_point arrived{};
  if (call.waitFor(answer, 2s, from, &arrived) == std::string::npos) fail("the key was not answered");
  result.keyAnswerMs = millis(arrived - sent);
  return result;
}

// Many doors waiting at once, as on a board with many nodes: their CPU
// together, as a share of one core.
double measureManyWaiting(const Program& program, int doors, std::chrono::milliseconds waiting) {
  std::vector<std::unique_ptr<Call>> calls;
  for (int i = 0; i < doors; ++i) calls.push_back(std::make_unique<Call>(program.path, program.words, program.kind));
  for (auto& call : calls) {
    if (call->waitFor(PRESS_ANY_KEY, 10s) == std::string::npos) fail("no press-any-key prompt");
    call->drain(10ms);
  }
  std::this_thread::sleep_for(200ms);  // let the starts settle
  double cpuBefore = 0;
  for (auto& call : calls) cpuBefore += call->cpuSeconds();
  const auto before = Clock::now();
  std::this_thread::sleep_for(waiting);
  double cpuAfter = 0;
  for (auto& call : calls) cpuAfter += call->cpuSeconds();
  const double seconds = std::chrono::duration<double>(Clock::now() - before).count();
  for (auto& call : calls) {
    call->hangUp();
    call->waitExit(5s);
  }
  return (cpuAfter - cpuBefore) / seconds;
}

// Echo: keys typed at the reason prompt, a letter and a backspace in turn so
// that the reason never fills, each answered before the next is sent and
// sent no sooner than `gap` after the one before.
struct Echo {
  double medianMs = -1, p99Ms = -1;
};

// One character time of the call's line (38400 bps, ten bits a character)
// with a margin: a caller's bytes cannot arrive closer together than the
// line carries them, and the door's UART keeps to that speed.
constexpr auto LINE_CHARACTER_GAP = 300us;

// `at` is where the caller's screen stands (just past the prompt); it is
// moved past the last echo.
Echo measureEcho(Call& call, size_t& at, int keys, bool plainEcho, Clock::duration gap) {
  std::vector<double> times;
  Clock::time_point lastSent{};
  for (int i = 0; i < keys; ++i) {
    const bool letter = i % 2 == 0;
    const std::string key = letter ? "a" : "\b";
    const std::string echo = letter || plainEcho ? key : "\b \b";
    std::this_thread::sleep_until(lastSent + gap);
    const auto sent = Clock::now();
    lastSent = sent;
    call.send(key);
    Clock::time_point arrived{};
    at = call.waitFor(echo, 2s, at, &arrived);
    if (at == std::string::npos) fail("a key was not echoed");
    times.push_back(millis(arrived - sent));
  }
  return {percentile(times, 0.5), percentile(times, 0.99)};
}

void row(const char* name, double figure, double reference, const char* target) {
  std::printf("%s\t%.4g\t%.4g\t%s\n", name, figure, reference, target);
}

int measureAll(const std::string& doorPath, const std::string& self, int idleSeconds, int keys, int starts) {
  const Program door{doorPath, {}};
  const Program spinning{self, {"--spinning-door"}};
  const Program cat{"/bin/cat", {}, Call::Kind::Filter};

  // Both idle waits at once: the reference takes a core of its own.
  Idle spinningIdle;
  std::thread reference([&] {
    Call call(spinning.path, spinning.words);
    spinningIdle = measureIdle(call, std::chrono::seconds(idleSeconds), "\b \b");
    call.hangUp();
    call.waitExit(5s);
  });
  Call call(door.path, door.words);
  Idle doorIdle = measureIdle(call, std::chrono::seconds(idleSeconds), "\b \b");
  reference.join();

  size_t at = call.waitFor(REASON_PROMPT, 5s);
  if (at == std::string::npos) fail("no reason prompt");
  Echo doorEcho = measureEcho(call, at, keys, false, LINE_CHARACTER_GAP);
  // Keys back to back, faster than the line carries them: the UART holds
  // each to its character time.
  Echo doorFlood = measureEcho(call, at, keys, false, Clock::duration::zero());
  // The rest of the call: the reason ends, the tune plays, a last key.
  call.send("\r");
  if (call.waitFor("Press [", 30s, at) == std::string::npos) fail("no last prompt");
  call.send("x");
  if (!call.waitExit(5s)) fail("the door did not end after the last key");
  const long wholeCallKilobytes = call.usage().ru_maxrss;

  Echo referenceEcho, referenceFlood;
  long catKilobytes = 0;
  {
    Call plain(cat.path, cat.words, cat.kind);
    plain.send("\f");
    size_t plainAt = plain.waitFor("\f", 5s);
    if (plainAt == std::string::npos) fail("no first byte from cat");
    plain.drain(200ms);
    catKilobytes = plain.privateKilobytes();
    referenceEcho = measureEcho(plain, plainAt, keys, true, LINE_CHARACTER_GAP);
    referenceFlood = measureEcho(plain, plainAt, keys, true, Clock::duration::zero());
    plain.hangUp();
    plain.waitExit(5s);
  }

  constexpr int MANY_DOORS = 32;
  const double manyDoors = measureManyWaiting(door, MANY_DOORS, std::chrono::seconds(idleSeconds));
  const double manySpinning = measureManyWaiting(spinning, 1, std::chrono::seconds(std::min(idleSeconds, 5)));

  StartUp doorStart = measureStartUp(door, starts);
  StartUp referenceStart = measureStartUp(cat, starts);

  row("idle CPU, share of a core (%)", 100 * doorIdle.coreShare, 100 * spinningIdle.coreShare, "< 0.5");
  // The limit is a process blocked in poll: it never wakes.
  row("wake-ups a second at that prompt", doorIdle.wakeUpsPerSecond, 0, "<= 1");
  // The reference is one never-sleeping door: a core's worth.
  row("32 doors waiting there, share of a core (%)", 100 * manyDoors, 100 * manySpinning, "<= 0.1");
  row("private memory at that prompt (MB)", doorIdle.privateKilobytes / 1024.0, catKilobytes / 1024.0, "<= 1.2");
  row("key at idle prompt answered (ms)", doorIdle.keyAnswerMs, spinningIdle.keyAnswerMs, "at once");
  row("echo latency median (ms)", doorEcho.medianMs, referenceEcho.medianMs, "-");
  row("echo latency p99 (ms)", doorEcho.p99Ms, referenceEcho.p99Ms, "< 1");
  row("echo p99, keys faster than the line (ms)", doorFlood.p99Ms, referenceFlood.p99Ms, "-");
  row("start-up, exec to the caller's first byte (ms)", doorStart.medianMs, referenceStart.medianMs, "<= 2x");
  row("peak resident memory, whole call (MB)", std::max(wholeCallKilobytes, doorStart.peakKilobytes) / 1024.0,
      referenceStart.peakKilobytes / 1024.0, "< 10");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && words[0] == "--spinning-door")
    return measure::runSpinningDoor(std::vector<std::string>(words.begin() + 1, words.end()));

  if (words.empty() || words[0].starts_with("-")) {
    std::fprintf(stderr, "Usage: beckonary_measure DOOR-PROGRAM [--idle-seconds S] [--keys N] [--starts N]\n");
    return 2;
  }
  int idleSeconds = 30, keys = 1000, starts = 20;
  for (size_t i = 1; i + 1 < words.size(); i += 2) {
    int value = std::atoi(words[i + 1].c_str());
    if (words[i] == "--idle-seconds") idleSeconds = value;
    else if (words[i] == "--keys") keys = value;
    else if (words[i] == "--starts") starts = value;
    else fail("unknown option " + words[i]);
    if (value <= 0) fail(words[i] + " takes a positive number");
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) fail("cannot find this program");
  self[n] = '\0';
  try {
    return measureAll(words[0], self, idleSeconds, keys, starts);
  } catch (const std::exception& e) {
    fail(e.what());
  }
}
