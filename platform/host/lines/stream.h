// A caller on a byte stream: a socket or pipe pair the board handed over, or
// the process's own standard input and output. Carrier is up while the
// stream is open; end of file, a hang-up or a write error drop it for good.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/lines/telnet.h"
#include "platform/pc/idle_client.h"
#include "platform/pc/uart.h"

namespace host {

// The caller's bytes read ahead of the UART, oldest first: taken one at a
// time from the front, appended a read at a time, the read landing in place.
// Memory is kept between reads; what is left is moved to the front before
// the next read lands.
class ReadAhead {
 public:
  bool empty() const { return head_ == end_; }
  size_t size() const { return end_ - head_; }
  uint8_t take() {
    const uint8_t byte = bytes_[head_++];
    if (head_ == end_) clear();
    return byte;
  }
  // Room for n more bytes after what is here, for a read to fill; commit()
  // then counts what it put there.
  uint8_t* room(size_t n) {
    if (head_ != 0) {
      std::memmove(bytes_.data(), bytes_.data() + head_, size());
      end_ -= head_;
      head_ = 0;
    }
    if (bytes_.size() < end_ + n) bytes_.resize(end_ + n);
    return bytes_.data() + end_;
  }
  void commit(size_t n) { end_ += n; }
  void append(const uint8_t* data, size_t n) {
    if (n == 0) return;
    std::memcpy(room(n), data, n);
    commit(n);
  }
  void clear() { head_ = end_ = 0; }

 private:
  std::vector<uint8_t> bytes_;
  size_t head_ = 0, end_ = 0;
};

class StreamLine : public pc::SerialLine, private pc::StepEndClient {
 public:
  // Output is written in batches of this size, or at the next poll.
  static constexpr size_t BATCH_SIZE = 4096;
  // Input is read ahead of the UART in chunks of at most this size; beyond
  // it the socket's own buffer holds the rest, so a flooding caller is
  // slowed down, not lost, and memory stays bounded.
  static constexpr size_t READ_AHEAD = 4096;
  // While the caller's bytes wait to be taken, the descriptor is not read to
  // its end, so an end of file behind them would only be reached at the
  // line's speed: a caller who typed ahead and hung up is looked for this
  // often instead.
  static constexpr int64_t HANG_UP_CHECK_MICROS = 250'000;

  // Reads readFd and writes writeFd (the same descriptor for a socket). The
  // descriptors are closed at destruction when owned. With onActivate the
  // line stays untouched (no reads, no flag changes; output is kept) until
  // the driver first raises DTR, and onActivate runs then: standard input
  // may be the sysop's keyboard in a local session, where no port is ever
  // opened.
  StreamLine(int readFd, int writeFd, bool owned, bool telnet, std::function<void()> onActivate = {});
  ~StreamLine() override;
  StreamLine(const StreamLine&) = delete;
  StreamLine& operator=(const StreamLine&) = delete;

  bool receive(uint8_t& byte, uint8_t& lineErrors) override;
  bool hasInput() const override { return !input_.empty(); }
  [[nodiscard]] bool send(uint8_t byte) override;
  bool carrier() const override { return open_; }
  // CTS, DSR and DCD follow the stream being open; it never rings.
  uint8_t modemLines() const final { return open_ ? 0xB0 : 0x00; }
  bool poll() override;
  // Nothing read ahead, nothing held to write, and the descriptor found
  // empty since the last wait; anything that changes that outside a poll
  // wakes the machine's idle clients.
  bool quiet() const override;
  void setModemControl(bool dtr, bool rts) override;
  void addWaitDescriptors(std::vector<pollfd>& fds) const override;

  // Drops carrier and closes owned descriptors (a hang-up from this side).
  void hangUp();
  // Gives the descriptors their blocking mode back; safe in a signal handler.
  void restoreDescriptors() const;
  size_t pendingOutput() const { return batch_.size() - batchSent_ + stagedLength_; }
  void finish() override;

 private:
  void activate();
  // Asks the descriptors, without reading, whether the far end hung up.
  bool farEndGone() const;
  // A byte that may be the first after a pause, end a batch or need a step
  // end: the full rules of send(), kept out of its short path.
  [[gnu::noinline]] bool sendWithLooks(uint8_t byte);
  bool heardJustNow() const;
  void dropCarrierKeepingInput();
  void lookForHangUpBehindInput();
  bool flush();
  // The first bytes of a burst leave when the step that sends them ends.
  void stepEnded() override;
  bool readInput();
  bool mayHaveInput() const;
  void writeRaw(const std::string& bytes);

  int readFd_, writeFd_;
  bool owned_;
  std::optional<TelnetFilter> telnet_;
  bool open_ = true;
  std::function<void()> onActivate_;
  bool active_ = false;
  bool readIsSocket_ = false, writeIsSocket_ = false;
  int savedReadFlags_ = -1, savedWriteFlags_ = -1;
  ReadAhead input_;
  std::string batch_;
  size_t batchSent_ = 0;
  // Plain bytes wait here and join the batch in blocks: a byte costs a
  // store, not a string append. Whatever reads the batch joins them first.
  std::array<char, 256> staged_{};
  size_t stagedLength_ = 0;
  void joinStaged() {
    if (stagedLength_ == 0) return;
    batch_.append(staged_.data(), stagedLength_);
    stagedLength_ = 0;
  }
  // Whether the door has sent since the machine last polled the line: the
  // first byte of a burst goes out at once, the rest in batches.
  bool sentSincePoll_ = false;
  // The machine's poll round when a burst began: a pass that passed the
  // line by, quiet, ends the burst as a poll would.
  uint64_t sentRound_ = 0;
  // Output waits for the next poll, and the machine has been told.
  bool holding_ = false;
  void holdForPoll();
  // The machine that is to end this line's step, while it is asked to.
  pc::Machine* stepEndMachine_ = nullptr;
  // The machine's wait count when a read last found the descriptor empty;
  // it is read again only once a later wait says something came.
  uint64_t drainedAtWait_ = UINT64_MAX;
  // The machine's wait count when a read last brought bytes: until the next
  // wait, the caller was there a moment ago.
  uint64_t heardAtWait_ = UINT64_MAX;
  int64_t hangUpCheckedMicros_ = INT64_MIN;
};

// Notes the descriptors open as the program starts, before it opens any of
// its own; called first thing in main.
void noteDescriptorsAtStart();

// A descriptor the board must have handed over: false when it is not open,
// or (once noted) was not open when the program started, so that a number
// the board did not pass is never taken for a descriptor the door opened
// itself in the meantime (its signal pipe, a console, the sound device).
bool descriptorIsOpen(int fd);

}  // namespace host
