#include "platform/host/process/page_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/text/cp437.h"

extern char** environ;

namespace host {

namespace {

// The door's own settings (its lines, console, page command, drop file ...)
// are the door's business, and a caller's texts of the same names must not
// come from anywhere but the page itself: every BECKONARY_ variable is left
// out, and the page's four are added.
bool isDoorVariable(const char* entry) { return std::strncmp(entry, "BECKONARY_", 10) == 0; }

// Texts from the caller and the board may hold any byte: the program gets
// them in UTF-8, without the control characters and escape sequences that
// would reach whatever terminal or message it shows them on.
std::string variable(const char* name, const std::string& value) {
  return std::string(name) + '=' + printableUtf8(value);
}

}  // namespace

bool PageCommand::run(const PageDetails& details) {
  reap();
  std::vector<std::string> strings;
  for (char** e = environ; e && *e; ++e)
    if (!isDoorVariable(*e)) strings.emplace_back(*e);
  strings.push_back(variable("BECKONARY_CALLER", details.caller));
  strings.push_back(variable("BECKONARY_NODE", details.node));
  strings.push_back(variable("BECKONARY_BOARD", details.board));
  strings.push_back(variable("BECKONARY_REASON", details.reason));
  std::vector<char*> envp;
  for (auto& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = program_;
  char* argv[] = {program.data(), nullptr};

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that the door can end it with everything it
  // started; default signal handling, whatever the door ignores.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // Standard input and output may be the caller's line: the program must
  // neither read the caller's keys nor write to the caller's screen. Standard
  // error stays the door's own (set-up has made it /dev/null where it was the
  // caller's line). Nothing else goes along, the caller's socket above all,
  // which would keep the call open after the door has ended.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &files, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    const std::string line = "cannot run page command " + program_ + ": " + std::strerror(rc);
    if (say_) say_(line);
    else std::fprintf(stderr, "beckonary: %s\n", line.c_str());
    return false;
  }
  children_.push_back(pid);
  return true;
}

void PageCommand::reap() {
  std::vector<pid_t> running;
  for (pid_t pid : children_) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) running.push_back(pid);
  }
  children_ = std::move(running);
}

void PageCommand::endAll() {
  for (pid_t pid : children_) kill(-pid, SIGTERM);
  for (pid_t pid : children_) {
    int status = 0;
    // Give it a moment to go; then it is killed outright.
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid, &status, WNOHANG) != 0) break;
      usleep(10'000);
      if (i == 49) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
    }
  }
  children_.clear();
}

}  // namespace host
