// A line that answers like a modem on a TCP port: when the driver raises
// DTR it waits for one caller, who then is the line until one side hangs up.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/host/lines/stream.h"

namespace host {

class ListenLine : public pc::SerialLine {
 public:
  // Binds host:port (a numeric address or a name) at once so that a bad
  // setting is reported at start. Returns nullptr with the reason otherwise.
  static std::unique_ptr<ListenLine> open(const std::string& hostName, const std::string& port, bool telnet,
                                          std::string& reason, std::function<void(const std::string&)> say = {});
  ~ListenLine() override;

  bool receive(uint8_t& byte, uint8_t& lineErrors) override;
  bool hasInput() const override { return caller_ && caller_->hasInput(); }
  [[nodiscard]] bool send(uint8_t byte) override;
  // From the moment DTR rises until the first caller is answered the line
  // is "connecting": carrier counts as present and output is held, so the
  // door's first words wait for the caller instead of being lost.
  bool carrier() const override { return caller_ ? caller_->carrier() : answering(); }
  void setModemControl(bool dtr, bool rts) override;
  bool poll() override;
  void finish() override {
    if (caller_) caller_->finish();
  }
  void addWaitDescriptors(std::vector<pollfd>& fds) const override;
  // The port actually bound (for port 0: the one the system chose).
  int boundPort() const { return boundPort_; }

 private:
  bool answering() const { return dtr_ && !rearm_; }
  ListenLine(int fd, int boundPort, std::string where, bool telnet, std::function<void(const std::string&)> say);
  int listenFd_;
  int boundPort_;
  std::string where_;
  bool telnet_;
  std::function<void(const std::string&)> say_;
  bool dtr_ = false;
  bool announced_ = false;
  bool rearm_ = false;
  std::unique_ptr<StreamLine> caller_;
};

}  // namespace host
