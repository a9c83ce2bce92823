// The program's command line as a sysop meets it: --help and --version, the
// words it does not understand, settings and keywords misspelt, and what it
// says on standard error.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "door/command_line.h"
#include "tests/e2e/fault_helpers.h"
#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;

struct Outcome {
  int code = -1;
  std::string out, err;
};

// The program with these arguments and nothing else: no caller, no terminal.
Outcome runProgram(const std::vector<std::string>& args) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]), close(out[1]), close(err[0]), close(err[1]);
    std::vector<char*> argv = {const_cast<char*>(BECKONARY_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char* env[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("BECKONARY_CONSOLE=none"),
                   const_cast<char*>("BECKONARY_SPEAKER=none"), nullptr};
    setsid();
    execve(argv[0], argv.data(), env);
    _exit(127);
  }
  close(out[1]), close(err[1]);
  Outcome run;
  pollfd fds[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  for (int open = 2; open > 0;) {
    if (poll(fds, 2, 10'000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
      else fds[i].fd = -1, --open;
    }
  }
  close(out[0]), close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Help, NamesEverythingTheProgramTakesIn80Columns) {
  Outcome run = runProgram({"--help"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  for (const std::string& line : linesOf(run.out)) EXPECT_LE(line.size(), 80u) << line;
  // Every setting the command line takes, every kind of line and option,
  // every keyword and every mode.
  std::vector<std::string> named;
  for (std::string_view setting : hostSettingNames())
    if (!setting.starts_with("COM")) named.push_back(std::string(setting) + "=");
  for (const char* text :
       {"COM1..COM4=", "stdio", "fd:N", "tty:/dev/PATH", "listen:HOST:PORT", "connect:HOST:PORT", "none",
        "telnet", "utf8", "nomusic", "LOCAL", "DOORSYS", "DOOR32", "RBBS", "WILDCAT", "PCB121", "PCB122",
        "NETWORK", "PS2", "IRQ=n", "ADDR=&Hhex", "--attach NODE", "--attach SOCKET", "--attach --wait",
        "--pages [N]", "--version", "Exit status"})
    named.push_back(text);
  for (const std::string& text : named) EXPECT_NE(run.out.find(text), std::string::npos) << text;
}

TEST(Help, VersionIsOneLine) {
  Outcome run = runProgram({"--version"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "beckonary " BECKONARY_VERSION "\n");
}

struct UsageCase {
  std::vector<std::string> args;
  std::string said;  // the first line, after "beckonary: "
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.args); }

class UsageError : public ::testing::TestWithParam<UsageCase> {};

// Said in one line, with where to look, and exit code 2; nothing is started.
TEST_P(UsageError, SaysWhatIsWrongAndWhereToLook) {
  Outcome run = runProgram(GetParam().args);
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "beckonary: " + GetParam().said + "\nTry 'beckonary --help'.\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsageError,
    ::testing::Values(UsageCase{{"--help", "door.cfg"}, "--help takes no other words ('door.cfg')"},
                      UsageCase{{"--version", "--help"}, "--version takes no other words ('--help')"},
                      // Taken for a configuration file's name before.
                      UsageCase{{"--foo"}, "unrecognized option '--foo'"},
                      UsageCase{{"-x", "door.cfg", "LOCAL"}, "unrecognized option '-x'"},
                      UsageCase{{"--attach", "1", "2"},
                                "--attach takes a node number, a socket path or --wait, not '1 2'"},
                      UsageCase{{"--attach", "--all"},
                                "--attach takes a node number, a socket path or --wait, not '--all'"}));

// A call on a socket from a DOOR.SYS board, with the words of a case after
// the configuration file.
class Words : public ::testing::Test {
 protected:
  Words() {
    dir.write("DOOR.SYS", dropFile);
    dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "2"));
  }
  std::unique_ptr<test::DoorProcess> start(std::vector<std::string> words,
                                           std::map<std::string, std::string> env = {}) {
    test::DoorOptions options;
    options.args = {dir.file("door.cfg")};
    options.args.insert(options.args.end(), words.begin(), words.end());
    options.env = env;
    return std::make_unique<test::DoorProcess>(options);
  }
  const std::string dropFile = fault::doorSys();
  test::TempDir dir;
};

struct SettingCase {
  std::vector<std::string> words;
  std::map<std::string, std::string> env;
  std::string said;  // how standard error's one line begins
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.words); }

class BadSetting : public Words, public ::testing::WithParamInterface<SettingCase> {};

// Before anything reaches the caller or the drop file: one line naming the
// setting as the sysop wrote it, and exit code 1.
TEST_P(BadSetting, StopsTheDoorNamingItAsWritten) {
  auto door = start(GetParam().words, GetParam().env);
  EXPECT_EQ(door->waitExit(10s), 1);
  const std::string err = door->standardError();
  EXPECT_TRUE(err.starts_with(GetParam().said)) << err;
  EXPECT_EQ(fault::countOf(err, '\n'), 1) << err;
  EXPECT_EQ(door->callerReceived(), "");
  EXPECT_EQ(dir.read("DOOR.SYS"), dropFile);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadSetting,
    ::testing::Values(
        // A misspelt name: dropped without a word before, the call run
        // without the setting.
        SettingCase{{"CONSOL=none"}, {}, "beckonary: CONSOL: no such setting (in 'CONSOL=none'); see beckonary --help\n"},
        SettingCase{{"LOCAL", "com5=stdio"}, {}, "beckonary: com5: no such setting (in 'com5=stdio'); see beckonary --help\n"},
        // A name in another case is the setting: its value is used, and
        // a message about it names it as given.
        SettingCase{{"com1=bogus:1"}, {}, "beckonary: com1: \"bogus:1\""},
        SettingCase{{"Speaker=loud"}, {}, "beckonary: Speaker: unknown value 'loud' (use auto, alsa[:DEVICE], wav:PATH or none)\n"},
        SettingCase{{"console=bogus"}, {}, "beckonary: console=bogus: expected terminal, socket[:PATH] or none\n"},
        // From the environment it is the variable's name.
        SettingCase{{}, {{"BECKONARY_COM1", "bogus:1"}}, "beckonary: BECKONARY_COM1: \"bogus:1\""}));

// A word that is neither a keyword nor a setting is left unused, as the door
// always has, but the sysop is told: LOCL is not LOCAL, and the call is the
// board's caller's, on the line.
TEST_F(Words, AWordThatIsNoKeywordIsNamedAndTheCallGoesOn) {
  auto door = start({"LOCL", "doorsys"});
  EXPECT_NE(door->waitForCaller("continue:", 10s), std::string::npos) << door->standardError();
  EXPECT_EQ(door->standardError(), "beckonary: LOCL: neither a keyword nor a setting; left unused\n");
  door->sendCaller(" ");
  EXPECT_NE(door->waitForCaller("CHAT :> ", 10s), std::string::npos);
  door->hangUp();
  EXPECT_EQ(door->waitExit(10s), 0) << door->standardError();
}

// Every line on standard error is the program's, and where the system said
// why, it says why.
TEST_F(Words, StartUpErrorsSayWhyOnStandardError) {
  std::filesystem::remove(dir.file("DOOR.SYS"));
  auto door = start({});
  EXPECT_EQ(door->waitExit(10s), 1);
  EXPECT_EQ(door->standardError(),
            "beckonary: Could not find ( " + dir.file("DOOR.SYS") + " ): No such file or directory\n");
  EXPECT_EQ(door->callerReceived(), "");
}

}  // namespace
