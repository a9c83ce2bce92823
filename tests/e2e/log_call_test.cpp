// The sysop's record, through the built program: what a call leaves in the
// log for each way it goes and ends, doors of many nodes sharing one file, a
// log that cannot be written, the paging hours, and --pages reading it back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/process/log_file.h"
#include "tests/e2e/fault_helpers.h"
#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;

const char* const F8 = "\x1b[19~";
const char* const F10 = "\x1b[21~";
const char* const ALT_X = "\x1bx";
const char* const FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// Calls whose bytes and drop files are compared must fall in one minute of
// the clock: a minute that turns during one of them leaves that call a
// minute less in its drop file. The calls are made again (three times at
// most) while the minute turned before they were all done.
template <typename Calls>
void inOneClockMinute(Calls calls) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t minute = std::time(nullptr) / 60;
    calls();
    if (std::time(nullptr) / 60 == minute) return;
  }
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A log line cut down to what a case checks: the event, then the fields
// that say how it went.
std::string summary(const host::LogLine& line) {
  const std::string event = line.field("event");
  std::string out = event;
  auto add = [&](const char* name) {
    if (line.fields.count(name)) out += std::string(" ") + name + "=" + line.field(name);
  };
  if (event == "start") add("board"), add("line");
  if (event == "page") add("result"), add("where"), add("reason");
  if (event == "chat") add("credited");
  if (event == "end") {
    add("how"), add("signal");
    if (line.field("exit_to_dos") == "yes") add("exit_to_dos");
  }
  if (event == "write-back") add("result");
  if (event == "error") add("message");
  return out;
}

std::vector<std::string> summaries(const std::string& log) {
  std::vector<std::string> out;
  for (const std::string& text : lines(log)) {
    auto parsed = host::parseLogLine(text);
    out.push_back(parsed ? summary(*parsed) : "unreadable: " + text);
  }
  return out;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += "  " + item + "\n";
  return out;
}

// HH:MM-HH:MM of an hour that starts two hours from now: a time the door is
// never inside during the test.
std::string hoursAwayFromNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int from = (local.tm_hour * 60 + local.tm_min + 120) % 1440;
  const int to = (from + 60) % 1440;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d-%02d:%02d", from / 60, from % 60, to / 60, to % 60);
  return text;
}

// A DOOR.SYS with the minutes left on lines 18 (seconds) and 19 (minutes).
std::string doorSysWithMinutes(const std::string& minutes) {
  std::vector<std::string> l = lines(fault::doorSys());
  l[17] = std::to_string(std::stoi(minutes) * 60) + "\r";
  l[18] = minutes + "\r";
  std::string out;
  for (const std::string& line : l) out += line + "\n";
  return out;
}

class Call {
 public:
  explicit Call(test::TempDir& dir) : dir_(dir) {}

  test::DoorProcess& process() { return *process_; }

  void start(test::DoorOptions options) {
    if (!options.env.count("BECKONARY_LOG")) options.env["BECKONARY_LOG"] = dir_.file("log/beckonary.log");
    process_ = std::make_unique<test::DoorProcess>(options);
  }

  size_t expectCaller(const std::string& text) {
    size_t found = process_->waitForCaller(text, 10s, at_);
    EXPECT_NE(found, std::string::npos) << "the caller never got: " << text;
    if (found != std::string::npos) at_ = found;
    return found;
  }

  // Up to the last key wait, with "help" as the reason.
  void toTheLastWait() {
    expectCaller("continue:");
    process_->sendCaller(" ");
    expectCaller("CHAT :> ");
    process_->sendCaller("help\r");
    expectCaller("after music stops!!\r\n");
    expectCaller("continue:");
  }

 private:
  test::TempDir& dir_;
  std::unique_ptr<test::DoorProcess> process_;
  size_t at_ = 0;
};

struct LogCase {
  const char* name;
  bool console;              // the sysop's terminal on a pty
  std::string dropFile;      // DOOR.SYS as the board wrote it
  std::map<std::string, std::string> env;
  std::function<void(Call&)> drive;
  std::vector<std::string> events;
};

