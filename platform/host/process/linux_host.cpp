#include "platform/host/process/linux_host.h"

#include "platform/host/process/controlling_terminal.h"
#include "platform/host/process/log_file.h"
#include "platform/host/process/page_command.h"
#include "platform/host/process/settings.h"
#include "platform/host/process/standard_error.h"
#include "platform/pc/uart.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace host {

int64_t SystemClock::monotonicMicros() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

pc::LocalTime SystemClock::localTime() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return localTimeAt(ts);
}

pc::LocalTime SystemClock::localTimeAt(const timespec& moment) const {
  if (!cacheValid_ || moment.tv_sec != cachedSecond_) {
    tm local{};
    localtime_r(&moment.tv_sec, &local);
    cached_.year = local.tm_year + 1900;
    cached_.month = local.tm_mon + 1;
    cached_.day = local.tm_mday;
    cached_.weekday = local.tm_wday;
    cached_.hour = local.tm_hour;
    cached_.minute = local.tm_min;
    cached_.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second reads as :59
    cachedSecond_ = moment.tv_sec;
    cacheValid_ = true;
  }
  pc::LocalTime t = cached_;
  t.hundredths = static_cast<int>(moment.tv_nsec / 10'000'000);
  return t;
}

LinuxHost::LinuxHost() = default;

LinuxHost::~LinuxHost() { restoreAll(); }

void LinuxHost::noteCallerLine(int fd) {
  if (isControllingTerminal(fd)) callerOnTerminal_ = true;
}

