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
//   beckonary_plain_echo    a read and a write a key, statically linked: the
//                           least any program costs per key and per start
//   a process blocked in poll: the limit of the wake-ups, zero.
// Instruction counts come from valgrind's callgrind, run on short scripted
// calls: a figure per key or per character is the difference of two calls
// that differ only in the number of keys or characters, divided by it.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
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
Echo measureEcho(Call& call, size_t& at, int keys, bool plainEcho, Clock::duration gap,
                 std::chrono::milliseconds timeout = 2s) {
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
    at = call.waitFor(echo, timeout, at, &arrived);
    if (at == std::string::npos) fail("a key was not echoed");
    times.push_back(millis(arrived - sent));
  }
  return {percentile(times, 0.5), percentile(times, 0.99)};
}

void row(const char* name, double figure, double reference, const char* target) {
  std::printf("%s\t%.4g\t%.4g\t%s\n", name, figure, reference, target);
}

void row(const char* name, double figure, const std::string& reference, const char* target) {
  std::printf("%s\t%.4g\t%s\t%s\n", name, figure, reference.c_str(), target);
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// --- Instruction counts --------------------------------------------------

const char* const VALGRIND = "/usr/bin/valgrind";

bool haveValgrind() { return access(VALGRIND, X_OK) == 0; }

// The program run under callgrind, its counts written to outFile.
Program underCallgrind(const Program& program, const std::string& outFile, const std::vector<std::string>& options = {}) {
  Program counted{VALGRIND, {"--tool=callgrind", "--callgrind-out-file=" + outFile}, program.kind};
  counted.words.insert(counted.words.end(), options.begin(), options.end());
  counted.words.push_back(program.path);
  counted.words.insert(counted.words.end(), program.words.begin(), program.words.end());
  return counted;
}

// The instructions of one callgrind profile: all of them, and those of the
// dynamic loader alone (its own code: relocations, symbol look-ups).
struct Counts {
  long long total = 0, loader = 0;
};

Counts readCounts(const std::string& file) {
  std::ifstream in(file);
  if (!in) fail("no callgrind profile " + file);
  Counts counts;
  std::map<std::string, bool> loaderObjects;  // "(id)" -> is the loader
  bool inLoader = false, skipNext = false;
  std::string line;
  while (std::getline(in, line)) {
    // An object is named where it first appears, as the object of the code
    // that follows (ob=) or of a call's target (cob=); later mentions give
    // its number alone.
    const bool object = line.rfind("ob=", 0) == 0, callee = line.rfind("cob=", 0) == 0;
    if (object || callee) {
      const std::string rest = line.substr(object ? 3 : 4);
      const size_t close = rest.find(')');
      const std::string id = rest[0] == '(' && close != std::string::npos ? rest.substr(0, close + 1) : rest;
      if (rest.size() > id.size()) loaderObjects[id] = rest.find("/ld-linux") != std::string::npos;
      if (object) inLoader = loaderObjects[id];
    } else if (line.rfind("calls=", 0) == 0) {
      skipNext = true;  // the next cost line is the call's inclusive cost
    } else if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '+' ||
                                 line[0] == '-' || line[0] == '*')) {
      if (skipNext) {
        skipNext = false;
        continue;
      }
      const size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      const long long cost = std::atoll(line.c_str() + space + 1);
      counts.total += cost;
      if (inLoader) counts.loader += cost;
    }
  }
  return counts;
}

std::string profilePath(const std::string& name) { return "/tmp/beckonary-measure-" + std::to_string(getpid()) + "-" + name; }

// A profile that has been counted is removed, unless BECKONARY_KEEP_PROFILES
// names a folder to keep it in (for callgrind_annotate); a second profile of
// the same name takes the place of the first.
void doneWithProfile(const std::string& file) {
  const char* keep = std::getenv("BECKONARY_KEEP_PROFILES");
  if (keep == nullptr || *keep == '\0') {
    std::remove(file.c_str());
    return;
  }
  const std::string name = file.substr(file.rfind('/') + 1);
  std::rename(file.c_str(), (std::string(keep) + "/" + name).c_str());
}

