// A real serial port (or any terminal device): the UART's divisor and line
// control become termios settings, MCR's DTR and RTS the modem-control lines,
// and DCD and CTS come from the device's modem status.
#pragma once

#include <memory>
#include <string>

#include <termios.h>

#include "platform/host/line_stream.h"

namespace host {

class TtyLine : public pc::SerialLine {
 public:
  // Opens the device without waiting for carrier. Returns nullptr with the
  // reason when it cannot be opened or is not a terminal.
  static std::unique_ptr<TtyLine> open(const std::string& path, std::string& reason);
  // Drives a terminal the board already opened and handed over as a
  // descriptor; the board's descriptor stays open, with its settings and
  // flags given back at the end. nullptr with the reason when it is not a
  // terminal.
  static std::unique_ptr<TtyLine> adopt(int fd, std::string& reason);
  ~TtyLine() override;

  bool receive(uint8_t& byte, uint8_t& lineErrors) override { return stream_->receive(byte, lineErrors); }
  bool hasInput() const override { return stream_->hasInput(); }
  bool send(uint8_t byte) override { return stream_->send(byte); }
  bool carrier() const override;
  bool clearToSend() const override;
  bool dataSetReady() const override;
  bool ringing() const override;
  void setModemControl(bool dtr, bool rts) override;
  void setLineControl(uint16_t divisor, uint8_t lcr) override;
  bool poll() override;
  void finish() override {
    if (stream_) stream_->finish();
  }
  void addWaitDescriptors(std::vector<pollfd>& fds) const override { stream_->addWaitDescriptors(fds); }
  // The device's settings and descriptor flags as found, put back at the
  // end; signal-safe.
  void restore() const;
  int descriptor() const { return fd_; }
  // The settings last asked of the device. A pseudo-terminal keeps the speed
  // and stop bits but always reports 8 bits without parity.
  const termios& requested() const { return requested_; }

 private:
  TtyLine(int fd, const termios& saved);
  void readModemLines();

  int fd_;
  termios saved_;
  termios requested_{};
  std::unique_ptr<StreamLine> stream_;
  bool modemLinesKnown_ = false;  // a pty has none: carrier is the stream's
  int modemLines_ = 0;
  uint16_t divisor_ = 0;
  int lcr_ = -1;
};

// The termios speed for a UART divisor (115200 / divisor), the nearest
// standard rate at or below it.
speed_t speedForDivisor(uint16_t divisor);

}  // namespace host