void LinuxHost::wait(std::span<pollfd> fds, int64_t timeoutMicros) {
  // The door's first wait comes once the caller's first screen has gone
  // out: the log held since the start is written now.
  if (log_ && log_->holding()) log_->release();
  // Round up so that a wait for a due tick does not return just before it.
  int ms = static_cast<int>(std::clamp<int64_t>((timeoutMicros + 999) / 1000, 0, 60'000));
  const int wake = signalWakeDescriptor();
  if (wake >= 0 && !fds.empty() && fds.back().fd == wake) {
    // The machine put the wake-up last: the list is polled as it is.
    int rc = ::poll(fds.data(), fds.size(), ms);
    if (rc > 0 && fds.back().revents) drainSignalWake();
    if (rc <= 0)
      for (pollfd& p : fds) p.revents = 0;
    return;
  }
  // Kept between waits: a wait a key costs no allocation.
  std::vector<pollfd>& all = pollSet_;
  all.assign(fds.begin(), fds.end());
  if (wake >= 0) all.push_back(pollfd{wake, POLLIN, 0});
  int rc = ::poll(all.data(), all.size(), ms);
  if (rc > 0 && wake >= 0 && all.back().revents) drainSignalWake();
  // EINTR and other errors: the machine polls its clients again anyway.
  for (size_t i = 0; i < fds.size(); ++i) fds[i].revents = rc > 0 ? all[i].revents : 0;
}

int LinuxHost::wakeDescriptor() const { return signalWakeDescriptor(); }

pc::Console* LinuxHost::console() {
  if (!consoleTried_) {
    consoleTried_ = true;
    if (consoleFactory_) console_ = consoleFactory_();
  }
  return console_.get();
}

pc::Result LinuxHost::startConsole() {
  console();
  if (consoleFailure_.empty()) return {};
  return pc::failure(consoleFailure_);
}

namespace {

// The child: the sysop's terminal as its standard streams, the signal
// dispositions a shell expects.
[[noreturn]] void execShell(const char* shell, int tty) {
  for (int fd = 0; fd <= 2; ++fd) ::dup2(tty, fd);
  // Nothing else of the door's goes along: the caller's line above all,
  // which the shell could otherwise write to, or hold open after the door
  // has hung it up.
  if (::close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < 65536; ++fd) ::close(fd);
  }
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM}) ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execl(shell, shell, static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

int LinuxHost::runCommandProcessor() {
  pc::Console* c = console();
  if (!c || c->terminalDescriptor() < 0) return -1;
  const int tty = c->terminalDescriptor();
  const char* shell = std::getenv("SHELL");
  if (!shell || !*shell) shell = "/bin/sh";
  c->suspend();
  // Keys the sysop presses in the shell (Ctrl-C, Ctrl-\) are the shell's, not
  // a request to end the door.
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  // The console may read its terminal without blocking; a shell expects
  // blocking reads. The flag belongs to the open file the two share.
  const int flags = ::fcntl(tty, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) ::fcntl(tty, F_SETFL, flags & ~O_NONBLOCK);
  int status = -1;
  pid_t pid = ::fork();
  if (pid == 0) execShell(shell, tty);
  if (pid > 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (flags >= 0) ::fcntl(tty, F_SETFL, flags);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  c->resume();
  if (pid < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

bool LinuxHost::hangupRequested() const { return hangupSignalled(); }

bool LinuxHost::hurryRequested() const { return hurrySignalled(); }

void LinuxHost::restoreAll() {
  // Re-entered from the fatal-signal handler while already restoring: the
  // first run is finishing the job.
  if (restoring_) return;
  restoring_ = true;
  if (console_) console_->restore();
  // A page command must not outlive the door.
  if (pageCommand_) pageCommand_->endAll();
  while (!restorers_.empty()) {
    auto r = std::move(restorers_.back());
    restorers_.pop_back();
    r();
  }
  restoring_ = false;
}

void LinuxHost::setPageCommand(std::string program) {
  pageCommand_ = program.empty() ? nullptr : std::make_unique<PageCommand>(std::move(program));
  if (pageCommand_) pageCommand_->setSay([this](const std::string& line) { report(Severity::INFO, line); });
}

int LinuxHost::nodeNumber() const {
  const int node = nodeNumber_ ? nodeNumber_() : 0;
  return node > 0 ? node : 0;
}

void LinuxHost::pageStarted(const PageNotice& notice) {
  pageRinging_ = true;
  const std::string node = nodeNumber_ ? std::to_string(nodeNumber()) : notice.node;
  // A command that cannot start has said so on standard error; the page
  // goes on without it.
  if (pageCommand_) (void)pageCommand_->run({notice.caller, node, notice.board, notice.reason});
}

DoorStatus LinuxHost::doorStatus() const {
  DoorStatus status = details_ ? details_() : DoorStatus{};
  status.node = nodeNumber();
  status.ringing = pageRinging_;
  return status;
}

pc::Result LinuxHost::adoptCallerHandle(int com, int64_t handle) {
  if (!handleAdopter_) return pc::failure("no serial lines are set up");
  return handleAdopter_(com, handle);
}

std::string LinuxHost::noLineAt(int port, uint16_t baseAddress) const {
  const std::string asked = "COM" + std::to_string(port);
  for (int com = 1; com <= 4; ++com) {
    if (pc::comBaseAddress(com) != baseAddress) continue;
    // COM5 and up share the addresses of the first four.
    const std::string name = "COM" + std::to_string(com);
    return asked + " has no line: " + (com == port ? "" : "it is at " + name + "'s address, so ") + "add " + name +
           "=stdio (or fd:N, tty:/dev/PATH) after the configuration file, or set BECKONARY_" + name +
           "; see beckonary(1)";
  }
  char address[8];
  std::snprintf(address, sizeof address, "%Xh", static_cast<unsigned>(baseAddress));
  return asked + " has no line: lines are only set for COM1 to COM4, at 3F8h, 2F8h, 3E8h and 2E8h, not at " +
         address + "; see beckonary(1)";
}

void LinuxHost::openLog() {
  if (log_ || setting("BECKONARY_LOG", "") == "none") return;
  // Without XDG_STATE_HOME and HOME (a board's service started with an
  // environment of its own) there is no file to keep, and nothing to say at
  // every call: the events still go to the system log.
  const std::string path = logPath();
  log_ = std::make_unique<LogFile>(path, makeSyslog(), [](const std::string& line) { sayOnStandardError(line); });
  // Opened and written at the first wait or the end (see wait()).
  log_->hold();
}

void LinuxHost::recordEvent(Severity severity, std::string_view event, std::span<const EventField> fields) {
  if (!log_) return;
  const int node = nodeNumber();
  std::string caller = callerName_ ? callerName_() : details_ ? details_().caller : std::string();
  caller.erase(caller.find_last_not_of(' ') + 1);
  std::string text = "node=" + (node > 0 ? std::to_string(node) : std::string("-"));
  text += " caller=" + (caller.empty() ? std::string("-") : logValue(caller));
  text += " event=" + logValue(event);
  for (const EventField& field : fields) {
    text += ' ';
    text += field.name;
    text += '=';
    text += logValue(field.value);
  }
  log_->append(severity == Severity::ERROR, text, std::time(nullptr));
}

std::string LinuxHost::lineKind(int port) const { return port >= 1 && port <= 4 ? lineKinds_[port] : std::string(); }

std::string LinuxHost::sysopConsoleKind() const {
  if (!console_) return {};
  return console_->terminalDescriptor() >= 0 ? "terminal" : "attached";
}

std::string LinuxHost::endingSignal() const {
  const int sig = hangupSignalNumber();
  if (sig == 0) return {};
  const char* name = sigabbrev_np(sig);
  return name ? std::string("SIG") + name : std::to_string(sig);
}

void LinuxHost::report(Severity severity, const std::string& line) {
  sayOnStandardError(line);
  logLine(severity, line);
}

void LinuxHost::logLine(Severity severity, const std::string& line) {
  const EventField field{"message", line};
  recordEvent(severity, severity == Severity::ERROR ? "error" : "warning", std::span(&field, 1));
}

void LinuxHost::terminate(int code) {
  restoreAll();
  if (log_) log_->release();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace host
