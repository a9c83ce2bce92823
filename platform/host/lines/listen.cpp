#include "platform/host/lines/listen.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/process/standard_error.h"

namespace host {

std::unique_ptr<ListenLine> ListenLine::open(const std::string& hostName, const std::string& port, bool telnet,
                                             std::string& reason, std::function<void(const std::string&)> say) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(hostName.empty() ? nullptr : hostName.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    reason = "cannot resolve " + hostName + ":" + port + ": " + gai_strerror(rc);
    return nullptr;
  }
  int fd = -1;
  std::string lastError = "no address";
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      lastError = std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    reason = "cannot listen on " + hostName + ":" + port + ": " + lastError;
    return nullptr;
  }
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  int boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                              : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return std::unique_ptr<ListenLine>(
      new ListenLine(fd, boundPort, hostName + ":" + std::to_string(boundPort), telnet, std::move(say)));
}

ListenLine::ListenLine(int fd, int boundPort, std::string where, bool telnet,
                       std::function<void(const std::string&)> say)
    : listenFd_(fd), boundPort_(boundPort), where_(std::move(where)), telnet_(telnet), say_(std::move(say)) {
  if (!say_) say_ = [](const std::string& line) { sayOnStandardError(line); };
}

ListenLine::~ListenLine() {
  caller_.reset();
  if (listenFd_ >= 0) close(listenFd_);
}

bool ListenLine::receive(uint8_t& byte, uint8_t& lineErrors) {
  return caller_ && caller_->receive(byte, lineErrors);
}

bool ListenLine::send(uint8_t byte) {
  if (caller_) return caller_->send(byte);
  // Held while answering; with the line down the bytes go nowhere, as into
  // a modem without a connection.
  return !answering();
}

void ListenLine::setModemControl(bool dtr, bool) {
  // Dropping DTR hangs up, as a modem does, once what the door sent before
  // it (the sign-off lines) has gone out.
  if (dtr_ && !dtr && caller_) {
    caller_->finish();
    caller_->hangUp();
  }
  if (!dtr) rearm_ = false;
  dtr_ = dtr;
}

bool ListenLine::poll() {
  bool event = false;
  if (caller_) {
    event |= caller_->poll();
    // Once the caller has gone and everything they sent has been taken,
    // the line can answer the next one.
    if (!caller_->carrier() && !caller_->hasInput()) {
      caller_.reset();
      announced_ = false;
      rearm_ = dtr_;  // hung up by the caller: wait for DTR to drop first
      event = true;
    }
  }
  // After a call the driver drops DTR before the next one is answered, so
  // a new caller can never pass for the old one's carrier.
  if (!caller_ && dtr_ && !rearm_) {
    if (!announced_) {
      say_("Waiting for a caller on " + where_);
      announced_ = true;
    }
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      caller_ = std::make_unique<StreamLine>(fd, fd, true, telnet_);
      event = true;
    }
  }
  return event;
}

void ListenLine::addWaitDescriptors(std::vector<pollfd>& fds) const {
  if (caller_) caller_->addWaitDescriptors(fds);
  else if (dtr_) fds.push_back({listenFd_, POLLIN, 0});
}

}  // namespace host
