// One host line behind several ports: a board that hands the door one socket
// may name it for every COM port, so that whichever port the drop file names
// works. Each port gets a view of the line; only a view whose UART is in use
// (its driver has raised DTR) reads, polls or programs the line, so a port
// the door never opened cannot take the caller's keys.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/pc/uart.h"

namespace host {

class SharedLine {
 public:
  explicit SharedLine(std::unique_ptr<pc::SerialLine> line) : line_(std::move(line)) {}
  pc::SerialLine& line() { return *line_; }
  // A new view for one port.
  static std::unique_ptr<pc::SerialLine> view(const std::shared_ptr<SharedLine>& shared);

 private:
  friend class SharedLineView;
  // DTR and RTS as the views drive them together: up while any view holds
  // it up.
  void modemControlChanged();

  std::unique_ptr<pc::SerialLine> line_;
  std::vector<class SharedLineView*> views_;
};

class SharedLineView : public pc::SerialLine {
 public:
  explicit SharedLineView(std::shared_ptr<SharedLine> shared);
  ~SharedLineView() override;

  bool receive(uint8_t& byte, uint8_t& lineErrors) override { return dtr_ && line().receive(byte, lineErrors); }
  bool hasInput() const override { return dtr_ && line().hasInput(); }
  [[nodiscard]] bool send(uint8_t byte) override { return line().send(byte); }
  bool carrier() const override { return line().carrier(); }
  bool clearToSend() const override { return line().clearToSend(); }
  bool dataSetReady() const override { return line().dataSetReady(); }
  bool ringing() const override { return line().ringing(); }
  uint8_t modemLines() const override { return line().modemLines(); }
  void setModemControl(bool dtr, bool rts) override;
  void setLineParameters(const pc::LineParameters& parameters) override;
  bool poll() override { return dtr_ && line().poll(); }
  bool quiet() const override { return !dtr_ || line().quiet(); }
  void addWaitDescriptors(std::vector<pollfd>& fds) const override {
    if (dtr_) line().addWaitDescriptors(fds);
  }
  int64_t deadlineMicros() const override { return dtr_ ? line().deadlineMicros() : INT64_MAX; }
  void finish() override { line().finish(); }

  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }

 private:
  pc::SerialLine& line() const { return shared_->line(); }
  std::shared_ptr<SharedLine> shared_;
  bool dtr_ = false, rts_ = false;
  std::optional<pc::LineParameters> parameters_;  // the port's, once its UART handed them
};

}  // namespace host
