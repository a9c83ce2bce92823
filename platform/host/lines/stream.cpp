#include "platform/host/lines/stream.h"

#include "platform/host/process/signals.h"
#include "platform/pc/machine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace host {

namespace {

// Which of the first descriptors were open as the program started; any
// descriptor past them that is open later was open then too. Not noted where
// poll(2) could not tell.
std::vector<bool> openAtStart;
bool descriptorsAtStartNoted = false;

// Puts a descriptor in non-blocking mode and returns its flags as found, so
// they can be given back (a board's terminal must not stay non-blocking).
int makeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

bool isSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

void noteDescriptorsAtStart() {
  // One poll(2) of the first descriptors tells the open ones from the closed
  // (POLLNVAL), where listing /proc/self/fd took about a tenth of the time
  // from exec to the caller's first byte. The program's own descriptors take
  // the lowest free numbers and never reach the soft limit, so once enough
  // of the probed ones are free (or the probe reaches the limit), none of
  // them lands past the probe; it grows until then.
  constexpr size_t FIRST_PROBE = 128, ENOUGH_FREE = 64;
  rlimit limit{};
  const size_t most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < (size_t{1} << 24)
                          ? static_cast<size_t>(limit.rlim_cur)
                          : size_t{1} << 24;
  std::vector<pollfd> probe;
  for (size_t count = std::min(FIRST_PROBE, most);; count = std::min(count * 2, most)) {
    probe.assign(count, pollfd{-1, 0, 0});
    for (size_t fd = 0; fd < count; ++fd) probe[fd].fd = static_cast<int>(fd);
    int rc = ::poll(probe.data(), probe.size(), 0);
    if (rc < 0 && errno == EINTR) rc = ::poll(probe.data(), probe.size(), 0);
    if (rc < 0) return;
    size_t free = 0;
    for (const pollfd& p : probe) free += (p.revents & POLLNVAL) != 0;
    if (free >= ENOUGH_FREE || count >= most) break;
  }
  openAtStart.assign(probe.size(), false);
  for (size_t fd = 0; fd < probe.size(); ++fd) openAtStart[fd] = !(probe[fd].revents & POLLNVAL);
  descriptorsAtStartNoted = true;
}

bool descriptorIsOpen(int fd) {
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) return false;
  return !descriptorsAtStartNoted || static_cast<size_t>(fd) >= openAtStart.size() || openAtStart[fd];
}

StreamLine::StreamLine(int readFd, int writeFd, bool owned, bool telnet, std::function<void()> onActivate)
    : readFd_(readFd), writeFd_(writeFd), owned_(owned), onActivate_(std::move(onActivate)) {
  if (telnet) telnet_.emplace();
  if (!onActivate_) activate();
}

void StreamLine::activate() {
  if (active_) return;
  active_ = true;
  if (pc::machineInstalled()) pc::machine().wakeIdleClients();
  // Sockets are read and written with MSG_DONTWAIT, so their flags (shared
  // with the board's copy) are left alone; anything else is made
  // non-blocking until the end.
  readIsSocket_ = isSocket(readFd_);
  writeIsSocket_ = isSocket(writeFd_);
  if (!readIsSocket_) savedReadFlags_ = makeNonBlocking(readFd_);
  if (!writeIsSocket_ && writeFd_ != readFd_) savedWriteFlags_ = makeNonBlocking(writeFd_);
  if (onActivate_) onActivate_();
  if (telnet_) {
    joinStaged();
    std::string pending = std::move(batch_);
    batch_ = telnet_->greeting() + pending;
    batchSent_ = 0;
    flush();
  }
}

void StreamLine::setModemControl(bool dtr, bool) {
  if (dtr) activate();
}

void StreamLine::restoreDescriptors() const {
  // Reverse order: when both descriptors share one open file, the write
  // side's saved flags already hold the read side's change.
  if (savedWriteFlags_ >= 0) fcntl(writeFd_, F_SETFL, savedWriteFlags_);
  if (savedReadFlags_ >= 0) fcntl(readFd_, F_SETFL, savedReadFlags_);
}

StreamLine::~StreamLine() {
  if (stepEndMachine_) stepEndMachine_->cancelStepEnd(*this);
  if (open_ && active_) flush();
  restoreDescriptors();
  if (owned_) {
    if (readFd_ >= 0) close(readFd_);
    if (writeFd_ >= 0 && writeFd_ != readFd_) close(writeFd_);
  }
}

void StreamLine::hangUp() {
  if (!open_) return;
  open_ = false;
  // The carrier is gone: the UART's modem status changes at the next poll.
  if (pc::machineInstalled()) pc::machine().wakeIdleClients();
  input_.clear();
  batch_.clear();
  batchSent_ = 0;
  stagedLength_ = 0;
  if (owned_) {
    if (writeIsSocket_) shutdown(writeFd_, SHUT_RDWR);
  }
}