const std::vector<LogCase>& logCases() {
  static const std::vector<LogCase> cases = {
      {"AnsweredOnTheTerminal", true, fault::doorSys(), {},
       [](Call& call) {
         call.toTheLastWait();
         call.process().sendConsole(F10);
         call.expectCaller("Sysop started chat at ");
         call.process().sendConsole("\x1b");
         call.expectCaller("Sysop ended chat at ");
         // The last wait goes on after the chat: a key ends it.
         call.expectCaller("\r\n\r\n");
         call.process().sendCaller(" ");
       },
       {"start board=DOORSYS line=fd", "page result=answered where=terminal reason=help", "chat credited=0",
        "end how=normal", "write-back result=written"}},
      {"NotAnswered", false, fault::doorSys(), {},
       [](Call& call) {
         call.toTheLastWait();
         call.process().sendCaller(" ");
       },
       {"start board=DOORSYS line=fd", "page result=unanswered reason=help", "end how=normal",
        "write-back result=written"}},
      {"OutsideThePagingHours", false, fault::doorSys(), {{"BECKONARY_HOURS", hoursAwayFromNow()}},
       [](Call& call) {
         call.expectCaller("continue:");
         call.process().sendCaller(" ");
         call.expectCaller("CHAT :> ");
         call.process().sendCaller("help\r");
         call.expectCaller("Sorry, Morgan is not available right now.\r\n");
         call.expectCaller("Your reason for the chat has been left for them.\r\n");
         call.expectCaller("continue:");
         call.process().sendCaller(" ");
       },
       {"start board=DOORSYS line=fd", "page result=away reason=help", "end how=normal",
        "write-back result=written"}},
      {"CallerHangsUp", false, fault::doorSys(), {},
       [](Call& call) {
         call.toTheLastWait();
         call.process().hangUp();
       },
       {"start board=DOORSYS line=fd", "page result=unanswered reason=help", "end how=carrier lost",
        "write-back result=written"}},
      {"TimeUp", false, doorSysWithMinutes("0"), {}, [](Call& call) { call.expectCaller("time is up!"); },
       {"start board=DOORSYS line=fd", "end how=time up", "write-back result=written"}},
      // Five minutes of nothing pass in five seconds on a clock sixty times
      // as fast.
      {"KeyboardLimit", false, fault::doorSys(),
       {{"LD_PRELOAD", FAKETIME_LIBRARY},
        {"FAKETIME", "+0 x60"},
        {"FAKETIME_NO_CACHE", "1"},
        {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}},
       [](Call& call) { call.expectCaller("continue:"); },
       {"start board=DOORSYS line=fd", "end how=keyboard limit", "write-back result=written"}},
      {"SysopEndsTheCall", true, fault::doorSys(), {},
       [](Call& call) {
         call.expectCaller("continue:");
         call.process().sendConsole(F8);
       },
       {"start board=DOORSYS line=fd", "end how=sysop ended", "write-back result=written"}},
      {"BoardSendsSigterm", false, fault::doorSys(), {},
       [](Call& call) {
         call.toTheLastWait();
         kill(call.process().pid(), SIGTERM);
       },
       {"start board=DOORSYS line=fd", "page result=unanswered reason=help", "end how=signal signal=SIGTERM",
        "write-back result=written"}},
      {"SysopExitsToDosAfterTheCaller", true, fault::doorSys(), {},
       [](Call& call) {
         call.toTheLastWait();
         call.process().sendConsole(ALT_X);
         // The key that ends the wait, once the door has taken Alt-X.
         std::this_thread::sleep_for(300ms);
         call.process().sendCaller(" ");
       },
       {"start board=DOORSYS line=fd", "page result=unanswered reason=help", "end how=normal exit_to_dos=yes",
        "write-back result=written"}},
  };
  return cases;
}

class LoggedCall : public ::testing::TestWithParam<LogCase> {};

