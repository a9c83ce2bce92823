#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/setup.h"

namespace host {

namespace {

// Signal handlers can reach nothing else: these are the only globals of the
// host side.
LinuxHost* signalHost = nullptr;
volatile sig_atomic_t hangupCount = 0;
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

// SIGHUP and SIGTERM: the door ends through its carrier check. When a second
// one comes before the door took the first (a call with no line to watch,
// or a door stuck somewhere), it ends now.
void onHangupSignal(int sig) {
  if (hangupCount > 0) restoreAndReraise(sig);
  hangupCount = hangupCount + 1;
  wakeWaiter();
}

void onInterruptSignal(int sig) {
  if (interruptCount > 0) restoreAndReraise(sig);
  interruptCount = interruptCount + 1;
  wakeWaiter();
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

bool hangupSignalled() { return hangupCount > 0; }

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
  // The second one re-raises from inside its own handler: it must not be
  // blocked there, and the default action must be back in place by then.
  install(SIGHUP, onHangupSignal, SA_NODEFER | SA_RESTART);
  install(SIGTERM, onHangupSignal, SA_NODEFER | SA_RESTART);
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
