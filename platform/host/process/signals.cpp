#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/host/process/setup.h"
#include "platform/host/process/signals.h"

namespace host {

namespace {

// How long the door has, after the second hang-up or termination signal, to
// write its drop file back and end on its own.
constexpr int HURRY_FALLBACK_SECONDS = 3;

// Signal handlers can reach nothing else: these are the only globals of the
// host side.
LinuxHost* signalHost = nullptr;
volatile sig_atomic_t hangupCount = 0;
volatile sig_atomic_t firstHangupSignal = 0;
volatile sig_atomic_t hurrySignal = 0;  // the second hang-up or termination signal
volatile sig_atomic_t interruptCount = 0;
volatile sig_atomic_t inFatal = 0;
int wakePipe[2] = {-1, -1};

void wakeWaiter() {
  if (wakePipe[1] < 0) return;
  int saved = errno;
  char byte = 1;
  ssize_t rc = ::write(wakePipe[1], &byte, 1);  // a full pipe already wakes the poll
  (void)rc;
  errno = saved;
}

// Gives the terminal back, then lets the signal do what it would have done.
// The disposition was reset on entry (SA_RESETHAND) and the signal is not
// blocked (SA_NODEFER), so a fault inside the restore ends the process too.
void restoreAndReraise(int sig) {
  if (!inFatal) {
    inFatal = 1;
    if (signalHost) signalHost->restoreAll();
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void onFatalSignal(int sig) { restoreAndReraise(sig); }

// SIGHUP and SIGTERM: the first is taken by the door's carrier check, which
// ends the call through its closing. The second (a board sends SIGHUP, then
// SIGTERM a few seconds later, then SIGKILL) makes the door skip every wait
// still ahead and go straight to writing its drop file back. Should the door
// not get there within the fallback time (stuck in a blocking call), the
// process ends anyway with the terminal restored, as the signal would end it.
// Later ones change nothing: that bound is already running.
void armHurryFallback() {
  itimerval fallback{};
  fallback.it_value.tv_sec = HURRY_FALLBACK_SECONDS;
  ::setitimer(ITIMER_REAL, &fallback, nullptr);
}

void onHangupSignal(int sig) {
  if (hangupCount == 0) firstHangupSignal = sig;
  if (hangupCount == 1) {
    hurrySignal = sig;
    armHurryFallback();
  }
  if (hangupCount < 2) hangupCount = hangupCount + 1;
  wakeWaiter();
}

void onHurryFallback(int) {
  // The door has written its drop file and is giving the terminal back:
  // that is left to finish rather than cut short.
  if (signalHost && signalHost->restoring()) {
    armHurryFallback();
    return;
  }
  restoreAndReraise(hurrySignal);
}

void onInterruptSignal(int sig) {
  if (interruptCount > 0) restoreAndReraise(sig);
  interruptCount = interruptCount + 1;
  wakeWaiter();
}

void install(int sig, void (*handler)(int), int flags, std::initializer_list<int> blocked = {}) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (int b : blocked) sigaddset(&sa.sa_mask, b);
  sa.sa_flags = flags;
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

bool hangupSignalled() { return hangupCount > 0; }

bool hurrySignalled() { return hangupCount > 1; }

int hangupSignalNumber() { return firstHangupSignal; }

bool interruptSignalled() { return interruptCount > 0; }

int signalWakeDescriptor() { return wakePipe[0]; }

void drainSignalWake() {
  if (wakePipe[0] < 0) return;
  char buffer[64];
  while (::read(wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

void setupSignals(LinuxHost& linuxHost) {
  signalHost = &linuxHost;
  if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT}) install(sig, onFatalSignal, SA_RESETHAND | SA_NODEFER);
  // One count at a time: a SIGTERM must not interrupt the SIGHUP handler.
  install(SIGHUP, onHangupSignal, SA_RESTART, {SIGHUP, SIGTERM});
  install(SIGTERM, onHangupSignal, SA_RESTART, {SIGHUP, SIGTERM});
  // The fallback re-raises SIGHUP or SIGTERM from inside its own handler:
  // those must not be blocked there. setitimer, unlike alarm, counts real
  // time even where the clock is faked.
  install(SIGALRM, onHurryFallback, SA_RESTART);
  // A second SIGINT re-raises from inside its own handler: it must not be
  // blocked there, and the default action must be back in place by then.
  install(SIGINT, onInterruptSignal, SA_NODEFER | SA_RESTART);
  // A caller who vanishes makes a write fail with EPIPE; the line drops
  // carrier instead of the process dying.
  ::signal(SIGPIPE, SIG_IGN);
  // A file-size limit (ulimit -f) on the board's doors would otherwise end the
  // door in the middle of writing the drop file back, with the terminal left
  // raw; ignored, the write fails with EFBIG and the door reports it.
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace host