TEST_P(LoggedCall, LeavesItsEventsInTheLog) {
  const LogCase& c = GetParam();
  test::TempDir dir;
  dir.write("DOOR.SYS", c.dropFile);
  dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "OLD"));
  test::DoorOptions options;
  options.args = {dir.file("door.cfg")};
  options.env = c.env;
  if (c.console) {
    options.consolePty = true;
    options.env["BECKONARY_CONSOLE"] = "terminal";
  }
  Call call(dir);
  call.start(options);
  c.drive(call);
  ASSERT_EQ(call.process().waitExit(20s), 0) << call.process().standardError();
  const std::string log = dir.read("log/beckonary.log");
  EXPECT_EQ(summaries(log), c.events) << log;
  // Every line carries the node and the caller.
  for (const std::string& text : lines(log)) {
    EXPECT_NE(text.find(" node=1 caller=\"JOHN SMITH\" event="), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, LoggedCall, ::testing::ValuesIn(logCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A board that runs the door on standard I/O with the console on a socket:
// a door refused at its start shows nothing to the caller, nobody is
// attached, and standard error is the caller's line. Only the log says why.
TEST(LoggedStartUpError, OnAStdioLineWithASocketConsoleIsInTheLogAlone) {
  test::TempDir dir;
  dir.write("DOOR.SYS", fault::doorSys());
  dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "2"));
  const std::string socket = dir.file("node1.sock");
  // The node's console socket is still served by a door that has not ended.
  test::DoorOptions first;
  first.args = {dir.file("door.cfg")};
  first.env = {{"BECKONARY_CONSOLE", "socket:" + socket}, {"BECKONARY_LOG", dir.file("first.log")}};
  test::DoorProcess holder(first);
  ASSERT_NE(holder.waitForCaller("continue:", 10s), std::string::npos);

  test::DoorOptions options;
  options.args = {dir.file("door.cfg")};
  options.callerSocket = false;
  options.callerOnStdio = test::DoorOptions::Stdio::SOCKETPAIR;
  options.standardErrorOnCaller = true;
  options.env = {{"BECKONARY_CONSOLE", "socket:" + socket}, {"BECKONARY_COM1", "stdio"},
                 {"BECKONARY_LOG", dir.file("beckonary.log")}};
  test::DoorProcess refused(options);
  EXPECT_EQ(refused.waitExit(10s), 1);
  EXPECT_EQ(refused.callerReceived(), "");
  const std::vector<std::string> events = summaries(dir.read("beckonary.log"));
  ASSERT_EQ(events.size(), 1u) << joined(events);
  EXPECT_EQ(events[0].rfind("error message=Cannot serve the sysop's console: ", 0), 0u) << events[0];
  EXPECT_NE(dir.read("beckonary.log").find(" node=1 caller=\"JOHN SMITH\" event=error "), std::string::npos);
  holder.hangUp();
  EXPECT_EQ(holder.waitExit(10s), 0);
}

// Eight nodes end their calls at the same moment into one shared log: every
// line is whole and every call's lines are all there.
TEST(SharedLog, EightDoorsAtOnceLeaveOnlyWholeLines) {
  constexpr int DOORS = 8;
  test::TempDir dir;
  std::vector<std::unique_ptr<Call>> calls;
  for (int node = 1; node <= DOORS; ++node) {
    std::vector<std::string> l = lines(fault::doorSys());
    l[3] = std::to_string(node) + "\r";
    std::string dropFile;
    for (const std::string& line : l) dropFile += line + "\n";
    // The drop file's name says what it is: a folder of its own per node.
    const std::string name = "node" + std::to_string(node) + "/DOOR.SYS";
    std::filesystem::create_directories(dir.file("node" + std::to_string(node)));
    dir.write(name, dropFile);
    dir.write("door" + std::to_string(node) + ".cfg", fault::configFor(dir.file(name), "OLD"));
    test::DoorOptions options;
    options.args = {dir.file("door" + std::to_string(node) + ".cfg")};
    options.env["BECKONARY_LOG"] = dir.file("shared.log");
    calls.push_back(std::make_unique<Call>(dir));
    calls.back()->start(options);
  }
  for (auto& call : calls) call->toTheLastWait();
  for (auto& call : calls) call->process().sendCaller(" ");
  for (auto& call : calls) EXPECT_EQ(call->process().waitExit(20s), 0);

  const std::string log = dir.read("shared.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\n');
  std::map<std::string, std::vector<std::string>> byNode;
  for (const std::string& text : lines(log)) {
    auto parsed = host::parseLogLine(text);
    ASSERT_TRUE(parsed) << "a broken line: " << text;
    byNode[parsed->field("node")].push_back(parsed->field("event"));
  }
  ASSERT_EQ(byNode.size(), static_cast<size_t>(DOORS)) << log;
  for (const auto& [node, events] : byNode)
    EXPECT_EQ(events, (std::vector<std::string>{"start", "page", "end", "write-back"})) << "node " << node;
}

// A log that cannot be opened or written changes nothing of the call: the
// caller gets the same bytes, the board the same exit code and drop file.
TEST(UnwritableLog, LeavesTheCallAsItIsAndSaysSoOnce) {
  auto run = [](const std::string& log, std::string& received, std::string& errors, std::string& dropFile) {
    test::TempDir dir;
    dir.write("DOOR.SYS", fault::doorSys());
    dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "OLD"));
    dir.write("file", "");
    test::DoorOptions options;
    options.args = {dir.file("door.cfg")};
    // A folder that is a file cannot hold the log, even for root.
    options.env["BECKONARY_LOG"] = log == "in a file" ? dir.file("file/beckonary.log") : log;
    Call call(dir);
    call.start(options);
    call.toTheLastWait();
    call.process().sendCaller(" ");
    const int code = call.process().waitExit(20s);
    received = call.process().callerReceived();
    errors = call.process().standardError();
    dropFile = dir.read("DOOR.SYS");
    return code;
  };
  struct Unwritable {
    const char* log;
    const char* said;
  };
  const Unwritable unwritable[] = {{"in a file", "cannot open the log "}, {"/dev/full", "cannot write the log /dev/full"}};
  struct Result {
    int code = -1;
    std::string bytes, errors, dropFile;
  };
  Result quiet, results[2];
  inOneClockMinute([&] {
    quiet.code = run("none", quiet.bytes, quiet.errors, quiet.dropFile);
    for (size_t i = 0; i < 2; ++i) results[i].code = run(unwritable[i].log, results[i].bytes, results[i].errors, results[i].dropFile);
  });
  ASSERT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.errors, "");
  for (size_t i = 0; i < 2; ++i) {
    const Unwritable& u = unwritable[i];
    const Result& r = results[i];
    EXPECT_EQ(r.code, 0) << u.log;
    EXPECT_EQ(r.bytes, quiet.bytes) << u.log;
    EXPECT_EQ(r.dropFile, quiet.dropFile) << u.log;
    EXPECT_NE(r.errors.find(u.said), std::string::npos) << r.errors;
    EXPECT_EQ(lines(r.errors).size(), 1u) << "said more than once:\n" << r.errors;
  }
}

