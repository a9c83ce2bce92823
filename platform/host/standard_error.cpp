#include "platform/host/standard_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/host/line_setting.h"
#include "platform/host/settings.h"

namespace host {

namespace {

bool sameFile(const struct stat& x, const struct stat& y) {
  if (x.st_dev == y.st_dev && x.st_ino == y.st_ino) return true;
  // A device reached through another node, as /dev/serial/by-id/... is.
  return S_ISCHR(x.st_mode) && S_ISCHR(y.st_mode) && x.st_rdev == y.st_rdev;
}

// The local console draws on the controlling terminal (unless told to draw
// elsewhere or nowhere); a stdio line on that very terminal is then taken to
// be the sysop trying the door, until the port is opened on it.
bool consoleDrawsOn(int fd) {
  const char* value = std::getenv("BECKONARY_CONSOLE");
  const std::string console = value ? value : "";
  if (!console.empty() && console != "terminal") return false;
  return isatty(fd) && tcgetsid(fd) != -1;
}

void quietStandardError() {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  std::fflush(stderr);
  dup2(null, STDERR_FILENO);
  close(null);
}

}  // namespace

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
  if (fd != STDERR_FILENO && sameFile(STDERR_FILENO, fd)) quietStandardError();
}

void setupStandardError() {
  for (int com = 1; com <= 4; ++com) {
    const std::string name = "BECKONARY_COM" + std::to_string(com);
    LineSetting line;
    std::string reason;
    // A setting that does not parse names no line; the line set-up reports it.
    if (!parseLineSetting(setting(name.c_str(), com == 1 ? "stdio" : "none"), line, reason)) continue;
    switch (line.kind) {
      case LineSetting::Kind::STDIO:
        for (int fd : {STDIN_FILENO, STDOUT_FILENO})
          if (!consoleDrawsOn(fd)) quietStandardErrorOn(fd);
        break;
      case LineSetting::Kind::FD:
        // fd:2 is the caller's line itself: moving it would cut the caller off.
        quietStandardErrorOn(line.fd);
        break;
      case LineSetting::Kind::TTY:
        if (sameFile(STDERR_FILENO, line.path)) quietStandardError();
        break;
      default:
        break;  // a connection the door makes itself is never standard error
    }
  }
}

}  // namespace host
