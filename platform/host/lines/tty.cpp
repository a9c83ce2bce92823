#include "platform/host/lines/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/host/process/standard_error.h"

namespace host {

namespace {

struct Rate {
  unsigned rate;
  speed_t speed;
};
constexpr Rate STANDARD_RATES[] = {{115200, B115200}, {57600, B57600}, {38400, B38400}, {19200, B19200},
                                   {9600, B9600},     {4800, B4800},   {2400, B2400},   {1800, B1800},
                                   {1200, B1200},     {600, B600},     {300, B300},     {200, B200},
                                   {150, B150},       {134, B134},     {110, B110},     {75, B75},
                                   {50, B50}};
TtyFlags flagsOf(const termios& t) {
  TtyFlags f;
  f.iflag = t.c_iflag;
  f.oflag = t.c_oflag;
  f.cflag = t.c_cflag;
  f.lflag = t.c_lflag;
  f.line = t.c_line;
  static_assert(sizeof f.cc >= sizeof t.c_cc);
  std::memcpy(f.cc, t.c_cc, sizeof t.c_cc);
  return f;
}

const Rate& standardAtOrBelow(unsigned rate) {
  for (const Rate& r : STANDARD_RATES)
    if (r.rate <= rate) return r;
  return STANDARD_RATES[std::size(STANDARD_RATES) - 1];
}

int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

speed_t speedForRate(unsigned rate) { return standardAtOrBelow(rate).speed; }

TtySetting ttySettingFor(const termios& found, const pc::LineParameters& parameters) {
  TtySetting s;
  s.rate = parameters.speed;
  const Rate& below = standardAtOrBelow(s.rate);
  s.standard = below.rate == s.rate;
  s.speedRate = below.rate;
  termios& t = s.t;
  t = found;
  cfmakeraw(&t);
  // Carrier is watched through the modem status, not by the line discipline,
  // so a missing carrier never blocks or hangs up the descriptor under us.
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, below.speed);
  cfsetospeed(&t, below.speed);
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
#ifdef CMSPAR
  t.c_cflag &= ~CMSPAR;
#endif
  switch (parameters.dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  if (parameters.stopBits == 2) t.c_cflag |= CSTOPB;
  using Parity = pc::LineParameters::Parity;
  if (parameters.parity != Parity::NONE) t.c_cflag |= PARENB;
  // Stick parity: mark is "odd" with CMSPAR, space is "even".
  if (parameters.parity == Parity::ODD || parameters.parity == Parity::MARK) t.c_cflag |= PARODD;
#ifdef CMSPAR
  if (parameters.parity == Parity::MARK || parameters.parity == Parity::SPACE) t.c_cflag |= CMSPAR;
#endif
  return s;
}

std::unique_ptr<TtyLine> TtyLine::open(const std::string& path, std::string& reason, ExactRate exactRate,
                                       Say say) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios found{};
  if (tcgetattr(fd, &found) != 0) {
    reason = path + " is not a terminal";
    ::close(fd);
    return nullptr;
  }
  if (!say) {
    say = [fd](const std::string& text) {
      // Standard error may be this very device (a board started by getty):
      // the line would reach the caller.
      if (!sameFile(STDERR_FILENO, fd)) std::fprintf(stderr, "beckonary: %s\n", text.c_str());
    };
  }
  return std::unique_ptr<TtyLine>(new TtyLine(fd, path, found, std::move(exactRate), std::move(say)));
}

std::unique_ptr<TtyLine> TtyLine::adopt(int fd, std::string& reason, ExactRate exactRate, Say say) {
  termios found{};
  if (tcgetattr(fd, &found) != 0) {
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
  if (!say) {
    say = [own](const std::string& text) {
      if (!sameFile(STDERR_FILENO, own)) std::fprintf(stderr, "beckonary: %s\n", text.c_str());
    };
  }
  return std::unique_ptr<TtyLine>(
      new TtyLine(own, "descriptor " + std::to_string(fd), found, std::move(exactRate), std::move(say)));
}

TtyLine::TtyLine(int fd, std::string path, const termios& found, ExactRate exactRate, Say say)
    : fd_(fd), path_(std::move(path)), found_(found), exactRate_(std::move(exactRate)), say_(std::move(say)) {
  saveTtyKernelSettings(fd_, foundExactly_);
  stream_ = std::make_unique<StreamLine>(fd_, fd_, false, false);
  readModemLines();
}

TtyLine::~TtyLine() {
  stream_.reset();
  restore();
  ::close(fd_);
}

void TtyLine::restore() const {
  if (stream_) stream_->restoreDescriptors();
  if (!applied_) return;
  if (!restoreTtyKernelSettings(fd_, foundExactly_)) tcsetattr(fd_, TCSANOW, &found_);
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

bool TtyLine::send(uint8_t byte) {
  applySetting();
  return stream_->send(byte);
}

void TtyLine::setModemControl(bool dtr, bool rts) {
  if (dtr && !inUse_) {
    inUse_ = true;
    applySetting();
  } else if (!dtr && inUse_) {
    // The end of the call: the sign-off lines leave at the call's speed,
    // then the device gets its own settings back, as the registers do.
    drainOutput();
    restore();
    applied_ = false;
    pending_ = false;
    inUse_ = false;
  }
  int lines = 0;
  if (ioctl(fd_, TIOCMGET, &lines) != 0) return;  // a pty has no modem lines
  lines = dtr ? lines | TIOCM_DTR : lines & ~TIOCM_DTR;
  lines = rts ? lines | TIOCM_RTS : lines & ~TIOCM_RTS;
  ioctl(fd_, TIOCMSET, &lines);
}

void TtyLine::setLineParameters(const pc::LineParameters& parameters) {
  parameters_ = parameters;
  pending_ = true;
}

void TtyLine::applySetting() {
  // The setting is taken as it stands when the line is next used: a driver
  // writes the registers one after another without using the line between.
  if (!inUse_ || !pending_) return;
  pending_ = false;
  if (applied_ && parameters_ == appliedParameters_) return;
  // What went out under the old setting must leave at it.
  if (applied_) drainOutput();
  TtySetting s = ttySettingFor(found_, parameters_);
  unsigned rate = s.rate;
  if (s.standard) {
    tcsetattr(fd_, TCSANOW, &s.t);
  } else if (int error = exactRate_ ? exactRate_(fd_, flagsOf(s.t), s.rate) : EINVAL; error != 0) {
    tcsetattr(fd_, TCSANOW, &s.t);
    rate = s.speedRate;
    if (refusedRate_ != s.rate && say_) {
      refusedRate_ = s.rate;
      say_(path_ + " does not take " + std::to_string(s.rate) + " baud (" + std::strerror(error) + "); it runs at " +
           std::to_string(rate));
    }
  }
  requested_ = s.t;
  requestedRate_ = rate;
  applied_ = true;
  appliedParameters_ = parameters_;
}

void TtyLine::drainOutput() {
  stream_->finish();  // what is still gathered, into the device
  // Then its own queue, at the line's speed. Flow control can hold it for
  // good (a modem that hung up with CTS down): past a generous bound the
  // rest is dropped, so the wait below cannot block.
  int queued = 0;
  if (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) {
    unsigned rate = requestedRate_ ? requestedRate_ : 300;
    int64_t deadline = nowMillis() + 2000 + int64_t{queued} * 10 * 1000 / rate;
    while (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && nowMillis() < deadline) ::poll(nullptr, 0, 10);
    if (queued > 0) tcflush(fd_, TCOFLUSH);
  }
  tcdrain(fd_);
}

bool TtyLine::poll() {
  int before = modemLines_;
  bool carrierBefore = carrier();
  bool event = false;
  if (inUse_) {
    applySetting();
    event = stream_->poll();
  }
  if (modemLinesKnown_) readModemLines();
  return event || before != modemLines_ || carrierBefore != carrier();
}

}  // namespace host