// Inside the paging hours the caller gets exactly what a door without them
// sends: one run with hours from now on, one without.
TEST(PagingHours, InsideThemEveryByteStaysAsItIs) {
  auto run = [](std::map<std::string, std::string> env) {
    test::TempDir dir;
    dir.write("DOOR.SYS", fault::doorSys());
    dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "2"));
    test::DoorOptions options;
    options.args = {dir.file("door.cfg")};
    options.env = env;
    Call call(dir);
    call.start(options);
    call.toTheLastWait();
    call.process().sendCaller(" ");
    EXPECT_EQ(call.process().waitExit(20s), 0);
    return call.process().callerReceived();
  };
  std::string without, always, awayThenAlways;
  inOneClockMinute([&] {
    without = run({});
    always = run({{"BECKONARY_HOURS", "00:00-24:00"}});
    awayThenAlways = run({{"BECKONARY_HOURS", hoursAwayFromNow() + ",00:00-24:00"}});
  });
  EXPECT_NE(without.find("\x1b[MBL16T155\x0e"), std::string::npos) << "no tune";
  EXPECT_EQ(always, without);
  EXPECT_EQ(awayThenAlways, without);
}

// Away: no tune, no bells, no page command, no waiting sysop woken.
TEST(PagingHours, OutsideThemNothingRingsAndNoPageCommandRuns) {
  test::TempDir dir;
  dir.write("DOOR.SYS", fault::doorSys());
  dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "2"));
  dir.write("notify", "#!/bin/sh\necho paged > \"$0.ran\"\n");
  chmod(dir.file("notify").c_str(), 0755);
  dir.write("sound.wav", "");
  test::DoorOptions options;
  options.args = {dir.file("door.cfg"), "HOURS=" + hoursAwayFromNow()};
  options.env = {{"BECKONARY_PAGE_COMMAND", dir.file("notify")}, {"BECKONARY_SPEAKER", "wav:" + dir.file("sound.wav")}};
  Call call(dir);
  call.start(options);
  call.expectCaller("continue:");
  call.process().sendCaller(" ");
  call.expectCaller("CHAT :> ");
  call.process().sendCaller("help\r");
  call.expectCaller("left for them.\r\n");
  call.expectCaller("continue:");
  call.process().sendCaller(" ");
  ASSERT_EQ(call.process().waitExit(20s), 0);
  const std::string received = call.process().callerReceived();
  EXPECT_EQ(received.find("\x1b[MB"), std::string::npos) << "the tune was sent";
  EXPECT_EQ(received.find("Press F10"), std::string::npos);
  EXPECT_EQ(received.find('\x07'), std::string::npos) << "a bell was sent";
  usleep(200'000);
  EXPECT_FALSE(std::filesystem::exists(dir.file("notify.ran"))) << "the page command ran";
  // The WAV file holds its header only: no note was played.
  EXPECT_LE(dir.read("sound.wav").size(), 44u);
}

