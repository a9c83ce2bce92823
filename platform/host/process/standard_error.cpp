#include "platform/host/process/standard_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace host {

namespace {

bool sameFile(const struct stat& x, const struct stat& y) {
  if (x.st_dev == y.st_dev && x.st_ino == y.st_ino) return true;
  // A device reached through another node, as /dev/serial/by-id/... is.
  return S_ISCHR(x.st_mode) && S_ISCHR(y.st_mode) && x.st_rdev == y.st_rdev;
}

}  // namespace

void quietStandardError() {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  std::fflush(stderr);
  dup2(null, STDERR_FILENO);
  close(null);
}

void sayOnStandardError(std::string_view text) {
  std::fprintf(stderr, "beckonary: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

bool sameFile(int a, int b) {
  struct stat x {}, y {};
  if (fstat(a, &x) != 0 || fstat(b, &y) != 0) return false;
  if (sameFile(x, y)) return true;
  // /dev/tty has a device number of its own: it is the same terminal when both
  // are the controlling terminal of the door's session.
  return isatty(a) && isatty(b) && tcgetsid(a) != -1 && tcgetsid(a) == tcgetsid(b);
}

bool sameFile(int fd, const std::string& path) {
  struct stat x {}, y {};
  return fstat(fd, &x) == 0 && stat(path.c_str(), &y) == 0 && sameFile(x, y);
}

void quietStandardErrorOn(int fd) {
  // A plain file is nobody's line: a board that sends a door's output and
  // errors to one log (`>door.log 2>&1`) keeps the door's errors there.
  struct stat st {};
  if (fstat(STDERR_FILENO, &st) == 0 && S_ISREG(st.st_mode)) return;
  if (fd != STDERR_FILENO && sameFile(STDERR_FILENO, fd)) quietStandardError();
}

}  // namespace host
