// Faults of the board's disk and bad drop files, through the built program:
// the drop file cannot be written back at the end (disk full, a file-size
// limit, a read-only folder or file, the folder gone), and drop files that are
// empty, cut short, binary or have enormous lines. The board must find its old
// file whole or the whole new one, and the door must end with one clear message
// rather than crash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/fault_helpers.h"
#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string lines(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& l : items) out += l + "\r\n";
  return out;
}

std::string dorinfo() {
  return lines({"Harbour BBS", "MORGAN", "ASHDOWN", "COM1", "2400 BAUD,N,8,1", "1", "JOHN", "SMITH", "Leeds", "1",
                "30", "45"});
}

std::string callinfo() {
  return lines({"JOHN SMITH", "3", "Leeds", "50", "60", "COLOR", "SECRET", "17", "12", "10:15", "10:20", "1,2,3",
                "5", "12.5", "2048", "100", "555-123-4567", "12/20/26", "EXPERT", "Z", "ABCDEFGHIJKLMN", "42", "24",
                "7", "5", "9", "8", "REMOTE", "COM1"});
}

struct Family {
  const char* name;
  const char* fileName;
  std::function<std::string()> content;
  int lineCount;  // of the text the door writes back; 0 for the 128-byte record
};

void PrintTo(const Family& c, std::ostream* os) { *os << c.name; }

const Family FAMILIES[] = {
    {"DoorSys", "DOOR.SYS", [] { return fault::doorSys(); }, 31},
    {"Dorinfo", "DORINFO1.DEF", dorinfo, 12},
    {"Callinfo", "CALLINFO.BBS", callinfo, 29},
    {"Pcboard", "PCBOARD.SYS", [] { return fault::pcboardSys(); }, 0},
};

// What the board finds after the door: its old file, or a whole new one.
void expectOldOrWhole(const Family& family, const std::string& written, const std::string& old) {
  if (written == old) return;
  if (family.lineCount > 0) {
    EXPECT_TRUE(fault::wholeTextDropFile(written, family.lineCount)) << "a partial drop file:\n" << written;
  } else {
    EXPECT_EQ(written.size(), std::max<size_t>(old.size(), 128)) << "the record is written whole, in place";
    if (old.size() > 128) {
      EXPECT_EQ(written.substr(128), old.substr(128));
    }
  }
}

// ---- The drop file cannot be written back ----

enum class WriteFault { DISK_FULL, FILE_SIZE_LIMIT, FOLDER_READ_ONLY, FILE_READ_ONLY, FOLDER_VANISHES };
enum class Ending { LAST_KEY, SIGHUP_FROM_BOARD, CALLER_HANGS_UP };