TEST(PagingHours, ABadValueStopsTheStartUpWithOneLine) {
  for (const char* bad : {"9-17", "25:00-02:00", "09:00-09:00", "09:00-17:00,", "09:60-10:00"}) {
    test::TempDir dir;
    dir.write("DOOR.SYS", fault::doorSys());
    dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "1"));
    test::DoorOptions options;
    options.args = {dir.file("door.cfg"), std::string("HOURS=") + bad};
    options.env["BECKONARY_LOG"] = dir.file("beckonary.log");
    test::DoorProcess process(options);
    EXPECT_EQ(process.waitExit(10s), 1) << bad;
    EXPECT_EQ(process.callerReceived(), "") << bad;
    const std::vector<std::string> said = lines(process.standardError());
    ASSERT_EQ(said.size(), 1u) << process.standardError();
    const std::string prefix = "beckonary: ";
    // Named as the sysop wrote it.
    EXPECT_EQ(said[0].rfind(prefix + "HOURS=" + bad + ": ", 0), 0u) << said[0];
    // The log has the same words, without the program's name before them.
    const std::vector<std::string> events = summaries(dir.read("beckonary.log"));
    ASSERT_EQ(events.size(), 1u) << joined(events);
    EXPECT_EQ(events[0], "error message=" + said[0].substr(prefix.size()));
  }
}

// A setting the door does not know stops it before anything else: the log
// keeps that line too, and a word that is no keyword is a warning there.
TEST(LoggedStartUpError, AMisspeltSettingIsKeptInTheLog) {
  test::TempDir dir;
  dir.write("DOOR.SYS", fault::doorSys());
  dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "1"));
  test::DoorOptions options;
  options.args = {dir.file("door.cfg"), "LOG=" + dir.file("beckonary.log"), "CONSOL=none"};
  test::DoorProcess process(options);
  EXPECT_EQ(process.waitExit(10s), 1);
  EXPECT_EQ(process.callerReceived(), "");
  EXPECT_EQ(summaries(dir.read("beckonary.log")),
            std::vector<std::string>{"error message=CONSOL: no such setting (in 'CONSOL=none'); see beckonary --help"});
}