// A call that goes to the reason prompt, types `keys` keys there and hangs
// up; for a filter, a first byte and the keys. Its instructions in all.
long long keyCallInstructions(const Program& program, int keys) {
  const std::string out = profilePath(program.path.substr(program.path.rfind('/') + 1) + "-keys-" + std::to_string(keys));
  {
    Call call(VALGRIND, underCallgrind(program, out).words, program.kind);
    size_t at = 0;
    if (program.kind == Call::Kind::Door) {
      if (call.waitFor(PRESS_ANY_KEY, 60s) == std::string::npos) fail("no press-any-key prompt under callgrind");
      call.send(" ");
      at = call.waitFor(REASON_PROMPT, 60s);
    } else {
      call.send("\f");
      at = call.waitFor("\f", 60s);
    }
    if (at == std::string::npos) fail("no prompt under callgrind");
    measureEcho(call, at, keys, program.kind == Call::Kind::Filter, LINE_CHARACTER_GAP, 30s);
    call.hangUp();
    if (!call.waitExit(120s)) fail(program.path + " did not end under callgrind");
  }
  const long long total = readCounts(out).total;
  doneWithProfile(out);
  return total;
}

double instructionsPerKey(const Program& program) {
  constexpr int FEW = 100, MANY = 600;
  return static_cast<double>(keyCallInstructions(program, MANY) - keyCallInstructions(program, FEW)) / (MANY - FEW);
}

// The door's instructions from its start to the first write to the
// caller's line (the form feed that clears the caller's screen), the
// loader's aside. The profile is cut where the line first flushes: the
// system log's messages go out through send() too.
long long doorInstructionsToFirstByte(const Program& door) {
  const std::string out = profilePath("first");
  {
    Call call(VALGRIND, underCallgrind(door, out, {"--dump-before=host::StreamLine::flush*"}).words, door.kind);
    if (call.waitFor("\f", 60s) == std::string::npos) fail("no first byte under callgrind");
    call.hangUp();
    if (!call.waitExit(120s)) fail("the door did not end under callgrind");
  }
  // The first dump holds what ran before the first flush.
  if (access((out + ".1").c_str(), R_OK) != 0) fail("the door's line never flushed under callgrind");
  const Counts counts = readCounts(out + ".1");
  for (int part = 1; part < 100; ++part) doneWithProfile(out + "." + std::to_string(part));
  doneWithProfile(out);
  return counts.total - counts.loader;
}

// A filter's whole run that echoes one byte, loader included.
long long filterInstructions(const Program& filter) {
  const std::string out = profilePath("filter");
  {
    Call call(VALGRIND, underCallgrind(filter, out).words, filter.kind);
    call.send("\f");
    if (call.waitFor("\f", 60s) == std::string::npos) fail("no first byte under callgrind");
    call.hangUp();
    if (!call.waitExit(120s)) fail(filter.path + " did not end under callgrind");
  }
  const long long total = readCounts(out).total;
  doneWithProfile(out);
  return total;
}

// --- A long text to the caller ------------------------------------------

// A board name of `size` bytes, as readable text, with an end of its own.
const char* const TEXT_END = "(the end)";

std::string longBoardName(size_t size) {
  const std::string words = "Harbour Lights BBS, the friendly board by the sea. ";
  std::string name;
  name.reserve(size);
  while (name.size() < size) name += words;
  name.resize(size - std::strlen(TEXT_END));
  return name + TEXT_END;
}

struct LongText {
  double bytesPerSecond = -1;
  long peakKilobytes = 0;
};