struct WriteCase {
  const char* name;
  WriteFault fault;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

const WriteCase WRITE_FAULTS[] = {
    {"DiskFull", WriteFault::DISK_FULL},
    {"FileSizeLimit", WriteFault::FILE_SIZE_LIMIT},
    {"FolderReadOnly", WriteFault::FOLDER_READ_ONLY},
    {"FileReadOnly", WriteFault::FILE_READ_ONLY},
    {"FolderVanishes", WriteFault::FOLDER_VANISHES},
};

class WriteBackFault : public ::testing::TestWithParam<std::tuple<Family, WriteCase, Ending>> {
 protected:
  test::TempDir dir;
  fault::MountGuard mountGuard;  // taken away before the folder is
};

TEST_P(WriteBackFault, LeavesTheOldFileWholeAndEndsWithOneMessage) {
  const auto& [family, c, ending] = GetParam();
  const std::string node = dir.file("node1");
  const std::string path = node + "/" + family.fileName;
  const std::string old = family.content();
  mkdir(node.c_str(), 0755);
  dir.write("door.cfg", fault::configFor(path, "2"));
  dir.write("notify", "#!/bin/sh\nsleep 30\n");
  chmod(dir.file("notify").c_str(), 0755);

  switch (c.fault) {
    case WriteFault::DISK_FULL:
      if (!mountGuard.tmpfs(node, 64 * 1024)) GTEST_SKIP() << "needs root to mount a small file system";
      break;
    default:
      break;
  }
  fault::MountGuard fileGuard;
  {
    std::ofstream out(path, std::ios::binary);
    out << old;
  }
  if (c.fault == WriteFault::DISK_FULL) fault::fillUp(node);
  if (c.fault == WriteFault::FOLDER_READ_ONLY) {
    if (geteuid() == 0) {
      if (!mountGuard.readOnly(node)) GTEST_SKIP() << "cannot mount the folder read-only";
    } else {
      chmod(node.c_str(), 0555);
    }
  }
  if (c.fault == WriteFault::FILE_READ_ONLY) {
    if (geteuid() == 0) {
      if (!fileGuard.readOnly(path)) GTEST_SKIP() << "cannot mount the file read-only";
    } else {
      chmod(path.c_str(), 0444);
    }
  }

  test::DoorOptions options;
  options.args = {dir.file("door.cfg")};
  // The sysop's console on a terminal, which must be given back as it was
  // however the door ends.
  options.consolePty = true;
  options.env["BECKONARY_CONSOLE"] = "terminal";
  options.env["BECKONARY_PAGE_COMMAND"] = dir.file("notify");
  const termios fresh = fault::freshPtySettings();
  std::unique_ptr<test::DoorProcess> process;
  if (c.fault == WriteFault::FILE_SIZE_LIMIT) {
    // The limit holds for the door alone: it is set around the fork.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = family.lineCount == 0 ? 128 : 32;  // room for the record, not for a text file
    setrlimit(RLIMIT_FSIZE, &small);
    process = std::make_unique<test::DoorProcess>(options);
    setrlimit(RLIMIT_FSIZE, &saved);
  } else {
    process = std::make_unique<test::DoorProcess>(options);
  }

  size_t at = process->waitForCaller("continue:", 10s);
  ASSERT_NE(at, std::string::npos) << process->standardError();
  if (c.fault == WriteFault::FOLDER_VANISHES) std::filesystem::remove_all(node);
  Clock::time_point endAt;
  switch (ending) {
    case Ending::LAST_KEY:
      process->sendCaller(" ");
      at = process->waitForCaller("CHAT :> ", 10s, at);
      process->sendCaller("\r");
      at = process->waitForCaller("continue:", 10s, at);
      ASSERT_NE(at, std::string::npos);
      endAt = Clock::now();
      process->sendCaller("x");
      break;
    case Ending::SIGHUP_FROM_BOARD:
      endAt = Clock::now();
      kill(process->pid(), SIGHUP);
      break;
    case Ending::CALLER_HANGS_UP:
      endAt = Clock::now();
      process->hangUp();
      break;
  }
  if ((c.fault == WriteFault::DISK_FULL || c.fault == WriteFault::FILE_SIZE_LIMIT) && family.lineCount == 0) {
    // The record is rewritten in place over its own bytes: it needs no new
    // room and never grows the file.
    EXPECT_EQ(process->waitExit(5s), 0) << process->standardError();
    EXPECT_LT(Clock::now() - endAt, 1s);
    const std::string written = fault::readFile(path);
    expectOldOrWhole(family, written, old);
    EXPECT_EQ(written.substr(0, 8), "-10 -1-1") << "the flags written back, the page bell on";
    EXPECT_EQ(fault::processesLeftBehind(process->pid()), std::vector<pid_t>{});
    return;
  }
  EXPECT_EQ(process->waitExit(5s), 1) << process->standardError();
  EXPECT_LT(Clock::now() - endAt, 1s);
  termios after{};
  ASSERT_TRUE(fault::slaveSettings(process->consoleFd(), after));
  EXPECT_TRUE(fault::sameSettings(after, fresh)) << "the console's terminal was not given back as it was";
  EXPECT_EQ(fault::processesLeftBehind(process->pid()), std::vector<pid_t>{}) << "the page command outlived the door";
  const std::string err = process->standardError();
  EXPECT_NE(err.find("Could not write back ( " + path + " )"), std::string::npos) << err;
  EXPECT_EQ(fault::countOf(err, '\n'), 1) << "one line: " << err;
  EXPECT_FALSE(fault::crashed(1, err)) << err;

  if (c.fault == WriteFault::FOLDER_VANISHES) {
    EXPECT_FALSE(std::filesystem::exists(node)) << "nothing is made in the board's place";
  } else {
    EXPECT_EQ(fault::readFile(path), old) << "the board's file is left as it was";
    std::vector<std::string> expected = {family.fileName};
    if (c.fault == WriteFault::DISK_FULL) expected.push_back("filler");
    EXPECT_EQ(fault::strayFiles(node, expected), std::vector<std::string>{});
  }
}

const char* endingName(Ending e) {
  switch (e) {
    case Ending::LAST_KEY: return "LastKey";
    case Ending::SIGHUP_FROM_BOARD: return "Sighup";
    case Ending::CALLER_HANGS_UP: return "CallerHangsUp";
  }
  return "";
}

void PrintTo(Ending e, std::ostream* os) { *os << endingName(e); }

INSTANTIATE_TEST_SUITE_P(Faults, WriteBackFault,
                         ::testing::Combine(::testing::ValuesIn(FAMILIES), ::testing::ValuesIn(WRITE_FAULTS),
                                            ::testing::Values(Ending::LAST_KEY, Ending::SIGHUP_FROM_BOARD,
                                                              Ending::CALLER_HANGS_UP)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name +
                                  "_" + endingName(std::get<2>(info.param));
                         });

// ---- Bad drop files ----

struct BadContent {
  const char* name;
  std::function<std::string(const std::string& good)> make;
};

void PrintTo(const BadContent& c, std::ostream* os) { *os << c.name; }

std::string binaryNoise(const std::string&) {
  std::string s;
  uint32_t x = 2463534242u;
  for (int i = 0; i < 4096; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    s += static_cast<char>(x & 0xFF);
  }
  return s;
}

// Every line of the good file made 100,000 characters long.
std::string longLines(const std::string& good) {
  std::string out;
  size_t at = 0;
  while (at < good.size()) {
    size_t end = good.find("\r\n", at);
    std::string line = good.substr(at, end == std::string::npos ? std::string::npos : end - at);
    line.resize(100'000, 'A');
    out += line + "\r\n";
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return out;
}

const BadContent BAD_CONTENTS[] = {
    {"Empty", [](const std::string&) { return std::string(); }},
    {"CutInHalf", [](const std::string& good) { return good.substr(0, good.size() / 2); }},
    {"CutAfterTenBytes", [](const std::string& good) { return good.substr(0, 10); }},
    {"Binary", binaryNoise},
    {"LinesOf100000Characters", longLines},
    {"OneLineWithoutEnd", [](const std::string&) { return std::string(300'000, 'Z'); }},
    {"NulBytes", [](const std::string& good) { return std::string(good.size(), '\0'); }},
};

class BadDropFile : public ::testing::TestWithParam<std::tuple<Family, BadContent>> {};

TEST_P(BadDropFile, RunsByTheRulesOrEndsTheStartUpWithOneMessage) {
  const auto& [family, bad] = GetParam();
  test::TempDir dir;
  const std::string path = dir.file(family.fileName);
  const std::string old = bad.make(family.content());
  dir.write(family.fileName, old);
  dir.write("door.cfg", fault::configFor(path, "2"));
  test::DoorOptions options;
  options.args = {dir.file("door.cfg")};
  test::DoorProcess process(options);

  // The door either ends its start-up or serves the call; a call is played
  // through with a key at each prompt. A file that names no port makes a call
  // the door takes as local, with no console here to answer it: the board
  // ends that one with SIGHUP.
  int code = -2;
  size_t at = 0;
  for (const char* prompt : {"continue:", "CHAT :> ", "continue:"}) {
    size_t found = std::string::npos;
    for (int i = 0; i < 100 && found == std::string::npos; ++i) {
      found = process.waitForCaller(prompt, 30ms, at);
      int status = 0;
      if (found == std::string::npos && waitpid(process.pid(), &status, WNOHANG | WNOWAIT) == process.pid()) break;
    }
    if (found == std::string::npos) break;
    at = found;
    process.sendCaller(std::string(prompt) == "CHAT :> " ? "\r" : " ");
  }
  int status = 0;
  if (waitpid(process.pid(), &status, WNOHANG | WNOWAIT) != process.pid() && at == 0) kill(process.pid(), SIGHUP);
  code = process.waitExit(5s);
  const std::string err = process.standardError();
  ASSERT_FALSE(fault::crashed(code, err)) << "exit " << code << "\n" << err;
  if (code == 1) {
    // A port with no line set has a second line naming the setting to give.
    const bool noLine = err.rfind("beckonary: Error -9 opening comm port\n", 0) == 0;
    EXPECT_EQ(fault::countOf(err, '\n'), noLine ? 2 : 1) << "one clear message: " << err;
    EXPECT_EQ(dir.read(family.fileName), old) << "a start-up that failed writes nothing";
  } else {
    expectOldOrWhole(family, dir.read(family.fileName), old);
  }
  EXPECT_EQ(fault::strayFiles(dir.path, {family.fileName, "door.cfg"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Files, BadDropFile,
                         ::testing::Combine(::testing::ValuesIn(FAMILIES), ::testing::ValuesIn(BAD_CONTENTS)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A drop file the door cannot reach at all ends the start-up: nothing is
// written, nothing reaches the caller.
struct UnreachableCase {
  const char* name;
  std::function<std::string(const test::TempDir&)> prepare;  // returns the drop file's path
  const char* message;
};

void PrintTo(const UnreachableCase& c, std::ostream* os) { *os << c.name; }

class UnreachableDropFile : public ::testing::TestWithParam<UnreachableCase> {};

TEST_P(UnreachableDropFile, EndsTheStartUpWithExitCodeOne) {
  test::TempDir dir;
  const std::string path = GetParam().prepare(dir);
  dir.write("door.cfg", fault::configFor(path, "2"));
  test::DoorOptions options;
  options.args = {dir.file("door.cfg")};
  test::DoorProcess process(options);
  EXPECT_EQ(process.waitExit(5s), 1);
  const std::string err = process.standardError();
  EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
  EXPECT_EQ(fault::countOf(err, '\n'), 1) << err;
  EXPECT_EQ(process.callerReceived(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreachableDropFile,
    ::testing::Values(
        UnreachableCase{"MissingFolder", [](const test::TempDir& d) { return d.file("gone/DOOR.SYS"); }, "gone/DOOR.SYS"},
        UnreachableCase{"FolderInPlaceOfTheFile",
                        [](const test::TempDir& d) {
                          mkdir(d.file("DOOR.SYS").c_str(), 0755);
                          return d.file("DOOR.SYS");
                        },
                        "DOOR.SYS"},
        UnreachableCase{"PcboardFolderInPlaceOfTheFile",
                        [](const test::TempDir& d) {
                          mkdir(d.file("PCBOARD.SYS").c_str(), 0755);
                          return d.file("PCBOARD.SYS");
                        },
                        "PCBOARD.SYS"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A sysop who runs the door in a terminal has the door's standard error on the
// screen the console draws. The line saying why the drop file could not be
// written back must still be there once the door has given the terminal back,
// not drawn over or lost with the alternate screen.
TEST(WriteBackFailureMessage, IsLeftOnTheSysopsTerminal) {
  test::TempDir dir;
  const std::string node = dir.file("node1");
  mkdir(node.c_str(), 0755);
  dir.write("node1/DOOR.SYS", fault::doorSys());
  dir.write("door.cfg", fault::configFor(node + "/DOOR.SYS", "2"));
  test::DoorOptions options;
  options.args = {dir.file("door.cfg")};
  options.consolePty = true;
  options.standardErrorOnConsole = true;
  options.env["BECKONARY_CONSOLE"] = "terminal";
  test::DoorProcess process(options);
  std::string screen;
  ASSERT_NE(process.waitForCaller("continue:", 10s), std::string::npos);
  for (auto end = Clock::now() + 10s; Clock::now() < end && screen.find("\x1b[?1049h") == std::string::npos;)
    screen += process.readConsole(20ms);
  ASSERT_NE(screen.find("\x1b[?1049h"), std::string::npos) << "the console took the alternate screen";
  std::filesystem::remove_all(node);
  process.hangUp();
  EXPECT_EQ(process.waitExit(5s), 1);
  screen += process.readConsole(0ms);
  const size_t givenBack = screen.rfind("\x1b[?1049l");
  ASSERT_NE(givenBack, std::string::npos) << "the console gave the terminal back";
  EXPECT_NE(screen.find("Could not write back ( " + node + "/DOOR.SYS ): No such file or directory", givenBack),
            std::string::npos)
      << screen.substr(givenBack);
}

}  // namespace
