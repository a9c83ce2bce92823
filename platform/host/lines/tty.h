// A real serial port (or any terminal device): the UART's speed and framing
// become termios settings, DTR and RTS the modem-control lines, and DCD and
// CTS come from the device's modem status.
//
// The driver programs the UART register by register, so some settings it
// hands in between (the old speed with the new framing, the board's settings
// being written back at close) are none for the device. The line is used
// from the moment the driver raises DTR until it drops it: only then is the
// device read, and given the last setting the UART handed. When DTR drops,
// everything sent has left the device before it gets back the settings it
// had when the door found it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <termios.h>

#include "platform/host/lines/stream.h"
#include "platform/host/lines/tty_rate.h"

namespace host {

// What a UART's speed and framing ask of a device.
struct TtySetting {
  termios t{};           // raw, framed as the UART is, with a speed constant
  unsigned rate = 0;     // the UART's baud rate
  bool standard = true;  // t's speed constant is that rate
  unsigned speedRate = 0;  // the rate of t's speed constant: the nearest standard one at or below
};

// The termios speed for a rate, the nearest standard rate at or below it.
speed_t speedForRate(unsigned rate);
// The device's found settings made raw and set to the UART's.
TtySetting ttySettingFor(const termios& found, const pc::LineParameters& parameters);

class TtyLine : public pc::SerialLine {
 public:
  // Sets a rate without a termios constant: 0, or the error when refused.
  using ExactRate = std::function<int(int fd, const TtyFlags& flags, unsigned rate)>;
  using Say = std::function<void(const std::string&)>;

  // Opens the device without waiting for carrier and without changing its
  // settings. Returns nullptr with the reason when it cannot be opened or is
  // not a terminal. say gets one line when the device refuses a rate and the
  // line falls back to a lower one (by default standard error, unless that
  // is this very device).
  static std::unique_ptr<TtyLine> open(const std::string& path, std::string& reason,
                                       ExactRate exactRate = setTtyExactRate, Say say = {});
  // Drives a terminal the board already opened and handed over as a
  // descriptor; the board's descriptor stays open, with its settings and
  // flags given back at the end. nullptr with the reason when it is not a
  // terminal.
  static std::unique_ptr<TtyLine> adopt(int fd, std::string& reason, ExactRate exactRate = setTtyExactRate,
                                        Say say = {});
  ~TtyLine() override;

  bool receive(uint8_t& byte, uint8_t& lineErrors) override { return inUse_ && stream_->receive(byte, lineErrors); }
  bool hasInput() const override { return inUse_ && stream_->hasInput(); }
  [[nodiscard]] bool send(uint8_t byte) override;
  bool carrier() const override;
  bool clearToSend() const override;
  bool dataSetReady() const override;
  bool ringing() const override;
  void setModemControl(bool dtr, bool rts) override;
  void setLineParameters(const pc::LineParameters& parameters) override;
  bool poll() override;
  void finish() override {
    if (stream_) stream_->finish();
  }
  void addWaitDescriptors(std::vector<pollfd>& fds) const override {
    if (inUse_) stream_->addWaitDescriptors(fds);
  }
  // The device's settings and descriptor flags as found, put back at the
  // end; signal-safe.
  void restore() const;
  int descriptor() const { return fd_; }
  // The settings last asked of the device. A pseudo-terminal keeps the speed
  // and stop bits but always reports 8 bits without parity.
  const termios& requested() const { return requested_; }
  // The rate the device was last set to run at (0 before the line is used).
  unsigned requestedRate() const { return requestedRate_; }

 private:
  TtyLine(int fd, std::string path, const termios& found, ExactRate exactRate, Say say);
  void readModemLines();
  // Gives the device the setting the UART last handed.
  void applySetting();
  // Hands everything sent so far to the device and waits until it has left.
  void drainOutput();

  int fd_;
  std::string path_;
  termios found_;
  TtyKernelSettings foundExactly_;
  ExactRate exactRate_;
  Say say_;
  termios requested_{};
  unsigned requestedRate_ = 0;
  unsigned refusedRate_ = 0;  // said once
  std::unique_ptr<StreamLine> stream_;
  bool modemLinesKnown_ = false;  // a pty has none: carrier is the stream's
  int modemLines_ = 0;
  bool inUse_ = false;    // DTR up
  bool applied_ = false;  // the device holds a setting of ours
  bool pending_ = false;  // the UART handed a setting since the last one applied
  pc::LineParameters parameters_, appliedParameters_;
};

}  // namespace host