// The door's whole call with that board name: the rate at which the goodbye
// line reaches the caller, from the read that brought its start to the
// read that brought its end, and the door's peak resident memory then.
LongText doorLongText(const Program& door, const std::string& boardName, std::chrono::seconds limit) {
  LongText result;
  Call call(door.path, door.words, door.kind, boardName);
  call.watchPeak();
  if (call.waitFor(PRESS_ANY_KEY, limit) == std::string::npos) fail("no press-any-key prompt");
  call.send(" ");
  size_t at = call.waitFor(REASON_PROMPT, limit);
  if (at == std::string::npos) fail("no reason prompt");
  call.send("\r");
  at = call.waitFor("Press [", 60s, at);
  if (at == std::string::npos) fail("no last prompt");
  call.send("x");
  Clock::time_point first{}, last{};
  at = call.waitFor("Returning to ", limit + 60s, at, &first);
  if (at == std::string::npos) fail("no goodbye line");
  if (call.waitFor(TEXT_END, limit, at, &last) == std::string::npos)
    fail("the goodbye line did not arrive whole");

  if (!call.waitExit(limit)) fail("the door did not end after the goodbye line");
  result.bytesPerSecond = static_cast<double>(boardName.size()) / std::chrono::duration<double>(last - first).count();
  result.peakKilobytes = call.peakSeen();
  return result;
}

// cat of a file of that text to the same kind of socket.
double catLongText(const std::string& text) {
  const std::string file = profilePath("text");
  {
    std::ofstream out(file, std::ios::binary);
    out << text;
  }
  Call call("/bin/cat", {file}, Call::Kind::Filter);
  Clock::time_point first{}, last{};
  if (call.waitFor(text.substr(0, 1), 10s, 0, &first) == std::string::npos) fail("no text from cat");
  if (call.waitFor(TEXT_END, 60s, 0, &last) == std::string::npos) fail("cat's text did not arrive");
  call.waitExit(10s);
  std::remove(file.c_str());
  return static_cast<double>(text.size()) / std::chrono::duration<double>(last - first).count();
}

// Instructions a character of the goodbye line, under callgrind: two calls
// whose board names differ only in length.
double doorInstructionsPerCharacter(const Program& door) {
  constexpr size_t SHORT = 100'000, LONG = 400'000;
  long long counts[2] = {};
  const size_t sizes[2] = {SHORT, LONG};
  for (int i = 0; i < 2; ++i) {
    const std::string out = profilePath("text-" + std::to_string(i));
    const Program counted = underCallgrind(door, out);
    doorLongText(counted, longBoardName(sizes[i]), 300s);
    counts[i] = readCounts(out).total;
    doneWithProfile(out);
  }
  return static_cast<double>(counts[1] - counts[0]) / static_cast<double>(LONG - SHORT);
}

// --- CPU per key on one processor ---------------------------------------

