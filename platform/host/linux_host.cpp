/*
 * Gives the machine its clock, waits, console, shell and exit through Linux calls. The console is
 * made on the first request, suspended while a shell runs, and restored ahead of the registered
 * routines. The destructor and terminate() both go through restoreAll(), which empties its list as
 * it goes.
 */
#include "platform/host/linux_host.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace host {

int64_t SystemClock::monotonicMicros() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

pc::LocalTime SystemClock::localTime() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  pc::LocalTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.weekday = local.tm_wday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  t.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
  return t;
}

LinuxHost::LinuxHost() = default;

LinuxHost::~LinuxHost() { restoreAll(); }

void LinuxHost::wait(std::span<pollfd> fds, int64_t timeoutMicros) {
  // Rounded up so that a wait does not end before its tick: 1500 microseconds become 2 ms, not 1.
  int ms = static_cast<int>(std::min<int64_t>((timeoutMicros + 999) / 1000, 60'000));
  int rc = ::poll(fds.data(), fds.size(), ms);
  (void)rc;  // EINTR and errors: the caller polls its clients again anyway
}

pc::Console* LinuxHost::console() {
  if (!consoleTried_) {
    consoleTried_ = true;
    if (consoleFactory_) console_ = consoleFactory_();
  }
  return console_.get();
}

int LinuxHost::runCommandProcessor() {
  const char* shell = std::getenv("SHELL");
  if (!shell || !*shell) shell = "/bin/sh";
  if (console_) console_->suspend();
  // Stays -1 when fork fails; that does not read as a normal exit, so -1 is returned.
  int status = -1;
  pid_t pid = fork();
  if (pid == 0) {
    execl(shell, shell, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (console_) console_->resume();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void LinuxHost::restoreAll() {
  if (console_) console_->restore();
  while (!restorers_.empty()) {
    // Taken off the list before it runs, so a nested restoreAll() cannot run it twice.
    auto r = std::move(restorers_.back());
    restorers_.pop_back();
    r();
  }
}

void LinuxHost::terminate(int code) {
  restoreAll();
  std::fflush(nullptr);
  // Runs no destructors or atexit routines, hence the restoring and flushing above.
  std::_Exit(code);
}

}  // namespace host
