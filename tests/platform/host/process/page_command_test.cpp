/*
 * Runs real shell scripts through host::PageCommand and checks what they receive, what they
 * inherit and what outlives them. A script is written into a folder of its own, started by run(),
 * and leaves its findings in a record file beside itself. It creates record.done last, so
 * recorded() polls for that marker before it opens the record and does not read a half-written
 * one. The test of a failed start needs no script, since its program does not exist.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/host/process/page_command.h"

namespace fs = std::filesystem;

namespace {

// Owns its folder: the destructor deletes the program and the record with it, so the object has to
// live until the record has been read.
struct Script {
  fs::path folder;
  fs::path program;
  fs::path record;
  explicit Script(const std::string& body) {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/beckonary-page-XXXXXX";
    folder = mkdtemp(tmpl);
    program = folder / "page me";  // a blank in the name: no shell splits it
    record = folder / "record";
    // The temporary stream is closed at the end of this statement. Linux refuses to execute a file
    // that is still open for writing, so a named stream living on would make the start fail.
    std::ofstream(program) << "#!/bin/sh\n" << body;
    chmod(program.c_str(), 0755);
  }
  ~Script() { fs::remove_all(folder); }
  // Looks every 10 ms, so the default of 2000 allows 200 tries. After a timeout it returns
  // whatever the record holds, or an empty string without one, and the caller's comparison fails
  // instead of hanging.
  std::string recorded(int waitMs = 2000) const {
    for (int i = 0; i < waitMs / 10; ++i) {
      std::ifstream in(record.string() + ".done");
      if (in) break;
      usleep(10'000);
    }
    std::ifstream in(record);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST(PageCommand, GetsThePageInItsEnvironmentByteForByte) {
  Script script("printf '%s\\n%s\\n%s\\n%s\\n' \"$BECKONARY_CALLER\" \"$BECKONARY_NODE\" \"$BECKONARY_BOARD\" "
                "\"$BECKONARY_REASON\" > \"$0.record\"; mv \"$0.record\" \"$(dirname \"$0\")/record\"; "
                "touch \"$(dirname \"$0\")/record.done\"\n");
  host::PageCommand command(script.program.string());
  // The reason is full of shell syntax. If a shell expanded it on the way, the text would differ
  // and the touch would leave /tmp/pwned behind.
  host::PageDetails details{"JOHN DOE", "3", "The \"Board\"", "help $(touch /tmp/pwned) ; rm -rf ~ `id` 'x'"};
  ASSERT_TRUE(command.run(details));
  EXPECT_EQ(script.recorded(), "JOHN DOE\n3\nThe \"Board\"\nhelp $(touch /tmp/pwned) ; rm -rf ~ `id` 'x'\n");
  EXPECT_FALSE(fs::exists("/tmp/pwned"));
}

TEST(PageCommand, GetsTheDoorsEnvironmentWithoutTheDoorsOwnSettings) {
  // Sorting gives the variables a fixed order, whatever order the environment has, so the output
  // can be compared as one string.
  Script script("env | grep -E '^(BECKONARY_|PAGE_TEST_)' | sort > \"$0.record\"; "
                "mv \"$0.record\" \"$(dirname \"$0\")/record\"; touch \"$(dirname \"$0\")/record.done\"\n");
  // These go into the test's own environment, which the command inherits. The settings must
  // disappear, the stale reason must give way to the new one, and the variable without the
  // BECKONARY_ prefix must pass through.
  const std::vector<std::pair<const char*, const char*>> doorEnvironment = {
      {"BECKONARY_COM1", "fd:9,telnet"},       {"BECKONARY_CONSOLE", "socket"},
      {"BECKONARY_PAGE_COMMAND", "/bin/true"}, {"BECKONARY_DROPFILE", "/bbs/node1/door.sys"},
      {"BECKONARY_REASON", "a stale reason"},  {"PAGE_TEST_KEPT", "yes"}};
  for (auto [name, value] : doorEnvironment) setenv(name, value, 1);
  host::PageCommand command(script.program.string());
  const bool ran = command.run({"ANNE JONES", "2", "Harbour BBS", "printer on fire"});
  // Cleared before the first assertion, because a failing ASSERT leaves the test at once and the
  // variables would leak into later tests.
  for (auto [name, value] : doorEnvironment) unsetenv(name);
  ASSERT_TRUE(ran);
  EXPECT_EQ(script.recorded(),
            "BECKONARY_BOARD=Harbour BBS\nBECKONARY_CALLER=ANNE JONES\nBECKONARY_NODE=2\n"
            "BECKONARY_REASON=printer on fire\nPAGE_TEST_KEPT=yes\n");
}

TEST(PageCommand, NothingIsLeftRunningWhenTheDoorEnds) {
  // $! is the process id of the background sleep. The closing wait keeps the script itself alive,
  // so two processes are running when endAll() is called.
  Script script("sleep 30 & echo $! > \"$(dirname \"$0\")/record\"; touch \"$(dirname \"$0\")/record.done\"; wait\n");
  pid_t grandchild = 0;
  {
    host::PageCommand command(script.program.string());
    ASSERT_TRUE(command.run({}));
    grandchild = std::stoi(script.recorded());
    // Signal 0 delivers nothing and only asks whether the process exists, which proves that the
    // sleep was running before endAll().
    ASSERT_EQ(kill(grandchild, 0), 0);
    command.endAll();
  }
  // The sleep was in the command's process group and is gone too (it may
  // linger as a zombie of init for a moment).
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string s;
    std::getline(stat, s);
    // The state letter follows the name in parentheses, so ") Z" marks a zombie; a stat file that
    // cannot be read means the process is gone. The loop allows about one second.
    gone = !stat || s.find(") Z") != std::string::npos;
    if (!gone) usleep(10'000);
  }
  EXPECT_TRUE(gone);
}

TEST(PageCommand, AProgramThatCannotStartIsReported) {
  host::PageCommand command("/nonexistent/page-command");
  EXPECT_FALSE(command.run({}));
}

}  // namespace