// Without BECKONARY_LOG the log is kept under XDG_STATE_HOME (else HOME),
// in a folder only the door's user can enter.
TEST(DefaultLog, IsMadePrivateUnderTheStateFolder) {
  struct Where {
    std::map<std::string, std::string> env;
    std::string folder;  // under the test's folder
  };
  test::TempDir dir;
  for (const Where& w : {Where{{{"XDG_STATE_HOME", dir.file("state")}}, "state"},
                         Where{{{"HOME", dir.file("home")}}, "home/.local/state"}}) {
    dir.write("DOOR.SYS", fault::doorSys());
    dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "OLD"));
    test::DoorOptions options;
    options.args = {dir.file("door.cfg")};
    options.env = w.env;
    options.env["BECKONARY_LOG"] = "";
    Call call(dir);
    call.start(options);
    call.toTheLastWait();
    call.process().sendCaller(" ");
    ASSERT_EQ(call.process().waitExit(20s), 0) << call.process().standardError();
    const std::string path = dir.file(w.folder + "/beckonary/beckonary.log");
    struct stat folder {}, file {};
    ASSERT_EQ(stat(dir.file(w.folder + "/beckonary").c_str(), &folder), 0) << path;
    ASSERT_EQ(stat(path.c_str(), &file), 0) << path;
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(lines(dir.read(w.folder + "/beckonary/beckonary.log")).size(), 4u);
  }
}

// The events go to the system log as well: with no syslog daemon here, the
// door's attempt to reach /dev/log is what shows (strace), and a door told
// to keep no log makes none.
TEST(SystemLog, GetsTheEventsUnlessNoLogIsKept) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  for (const char* log : {"file", "none"}) {
    test::TempDir dir;
    dir.write("DOOR.SYS", fault::doorSys());
    dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "OLD"));
    test::DoorOptions options;
    options.args = {dir.file("door.cfg")};
    const std::string trace = dir.file("trace");
    options.wrapper = {"/usr/bin/strace", "-f", "-e", "trace=connect,sendto", "-o", trace};
    options.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    if (std::string(log) == "none") options.env["BECKONARY_LOG"] = "none";
    Call call(dir);
    call.start(options);
    call.toTheLastWait();
    call.process().sendCaller(" ");
    ASSERT_EQ(call.process().waitExit(20s), 0);
    const bool reached = dir.read("trace").find("\"/dev/log\"") != std::string::npos;
    EXPECT_EQ(reached, std::string(log) == "file") << log << "\n" << dir.read("trace");
  }
}

// `beckonary --pages` on the log of a thousand calls: the last pages, oldest
// first, one line of at most 80 columns each.
class PageRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    // One real call first, so that the record reads what the door writes.
    dir.write("DOOR.SYS", fault::doorSys());
    dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "OLD"));
    test::DoorOptions options;
    options.args = {dir.file("door.cfg")};
    Call call(dir);
    call.start(options);
    call.toTheLastWait();
    call.process().sendCaller(" ");
    ASSERT_EQ(call.process().waitExit(20s), 0);
    std::string log = dir.read("log/beckonary.log");
    ASSERT_NE(log.find("event=page "), std::string::npos) << log;
    // Then 999 more as nodes 2 to 9 wrote them, with names and reasons of
    // every length; every tenth page away, every third answered.
    for (int i = 2; i <= 1000; ++i) {
      const std::string caller = "CALLER NUMBER " + std::to_string(i) + (i % 7 == 0 ? " WITH A VERY LONG NAME INDEED" : "");
      const std::string node = std::to_string(2 + i % 8);
      const std::string head = "2026-12-25T10:00:00+01:00 node=" + node + " caller=" + host::logValue(caller);
      const std::string result = i % 10 == 0 ? "away" : i % 3 == 0 ? "answered" : "unanswered";
      const std::string reason = "reason " + std::to_string(i) + (i % 5 == 0 ? std::string(30, 'x') : "");
      log += head + " event=start board=PCB14 line=fd port=COM1 minutes=30\n";
      log += head + " event=page result=" + result + (result == "answered" ? " where=attached" : "") +
             " reason=" + host::logValue(reason) + "\n";
      log += head + " event=end how=normal exit_to_dos=no sysop_next=no\n";
    }
    dir.write("log/beckonary.log", log);
  }

  int pages(std::vector<std::string> args, std::string& out, std::string& err) {
    test::DoorOptions options;
    options.args = {"--pages"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.callerSocket = false;
    options.env["BECKONARY_LOG"] = dir.file("log/beckonary.log");
    options.callerOnStdio = test::DoorOptions::Stdio::PIPES;
    test::DoorProcess process(options);
    const int code = process.waitExit(10s);
    out = process.callerReceived();
    err = process.standardError();
    return code;
  }

  test::TempDir dir;
};

