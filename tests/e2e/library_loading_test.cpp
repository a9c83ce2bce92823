// The terminal library and the sound library are mapped into the built
// program only when a call uses them: read from the running door's memory map
// while it waits for the caller. Where one is missing or is not the library
// it should be, the console goes headless or the speaker silent, with one
// line on standard error, and the call goes on.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;

std::string doorSys() {
  const std::string lines[] = {"COM1:", "2400", "8", "1", "2400", "Y", "Y", "Y", "Y", "JOHN SMITH", "Leeds",
                               "555-1234", "555-9876", "secret", "10", "5", "12-21-26", "3600", "60", "GR", "23",
                               "Y", "", "", "", "1", "0", "0", "0", "0", "2048"};
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Where this system keeps the maths library, which every program here has.
std::string mathsLibraryPath() {
  void* handle = ::dlopen("libm.so.6", RTLD_NOW | RTLD_NOLOAD);
  link_map* map = nullptr;
  if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return "";
  return map->l_name;
}

struct Mapped {
  bool curses = false;    // libncursesw
  bool terminfo = false;  // libtinfo
  bool sound = false;     // libasound
};

Mapped mappedLibraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  Mapped mapped;
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string name = line.substr(slash + 1);
    mapped.curses |= name.rfind("libncursesw.so", 0) == 0;
    mapped.terminfo |= name.rfind("libtinfo.so", 0) == 0;
    mapped.sound |= name.rfind("libasound.so", 0) == 0;
  }
  return mapped;
}

class LibraryLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("DOOR.SYS", doorSys());
    dir.write("door.cfg", dir.file("DOOR.SYS") + "\r\nHarbour BBS\r\nMorgan\r\nAshdown\r\n2\r\n");
  }

  // The door, with the caller on a socket, up to the first wait for a key.
  void startDoor(const std::map<std::string, std::string>& env, bool consolePty) {
    test::DoorOptions options;
    options.args = {dir.file("door.cfg")};
    options.env = env;
    options.consolePty = consolePty;
    door = std::make_unique<test::DoorProcess>(options);
    ASSERT_NE(door->waitForCaller("continue:", 15s), std::string::npos) << door->standardError();
  }

  // The console starts with the first screen update: true once the sysop's
  // terminal shows the prompt too.
  static bool consoleShowsThePrompt(test::DoorProcess& process) {
    std::string drawn;
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (drawn.find("continue:") == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      drawn += process.readConsole(50ms);
    }
    return true;
  }

  // Hangs up and expects the door to end as after any hang-up.
  void hangUpAndExpectTheEnd() {
    door->hangUp();
    EXPECT_EQ(door->waitExit(10s), 0) << door->standardError();
  }

  test::TempDir dir;
  test::TempDir libraryDir;
  std::unique_ptr<test::DoorProcess> door;
};

struct SettingCase {
  const char* name;
  std::map<std::string, std::string> env;
  bool consolePty;
  bool cursesMapped;
  bool soundMapped;
};

