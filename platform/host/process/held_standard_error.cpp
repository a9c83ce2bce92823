/*
 * Swaps a stream's descriptor for a memory file and back. hold() checks that stream and terminal
 * are the same device, then keeps a duplicate of the old descriptor, which also marks the holding
 * state; release() puts it back before copying the kept bytes out through it.
 */
#include "platform/host/process/held_standard_error.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>

#include <cerrno>
#include <cstdio>

namespace host {

bool HeldStandardError::hold(int terminal, int stream) {
  if (holding()) return false;
  struct stat streamFile {}, terminalFile {};
  if (::fstat(stream, &streamFile) != 0 || ::fstat(terminal, &terminalFile) != 0) return false;
  if (!S_ISCHR(streamFile.st_mode) || !::isatty(stream)) return false;
  // /dev/tty has a device number of its own: it is the same terminal when
  // both are the controlling terminal of the door's session.
  const bool same = streamFile.st_rdev == terminalFile.st_rdev ||
                    (::tcgetsid(terminal) >= 0 && ::tcgetsid(stream) == ::tcgetsid(terminal));
  if (!same) return false;
  int held = ::memfd_create("beckonary-stderr", MFD_CLOEXEC);
  if (held < 0) return false;
  // Numbered 3 or above, so the duplicate cannot land on a closed standard descriptor.
  int saved = ::fcntl(stream, F_DUPFD_CLOEXEC, 3);
  // Text already buffered belongs on the terminal, so it leaves before the swap.
  if (stream == STDERR_FILENO) std::fflush(stderr);
  if (saved < 0 || ::dup2(held, stream) < 0) {
    ::close(held);
    if (saved >= 0) ::close(saved);
    return false;
  }
  stream_ = stream;
  saved_ = saved;
  held_ = held;
  return true;
}

void HeldStandardError::release() {
  if (!holding()) return;
  ::dup2(saved_, stream_);
  ::close(saved_);
  char buffer[4096];
  // An offset of its own, since writes through the stream left the shared file position at the
  // end.
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(held_, buffer, sizeof buffer, at);
    if (n <= 0) break;
    at += n;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(stream_, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += w;
    }
  }
  ::close(held_);
  stream_ = saved_ = held_ = -1;
}

}  // namespace host