void StreamLine::dropCarrierKeepingInput() {
  // What arrived before the caller went is still handed to the UART.
  ReadAhead keep = std::move(input_);
  hangUp();
  input_ = std::move(keep);
}

bool StreamLine::farEndGone() const {
  // POLLRDHUP: a socket whose peer closed or shut down its sending side.
  // Hang-ups and errors are reported whatever is asked for, so the write
  // side asks for nothing; no data is read either way.
  pollfd ends[2] = {{readFd_, POLLRDHUP, 0}, {writeFd_, 0, 0}};
  const nfds_t count = writeFd_ == readFd_ ? 1 : 2;
  if (::poll(ends, count, 0) <= 0) return false;
  for (nfds_t i = 0; i < count; ++i)
    if (ends[i].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) return true;
  return false;
}

bool StreamLine::receive(uint8_t& byte, uint8_t& lineErrors) {
  if (input_.empty()) return false;
  byte = input_.take();
  lineErrors = 0;
  return true;
}

void StreamLine::writeRaw(const std::string& bytes) {
  joinStaged();
  batch_ += bytes;
}

bool StreamLine::send(uint8_t byte) {
  // Most bytes of a text join a batch under way that has room, whose write
  // is already due at the step's end or the next poll: nothing else to do.
  const size_t pending = pendingOutput();
  if (open_ && !telnet_ && pending != 0 && pending + 1 < BATCH_SIZE && stagedLength_ < staged_.size() &&
      (stepEndMachine_ || holding_)) {
    staged_[stagedLength_++] = static_cast<char>(byte);
    sentSincePoll_ = true;
    return true;
  }
  return sendWithLooks(byte);
}

bool StreamLine::sendWithLooks(uint8_t byte) {
  // With the caller gone, output drains into nothing so the door never
  // waits on a dead line; it notices the carrier instead.
  if (!open_) return true;
  // The first byte after everything before it has left (the first of the
  // call, the first after a wait): a caller who hung up meanwhile is seen
  // now, so the door's next carrier check finds the carrier gone instead of
  // the rest of the text going into a dead line.
  // An echo needs no look: the key it answers was read since the last
  // wait, and a caller who hangs up in between is seen at that wait.
  const size_t pending = pendingOutput();
  if (pending == 0 && active_ && !heardJustNow() && farEndGone()) {
    dropCarrierKeepingInput();
    return true;
  }
  if (pending >= BATCH_SIZE) {
    flush();
    if (pendingOutput() >= BATCH_SIZE) {
      if (!open_) return true;
      holdForPoll();
      return false;
    }
  }
  if (telnet_) {
    joinStaged();
    TelnetFilter::escape(byte, batch_);
  } else {
    if (stagedLength_ == staged_.size()) joinStaged();
    staged_[stagedLength_++] = static_cast<char>(byte);
  }
  // An echo or the first line of a screen reaches the caller without
  // waiting for the door's next pause, in one piece once the driver's step
  // that sends it ends; what follows it fills a batch.
  if (pendingOutput() >= BATCH_SIZE) {
    flush();
    if (pendingOutput() > 0) holdForPoll();
  } else if (!stepEndMachine_ && !holding_) {
    // A pass of the machine's wait that passed the line by counts as a poll.
    const bool installed = pc::machineInstalled();
    if (sentSincePoll_ && installed && pc::machine().pollRound() != sentRound_) sentSincePoll_ = false;
    if (sentSincePoll_) {
      holdForPoll();
    } else if (installed) {
      // At once when interrupts are on: the step end may come inside this call.
      pc::Machine& m = pc::machine();
      sentRound_ = m.pollRound();
      stepEndMachine_ = &m;
      m.atStepEnd(*this);
    } else {
      flush();
    }
  }
  sentSincePoll_ = true;
  return true;
}

bool StreamLine::heardJustNow() const {
  return pc::machineInstalled() && heardAtWait_ == pc::machine().waitCount();
}

void StreamLine::holdForPoll() {
  if (holding_) return;
  holding_ = true;
  // The line is polled at the machine's next pass, quiet or not.
  if (pc::machineInstalled()) pc::machine().wakeIdleClients();
}

void StreamLine::stepEnded() {
  stepEndMachine_ = nullptr;
  if (open_) flush();
  // What the caller's side did not take waits for the next poll.
  if (open_ && pendingOutput() > 0) holdForPoll();
}

void StreamLine::finish() {
  // The sign-off lines are usually still in the batch when the door ends.
  // A door told to hurry hands over what the line takes at once and waits
  // no longer for a slow reader.
  constexpr int FINISH_MS = 2000;
  for (int waited = 0; open_ && active_ && pendingOutput() > 0 && waited < FINISH_MS; waited += 50) {
    flush();
    if (pendingOutput() == 0 || hurrySignalled()) break;
    pollfd p{writeFd_, POLLOUT, 0};
    ::poll(&p, 1, 50);
  }
}

