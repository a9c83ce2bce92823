// A line the door dials: when the driver raises DTR it connects to a TCP
// port, for boards that serve the caller on a local port of their own and
// hand the door that port. A connection that is refused, does not come up
// in time, or is lost later is carrier loss.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/lines/stream.h"

namespace host {

class ConnectLine : public pc::SerialLine {
 public:
  // How long a connection may take to come up before the call counts as lost.
  static constexpr std::chrono::milliseconds CONNECT_TIMEOUT{15000};

  // Resolves host:port at once so that a bad setting is reported at start;
  // nothing is dialled until DTR rises. Returns nullptr with the reason when
  // the address cannot be resolved. say gets one line when a connection
  // fails (standard error by default).
  static std::unique_ptr<ConnectLine> open(const std::string& hostName, const std::string& port, bool telnet,
                                           std::string& reason, std::function<void(const std::string&)> say = {},
                                           std::chrono::milliseconds timeout = CONNECT_TIMEOUT);
  ~ConnectLine() override;

  bool receive(uint8_t& byte, uint8_t& lineErrors) override;
  bool hasInput() const override { return caller_ && caller_->hasInput(); }
  [[nodiscard]] bool send(uint8_t byte) override;
  // While the connection comes up the line is "connecting": carrier counts
  // as present and output is held, so the door's first words are not lost.
  bool carrier() const override { return caller_ ? caller_->carrier() : connecting_ >= 0; }
  void setModemControl(bool dtr, bool rts) override;
  bool poll() override;
  void finish() override {
    if (caller_) caller_->finish();
  }
  void addWaitDescriptors(std::vector<pollfd>& fds) const override;

 private:
  struct Address {
    sockaddr_storage address;
    socklen_t length;
    int family;
  };
  ConnectLine(std::vector<Address> addresses, std::string where, bool telnet,
              std::function<void(const std::string&)> say, std::chrono::milliseconds timeout);
  void dial();
  void tryNextAddress();
  void fail();
  void stopConnecting();

  std::vector<Address> addresses_;
  std::string where_;
  bool telnet_;
  std::function<void(const std::string&)> say_;
  std::chrono::milliseconds timeout_;
  std::chrono::steady_clock::time_point deadline_{};
  size_t nextAddress_ = 0;
  std::string lastError_;
  int connecting_ = -1;  // the socket while its connection comes up
  bool dtr_ = false;
  bool dialled_ = false;  // dialled since DTR last rose: the next call waits for DTR to drop
  std::unique_ptr<StreamLine> caller_;
};

}  // namespace host