TEST_F(LibraryLoading, OnlyTheLibrariesOfTheChosenConsoleAndSpeakerAreMapped) {
  const SettingCase cases[] = {
      {"no console, no speaker", {{"BECKONARY_CONSOLE", "none"}, {"BECKONARY_SPEAKER", "none"}}, false, false, false},
      {"console on a socket", {{"BECKONARY_CONSOLE", "socket:" + dir.file("node.sock")}}, false, false, false},
      {"default console without a controlling terminal", {{"BECKONARY_CONSOLE", ""}}, false, false, false},
      {"speaker into a WAV file", {{"BECKONARY_SPEAKER", "wav:" + dir.file("tune.wav")}}, false, false, false},
      {"terminal console", {{"BECKONARY_CONSOLE", "terminal"}}, true, true, false},
      {"default console on the controlling terminal", {}, true, true, false},
      {"speaker auto", {{"BECKONARY_SPEAKER", "auto"}}, false, false, true},
      {"speaker on a device", {{"BECKONARY_SPEAKER", "alsa:null"}}, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startDoor(c.env, c.consolePty);
    if (HasFatalFailure()) return;
    if (c.cursesMapped) {
      ASSERT_TRUE(consoleShowsThePrompt(*door));
    }
    const Mapped mapped = mappedLibraries(door->pid());
    EXPECT_EQ(mapped.curses, c.cursesMapped);
    EXPECT_EQ(mapped.terminfo, c.cursesMapped);
    EXPECT_EQ(mapped.sound, c.soundMapped);
    hangUpAndExpectTheEnd();
  }
}

// Every shared library is work for the loader at each start, before the
// caller sees anything: a call with neither console nor speaker maps the C
// library and the loader alone.
TEST_F(LibraryLoading, ACallWithoutConsoleOrSpeakerMapsOnlyTheCLibrary) {
#ifndef BECKONARY_NEEDS_ONLY_LIBC
  GTEST_SKIP() << "this build links the shared C++ runtime or a sanitizer's";
#endif
  startDoor({{"BECKONARY_CONSOLE", "none"}, {"BECKONARY_SPEAKER", "none"}}, false);
  if (HasFatalFailure()) return;
  std::ifstream maps("/proc/" + std::to_string(door->pid()) + "/maps");
  std::string others;
  for (std::string line; std::getline(maps, line);) {
    const size_t slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string name = line.substr(slash + 1);
    if (name.find(".so") == std::string::npos || name == "libc.so.6" || name.rfind("ld-linux", 0) == 0) continue;
    if (others.find(name) == std::string::npos) others += name + " ";
  }
  EXPECT_EQ(others, "");
  hangUpAndExpectTheEnd();
}

TEST_F(LibraryLoading, TheAttachingTerminalMapsTheTerminalLibraryAndTheDoorDoesNot) {
  const std::string socket = dir.file("node.sock");
  startDoor({{"BECKONARY_CONSOLE", "socket:" + socket}}, false);
  struct stat st {};
  for (int i = 0; i < 200 && lstat(socket.c_str(), &st) != 0; ++i) usleep(10'000);
  test::DoorOptions options;
  options.args = {"--attach", socket};
  options.callerSocket = false;
  options.consolePty = true;
  test::DoorProcess client(options);
  ASSERT_TRUE(consoleShowsThePrompt(client)) << client.standardError();

  EXPECT_TRUE(mappedLibraries(client.pid()).curses);
  EXPECT_FALSE(mappedLibraries(door->pid()).curses);
  client.sendConsole("\x1d");  // Ctrl-] detaches
  EXPECT_EQ(client.waitExit(5s), 0);
  hangUpAndExpectTheEnd();
}

// A library the loader cannot take (not an object file), or one that is some
// other library under the expected name: the call goes on without it.
struct BrokenCase {
  const char* name;
  const char* soname;
  bool notAnObject;  // else another library stands in for it
  std::map<std::string, std::string> env;
  bool consolePty;
  const char* said;
};

TEST_F(LibraryLoading, AMissingOrWrongLibraryLeavesTheCallGoingWithOneLine) {
  const BrokenCase cases[] = {
      {"terminal library not an object", "libncursesw.so.6", true, {{"BECKONARY_CONSOLE", "terminal"}}, true,
       "beckonary: no local screen: "},
      {"terminal library without its functions", "libncursesw.so.6", false, {{"BECKONARY_CONSOLE", "terminal"}},
       true, "beckonary: no local screen: "},
      {"sound library not an object", "libasound.so.2", true, {{"BECKONARY_SPEAKER", "alsa"}}, false,
       "beckonary: BECKONARY_SPEAKER: cannot open sound device default: "},
      {"sound library without its functions", "libasound.so.2", false, {{"BECKONARY_SPEAKER", "alsa"}}, false,
       "beckonary: BECKONARY_SPEAKER: cannot open sound device default: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir libraries;
    if (c.notAnObject) {
      libraries.write(c.soname, "not a shared object\n");
    } else {
      // A real library, but none of the functions.
      const std::string maths = mathsLibraryPath();
      ASSERT_FALSE(maths.empty());
      ASSERT_EQ(::symlink(maths.c_str(), libraries.file(c.soname).c_str()), 0);
    }
    auto env = c.env;
    env["LD_LIBRARY_PATH"] = libraries.path;
    startDoor(env, c.consolePty);
    if (HasFatalFailure()) return;
    door->sendCaller(" ");
    EXPECT_NE(door->waitForCaller("CHAT :> ", 15s), std::string::npos) << "the call goes on";
    hangUpAndExpectTheEnd();
    const std::string said = door->standardError();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find(c.soname), std::string::npos) << "names the library: " << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

// With the speaker on auto and no sound device, a sysop trying the door at a
// terminal would wait for a tune that never sounds: told once, on that
// terminal. A board's log (standard error elsewhere) is not told at every
// call.
TEST_F(LibraryLoading, ASilentAutoSpeakerIsToldToTheSysopsTerminalOnce) {
  libraryDir.write("libasound.so.2", "not a shared object\n");
  const std::string note = "the paging tune is silent here";
  for (bool onTerminal : {true, false}) {
    SCOPED_TRACE(onTerminal ? "standard error on the sysop's terminal" : "standard error a board's log");
    test::DoorOptions options;
    options.args = {dir.file("door.cfg")};
    options.env = {{"BECKONARY_SPEAKER", "auto"}, {"LD_LIBRARY_PATH", libraryDir.path}};
    options.consolePty = true;
    options.standardErrorOnConsole = onTerminal;
    test::DoorProcess process(options);
    ASSERT_NE(process.waitForCaller("continue:", 15s), std::string::npos) << process.standardError();
    std::string terminal;
    for (auto end = std::chrono::steady_clock::now() + 1s; std::chrono::steady_clock::now() < end;)
      terminal += process.readConsole(50ms);
    process.hangUp();
    EXPECT_EQ(process.waitExit(10s), 0) << process.standardError();
    terminal += process.readConsole(200ms);
    size_t count = 0;
    for (size_t at = terminal.find(note); at != std::string::npos; at = terminal.find(note, at + 1)) ++count;
    EXPECT_EQ(count, onTerminal ? 1u : 0u) << terminal;
    EXPECT_EQ(process.standardError().find(note), std::string::npos) << process.standardError();
  }
}

}  // namespace