// Writes what the caller's side takes now; never waits.
bool StreamLine::flush() {
  if (!active_) return true;  // kept until the line is the caller's
  joinStaged();
  while (open_ && batchSent_ < batch_.size()) {
    const char* p = batch_.data() + batchSent_;
    size_t n = batch_.size() - batchSent_;
    ssize_t w = writeIsSocket_ ? ::send(writeFd_, p, n, MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(writeFd_, p, n);
    if (w > 0) {
      batchSent_ += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    hangUp();  // EPIPE, ECONNRESET, EIO, EBADF: the caller is gone
    return false;
  }
  if (batchSent_ == batch_.size()) {
    batch_.clear();
    batchSent_ = 0;
  } else if (batchSent_ > BATCH_SIZE) {
    batch_.erase(0, batchSent_);
    batchSent_ = 0;
  }
  return true;
}

// Since the descriptor was last found empty, has a wait of the machine said
// that something came (or not watched it, so that nothing is known)?
bool StreamLine::mayHaveInput() const {
  if (drainedAtWait_ == UINT64_MAX || !pc::machineInstalled()) return true;
  const pc::Machine& m = pc::machine();
  return m.waitCount() != drainedAtWait_ && m.inputReadiness(readFd_) != pc::Machine::Readiness::QUIET;
}

bool StreamLine::readInput() {
  bool got = false;
  uint8_t buf[READ_AHEAD];
  if (!mayHaveInput()) return false;
  const uint64_t waits = pc::machineInstalled() ? pc::machine().waitCount() : 0;
  // Read ahead only when the UART has nearly taken what is here: a caller
  // sending fast costs one system call per batch, not per poll.
  while (open_ && input_.size() < sizeof buf) {
    // Plain bytes land where the UART takes them from; telnet's are filtered
    // on the way.
    uint8_t* into = telnet_ ? buf : input_.room(sizeof buf);
    ssize_t n = readIsSocket_ ? ::recv(readFd_, into, sizeof buf, MSG_DONTWAIT) : ::read(readFd_, into, sizeof buf);
    // A short read took all there was: the next read waits for the next
    // wait's word that more came.
    if (n >= 0 && static_cast<size_t>(n) < sizeof buf) drainedAtWait_ = waits;
    if (n > 0) {
      got = true;
      if (pc::machineInstalled()) heardAtWait_ = waits;
      if (telnet_) {
        std::string data, replies;
        telnet_->receive(buf, static_cast<size_t>(n), data, replies);
        input_.append(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        if (!replies.empty()) writeRaw(replies);
      } else {
        input_.commit(static_cast<size_t>(n));
      }
      if (static_cast<size_t>(n) < sizeof buf) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      drainedAtWait_ = waits;
      break;
    }
    // End of file, a hang-up or a read error: the caller has gone.
    dropCarrierKeepingInput();
    got = true;
    break;
  }
  return got;
}

void StreamLine::lookForHangUpBehindInput() {
  if (!open_ || input_.empty()) return;
  const int64_t now = pc::machineInstalled() ? pc::machine().clock().monotonicMicros() : 0;
  if (hangUpCheckedMicros_ != INT64_MIN && now - hangUpCheckedMicros_ < HANG_UP_CHECK_MICROS) return;
  hangUpCheckedMicros_ = now;
  if (farEndGone()) dropCarrierKeepingInput();
}

bool StreamLine::poll() {
  if (!active_) return false;  // not the caller's line until the driver raises DTR
  sentSincePoll_ = false;
  holding_ = false;
  bool wasOpen = open_;
  if (open_ && pendingOutput() > 0) flush();
  // Bytes that were already waiting before this read are the typed-ahead
  // ones a hang-up can hide behind; what just came is taken first.
  const bool waiting = !input_.empty();
  bool got = readInput();
  if (waiting) lookForHangUpBehindInput();
  if (open_ && pendingOutput() > 0) flush();  // negotiation answers
  return got || wasOpen != open_;
}

bool StreamLine::quiet() const {
  if (!input_.empty()) return false;
  // Closed, or not yet the caller's, the line's poll does nothing at all.
  if (!active_ || !open_) return true;
  return pendingOutput() == 0 && !mayHaveInput();
}

void StreamLine::addWaitDescriptors(std::vector<pollfd>& fds) const {
  if (!open_ || !active_) return;
  if (input_.size() < READ_AHEAD) fds.push_back({readFd_, POLLIN, 0});
  if (pendingOutput() > 0) fds.push_back({writeFd_, POLLOUT, 0});
}

}  // namespace host