// The measuring process and every program it starts share one processor, so
// the CPU a key costs is not hidden by work running meanwhile elsewhere.
class OneProcessor {
 public:
  OneProcessor() {
    sched_getaffinity(0, sizeof saved_, &saved_);
    int chosen = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) chosen = cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(chosen, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneProcessor() { sched_setaffinity(0, sizeof saved_, &saved_); }

 private:
  cpu_set_t saved_;
};

// Microseconds of CPU a key echoed at the reason prompt (or by a filter).
double cpuPerKey(const Program& program, int keys) {
  Call call(program.path, program.words, program.kind);
  size_t at = 0;
  if (program.kind == Call::Kind::Door) {
    if (call.waitFor(PRESS_ANY_KEY, 5s) == std::string::npos) fail("no press-any-key prompt");
    call.send(" ");
    at = call.waitFor(REASON_PROMPT, 5s);
  } else {
    call.send("\f");
    at = call.waitFor("\f", 5s);
  }
  if (at == std::string::npos) fail("no prompt");
  call.drain(100ms);
  const double before = call.cpuSeconds();
  measureEcho(call, at, keys, program.kind == Call::Kind::Filter, LINE_CHARACTER_GAP);
  const double after = call.cpuSeconds();
  call.hangUp();
  call.waitExit(5s);
  return 1e6 * (after - before) / keys;
}

// --- Start-up pairs -------------------------------------------------------

// Exec to the caller's first byte, the programs started in turn so that a
// busy spell of the machine falls on all of them alike; the medians.
std::vector<double> startUpInTurn(const std::vector<Program>& programs, int rounds) {
  std::vector<std::vector<double>> times(programs.size());
  for (int i = 0; i < rounds; ++i) {
    for (size_t p = 0; p < programs.size(); ++p) {
      Call call(programs[p].path, programs[p].words, programs[p].kind);
      if (programs[p].kind == Call::Kind::Filter) call.send("\f");
      Clock::time_point arrived{};
      if (call.waitFor("\f", 5s, 0, &arrived) == std::string::npos) fail("no first byte from " + programs[p].path);
      times[p].push_back(millis(arrived - call.started()));
      call.hangUp();
      call.waitExit(5s);
    }
  }
  std::vector<double> medians;
  for (auto& t : times) medians.push_back(percentile(t, 0.5));
  return medians;
}

struct Options {
  int idleSeconds = 30, keys = 1000, starts = 30;
  std::string only;  // one group of figures: idle, keys, start, text
};

int measureAll(const std::string& doorPath, const std::string& self, const Options& o) {
  const Program door{doorPath, {}};
  const Program spinning{self, {"--spinning-door"}};
  const Program cat{"/bin/cat", {}, Call::Kind::Filter};
  std::string plainEchoPath = self.substr(0, self.rfind('/') + 1) + "beckonary_plain_echo";
  const Program plainEcho{plainEchoPath, {}, Call::Kind::Filter};
  if (access(plainEchoPath.c_str(), X_OK) != 0) fail("no " + plainEchoPath);
  const bool counting = haveValgrind();
  if (!counting) std::fprintf(stderr, "beckonary_measure: no %s: the instruction counts are left out\n", VALGRIND);
  auto wanted = [&](const char* group) { return o.only.empty() || o.only == group; };
  const std::chrono::seconds idleTime(o.idleSeconds);

  if (wanted("idle")) {
    // Both idle waits at once: the reference takes a core of its own.
    Idle spinningIdle;
    std::thread reference([&] {
      Call call(spinning.path, spinning.words);
      spinningIdle = measureIdle(call, idleTime, "\b \b");
      call.hangUp();
      call.waitExit(5s);
    });
    Call call(door.path, door.words);
    Idle doorIdle = measureIdle(call, idleTime, "\b \b");
    reference.join();

    size_t at = call.waitFor(REASON_PROMPT, 5s);
    if (at == std::string::npos) fail("no reason prompt");
    Echo doorEcho = measureEcho(call, at, o.keys, false, LINE_CHARACTER_GAP);
    // Keys back to back, faster than the line carries them: the UART holds
    // each to its character time.
    Echo doorFlood = measureEcho(call, at, o.keys, false, Clock::duration::zero());
    // The rest of the call: the reason ends, the tune plays, a last key.
    call.send("\r");
    if (call.waitFor("Press [", 30s, at) == std::string::npos) fail("no last prompt");
    call.send("x");
    if (!call.waitExit(5s)) fail("the door did not end after the last key");

    Echo referenceEcho, referenceFlood;
    long catKilobytes = 0;
    {
      Call plain(cat.path, cat.words, cat.kind);
      plain.send("\f");
      size_t plainAt = plain.waitFor("\f", 5s);
      if (plainAt == std::string::npos) fail("no first byte from cat");
      plain.drain(200ms);
      catKilobytes = plain.privateKilobytes();
      referenceEcho = measureEcho(plain, plainAt, o.keys, true, LINE_CHARACTER_GAP);
      referenceFlood = measureEcho(plain, plainAt, o.keys, true, Clock::duration::zero());
      plain.hangUp();
      plain.waitExit(5s);
    }

    constexpr int MANY_DOORS = 32;
    const double manyDoors = measureManyWaiting(door, MANY_DOORS, idleTime);
    const double manySpinning = measureManyWaiting(spinning, 1, std::chrono::seconds(std::min(o.idleSeconds, 5)));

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
  }

  if (wanted("keys")) {
    if (counting) {
      const double doorKey = instructionsPerKey(door);
      const double catKey = instructionsPerKey(cat);
      const double plainKey = instructionsPerKey(plainEcho);
      row("instructions per echoed key (callgrind)", doorKey, "cat " + number(catKey) + ", echo " + number(plainKey),
          "<= 1500");
    }
    // The door and cat in turn, five calls each, so that a busy spell of the
    // shared machine falls on both alike; the medians, and the median of the
    // rounds' ratios.
    constexpr int ROUNDS = 5;
    std::vector<double> doorCpu, catCpu, ratios;
    {
      OneProcessor pinned;
      for (int round = 0; round < ROUNDS; ++round) {
        doorCpu.push_back(cpuPerKey(door, o.keys));
        catCpu.push_back(cpuPerKey(cat, o.keys));
        ratios.push_back(doorCpu.back() / catCpu.back());
      }
    }
    row("CPU per echoed key, all on one CPU (us)", percentile(doorCpu, 0.5), percentile(catCpu, 0.5), "-");
    row("CPU per echoed key against cat's (x)", percentile(ratios, 0.5),
        "rounds " + number(*std::min_element(ratios.begin(), ratios.end())) + "-" +
            number(*std::max_element(ratios.begin(), ratios.end())),
        "<= 1.3");
  }

  if (wanted("start")) {
    if (counting) {
      row("door's instructions to its first byte, loader aside", static_cast<double>(doorInstructionsToFirstByte(door)),
          "cat's run " + number(static_cast<double>(filterInstructions(cat))), "<= 150000");
    }
    const std::vector<double> medians = startUpInTurn({door, cat, plainEcho}, o.starts);
    row("start-up, exec to the caller's first byte (ms)", medians[0], medians[1], "-");
    row("start-up against cat's (x)", medians[0] / medians[1],
        "static echo " + number(medians[2] / medians[1]), "<= 1.2");
  }

  if (wanted("text")) {
    constexpr size_t TEN_MB = 10'000'000;
    const std::string name = longBoardName(TEN_MB);
    const LongText text = doorLongText(door, name, 120s);
    const double catRate = catLongText(name);
    row("10 MB text to the caller (MB/s)", text.bytesPerSecond / 1e6, catRate / 1e6, ">= 50");
    if (counting) row("instructions a character of it (callgrind)", doorInstructionsPerCharacter(door), "-", "-");
    // What the name itself costs: the peak beyond that of a call with a
    // short name, per byte of the name.
    const long shortCall = doorLongText(door, longBoardName(40), 60s).peakKilobytes;
    long catPeak = -1;
    {
      Call plain(cat.path, cat.words, cat.kind);
      plain.send("\f");
      if (plain.waitFor("\f", 5s) == std::string::npos) fail("no first byte from cat");
      catPeak = plain.peakResidentKilobytes();
      plain.hangUp();
      plain.waitExit(5s);
    }
    row("peak resident memory, a whole call (MB)", shortCall / 1024.0, catPeak / 1024.0, "< 10");
    row("peak memory, 10 MB board name (MB)", text.peakKilobytes / 1024.0, "short name " + number(shortCall / 1024.0),
        "-");
    row("peak memory beyond a short name's, a byte of it", 1024.0 * static_cast<double>(text.peakKilobytes - shortCall) / TEN_MB,
        "-", "<= 2");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && words[0] == "--spinning-door")
    return measure::runSpinningDoor(std::vector<std::string>(words.begin() + 1, words.end()));

  if (words.empty() || words[0].starts_with("-")) {
    std::fprintf(stderr,
                 "Usage: beckonary_measure DOOR-PROGRAM [--idle-seconds S] [--keys N] [--starts N]"
                 " [--only idle|keys|start|text]\n");
    return 2;
  }
  Options o;
  for (size_t i = 1; i < words.size(); i += 2) {
    if (i + 1 >= words.size()) fail(words[i] + " takes a value");
    if (words[i] == "--only") {
      o.only = words[i + 1];
      if (o.only != "idle" && o.only != "keys" && o.only != "start" && o.only != "text")
        fail("--only takes idle, keys, start or text");
      continue;
    }
    int value = std::atoi(words[i + 1].c_str());
    if (words[i] == "--idle-seconds") o.idleSeconds = value;
    else if (words[i] == "--keys") o.keys = value;
    else if (words[i] == "--starts") o.starts = value;
    else fail("unknown option " + words[i]);
    if (value <= 0) fail(words[i] + " takes a positive number");
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) fail("cannot find this program");
  self[n] = '\0';
  try {
    return measureAll(words[0], self, o);
  } catch (const std::exception& e) {
    fail(e.what());
  }
}
