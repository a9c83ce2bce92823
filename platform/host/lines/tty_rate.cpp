#include "platform/host/lines/tty_rate.h"

// The kernel's terminal structures, not the C library's: only these carry a
// speed in baud (BOTHER). <termios.h> must not be included here.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace host {

static_assert(sizeof(termios2) <= sizeof(TtyKernelSettings::bytes));

namespace {

// A device may round the rate to what its clock can divide; within 2% a
// caller's modem still reads every bit.
bool closeEnough(unsigned got, unsigned wanted) {
  unsigned diff = got > wanted ? got - wanted : wanted - got;
  return diff * 50u <= wanted;
}

}  // namespace

int setTtyExactRate(int fd, const TtyFlags& flags, unsigned rate) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return errno;
  t.c_iflag = flags.iflag;
  t.c_oflag = flags.oflag;
  t.c_lflag = flags.lflag;
  t.c_line = flags.line;
  std::memcpy(t.c_cc, flags.cc, sizeof t.c_cc < sizeof flags.cc ? sizeof t.c_cc : sizeof flags.cc);
  // No input speed of its own (CIBAUD clear): input runs at the output's.
  t.c_cflag = (flags.cflag & ~(CBAUD | (CBAUD << IBSHIFT))) | BOTHER;
  t.c_ospeed = rate;
  t.c_ispeed = rate;
  if (ioctl(fd, TCSETS2, &t) != 0) return errno;
  termios2 now{};
  if (ioctl(fd, TCGETS2, &now) != 0) return errno;
  if (!closeEnough(now.c_ospeed, rate)) return EINVAL;
  return 0;
}

bool saveTtyKernelSettings(int fd, TtyKernelSettings& saved) {
  termios2 t{};
  saved.valid = ioctl(fd, TCGETS2, &t) == 0;
  if (saved.valid) std::memcpy(saved.bytes, &t, sizeof t);
  return saved.valid;
}

bool restoreTtyKernelSettings(int fd, const TtyKernelSettings& saved) {
  if (!saved.valid) return false;
  termios2 t;
  std::memcpy(&t, saved.bytes, sizeof t);
  return ioctl(fd, TCSETS2, &t) == 0;
}

unsigned ttyOutputRate(int fd) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return 0;
  return t.c_ospeed;
}

}  // namespace host
