#include "platform/host/line_tty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

speed_t speedForDivisor(uint16_t divisor) {
  struct Rate {
    unsigned rate;
    speed_t speed;
  };
  static constexpr Rate RATES[] = {{115200, B115200}, {57600, B57600}, {38400, B38400}, {19200, B19200},
                                   {9600, B9600},     {4800, B4800},   {2400, B2400},   {1800, B1800},
                                   {1200, B1200},     {600, B600},     {300, B300},     {200, B200},
                                   {150, B150},       {134, B134},     {110, B110},     {75, B75},
                                   {50, B50}};
  unsigned rate = 115200u / (divisor == 0 ? 65536u : divisor);
  for (const Rate& r : RATES)
    if (r.rate <= rate) return r.speed;
  return B50;
}

std::unique_ptr<TtyLine> TtyLine::open(const std::string& path, std::string& reason) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    reason = path + " is not a terminal";
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TtyLine>(new TtyLine(fd, saved));
}

std::unique_ptr<TtyLine> TtyLine::adopt(int fd, std::string& reason) {
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    reason = "descriptor " + std::to_string(fd) + " is not a terminal";
    return nullptr;
  }
  // A copy of our own, closed at the end; it shares the board's open file,
  // so what the line changes on it is given back by restore().
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) {
    reason = "descriptor " + std::to_string(fd) + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<TtyLine>(new TtyLine(own, saved));
}

TtyLine::TtyLine(int fd, const termios& saved) : fd_(fd), saved_(saved) {
  termios raw = saved;
  cfmakeraw(&raw);
  // Carrier is watched through the modem status, not by the line discipline,
  // so a missing carrier never blocks or hangs up the descriptor under us.
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &raw);
  stream_ = std::make_unique<StreamLine>(fd_, fd_, false, false);
  readModemLines();
}

TtyLine::~TtyLine() {
  stream_.reset();
  restore();
  ::close(fd_);
}

void TtyLine::restore() const {
  tcsetattr(fd_, TCSANOW, &saved_);
  if (stream_) stream_->restoreDescriptors();
}

void TtyLine::readModemLines() {
  int lines = 0;
  modemLinesKnown_ = ioctl(fd_, TIOCMGET, &lines) == 0;
  modemLines_ = modemLinesKnown_ ? lines : 0;
}

bool TtyLine::carrier() const {
  if (!stream_->carrier()) return false;  // hung up
  return !modemLinesKnown_ || (modemLines_ & TIOCM_CAR);
}

bool TtyLine::clearToSend() const { return modemLinesKnown_ ? (modemLines_ & TIOCM_CTS) != 0 : carrier(); }
bool TtyLine::dataSetReady() const { return modemLinesKnown_ ? (modemLines_ & TIOCM_DSR) != 0 : carrier(); }
bool TtyLine::ringing() const { return modemLinesKnown_ && (modemLines_ & TIOCM_RNG); }

void TtyLine::setModemControl(bool dtr, bool rts) {
  int lines = 0;
  // A modem hangs up when DTR drops: hand it the last output first (a
  // bounded wait; tcdrain could block for good behind flow control).
  if (!dtr && stream_) stream_->finish();
  if (ioctl(fd_, TIOCMGET, &lines) != 0) return;  // a pty has no modem lines
  lines = dtr ? lines | TIOCM_DTR : lines & ~TIOCM_DTR;
  lines = rts ? lines | TIOCM_RTS : lines & ~TIOCM_RTS;
  ioctl(fd_, TIOCMSET, &lines);
}

void TtyLine::setLineControl(uint16_t divisor, uint8_t lcr) {
  if (divisor == divisor_ && lcr == lcr_) return;
  divisor_ = divisor;
  lcr_ = lcr;
  termios t{};
  if (tcgetattr(fd_, &t) != 0) return;
  speed_t speed = speedForDivisor(divisor);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  static constexpr tcflag_t SIZES[4] = {CS5, CS6, CS7, CS8};
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
#ifdef CMSPAR
  t.c_cflag &= ~CMSPAR;
#endif
  t.c_cflag |= SIZES[lcr & 0x03];
  if (lcr & 0x04) t.c_cflag |= CSTOPB;
  if (lcr & 0x08) {
    t.c_cflag |= PARENB;
    bool even = lcr & 0x10;
    bool stick = lcr & 0x20;
#ifdef CMSPAR
    // Stick parity: mark is "odd" with CMSPAR, space is "even".
    if (stick) t.c_cflag |= CMSPAR;
#endif
    if (!even) t.c_cflag |= PARODD;
  }
  requested_ = t;
  tcsetattr(fd_, TCSANOW, &t);
}

bool TtyLine::poll() {
  int before = modemLines_;
  bool carrierBefore = carrier();
  bool event = stream_->poll();
  readModemLines();
  return event || before != modemLines_ || carrierBefore != carrier();
}

}  // namespace host