size_t columns(const std::string& utf8) {
  size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

TEST_F(PageRecord, ShowsTheLastTwentyOldestFirstEachInEightyColumns) {
  std::string out, err;
  ASSERT_EQ(pages({}, out, err), 0) << err;
  const std::vector<std::string> shown = lines(out);
  ASSERT_EQ(shown.size(), 20u) << out;
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_LE(columns(shown[i]), 80u) << shown[i];
    EXPECT_EQ(shown[i].rfind("2026-12-25 10:00", 0), 0u) << shown[i];
    EXPECT_NE(shown[i].find("CALLER NUMBER " + std::to_string(981 + i)), std::string::npos) << shown[i];
  }
  EXPECT_NE(shown.back().find(" away "), std::string::npos) << shown.back();          // call 1000
  EXPECT_NE(shown[18].find(" answered "), std::string::npos) << shown[18];           // call 999
  EXPECT_NE(shown[17].find(" not answered "), std::string::npos) << shown[17];       // call 998
  EXPECT_NE(shown[17].find("reason 998"), std::string::npos) << shown[17];
}

TEST_F(PageRecord, ShowsAsManyAsAskedAndTheDoorsOwnPage) {
  std::string out, err;
  ASSERT_EQ(pages({"3"}, out, err), 0) << err;
  EXPECT_EQ(lines(out).size(), 3u) << out;
  ASSERT_EQ(pages({"5000"}, out, err), 0) << err;
  const std::vector<std::string> all = lines(out);
  ASSERT_EQ(all.size(), 1000u);
  // The real call's page, first: node 1, the caller, its reason.
  EXPECT_NE(all[0].find("   1  JOHN SMITH "), std::string::npos) << all[0];
  EXPECT_NE(all[0].find(" not answered help"), std::string::npos) << all[0];
}

TEST_F(PageRecord, SaysSoWithoutALogAndRefusesABadCount) {
  std::string out, err;
  for (const char* log : {"none", "missing"}) {
    test::DoorOptions o;
    o.args = {"--pages", std::string("LOG=") + (std::string(log) == "none" ? "none" : dir.file("nothing/here.log"))};
    o.callerSocket = false;
    o.callerOnStdio = test::DoorOptions::Stdio::PIPES;
    test::DoorProcess process(o);
    EXPECT_EQ(process.waitExit(10s), 0) << log;
    EXPECT_EQ(process.callerReceived(), "") << log;
    EXPECT_NE(process.standardError().find("no log"), std::string::npos) << process.standardError();
  }
  // A named pipe or a folder where the log should be: said at once, not
  // waited on.
  ASSERT_EQ(::mkfifo(dir.file("pipe.log").c_str(), 0600), 0);
  for (const char* notAFile : {"pipe.log", "log"}) {
    test::DoorOptions o;
    o.args = {"--pages", "LOG=" + dir.file(notAFile)};
    o.callerSocket = false;
    o.callerOnStdio = test::DoorOptions::Stdio::PIPES;
    test::DoorProcess process(o);
    EXPECT_EQ(process.waitExit(5s), 1) << notAFile;
    EXPECT_EQ(process.callerReceived(), "") << notAFile;
    EXPECT_EQ(process.standardError(), "beckonary: cannot read the log " + dir.file(notAFile) + ": it is not a plain file\n");
  }
  for (const char* bad : {"0", "-3", "many", "3 4"}) {
    std::vector<std::string> args;
    std::istringstream words(bad);
    for (std::string w; words >> w;) args.push_back(w);
    EXPECT_EQ(pages(args, out, err), 2) << bad;
    EXPECT_EQ(out, "") << bad;
    EXPECT_NE(err.find("--pages"), std::string::npos) << err;
  }
}

}  // namespace
