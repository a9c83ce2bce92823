/*
 * Dials a TCP connection for the door and then passes its bytes through a StreamLine. The
 * addresses are resolved up front, and a rise of DTR starts trying them in order without blocking.
 * Later calls to poll() carry the attempt on: they turn a finished connection into caller_, move
 * on to the next address after an error, or give up at the deadline. At most one of connecting_
 * and caller_ is set, and with neither the line has no carrier.
 */
#include "platform/host/lines/connect.h"

#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/process/standard_error.h"

namespace host {

std::unique_ptr<ConnectLine> ConnectLine::open(const std::string& hostName, const std::string& port, bool telnet,
                                               std::string& reason, std::function<void(const std::string&)> say,
                                               std::chrono::milliseconds timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(hostName.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    reason = "cannot resolve " + hostName + ":" + port + ": " + gai_strerror(rc);
    return nullptr;
  }
  // Copied out of the resolver's list, which is freed below, because dialling happens later and
  // may happen again for another call.
  std::vector<Address> addresses;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address{};
    std::memcpy(&address.address, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    address.family = a->ai_family;
    addresses.push_back(address);
  }
  freeaddrinfo(found);
  if (addresses.empty()) {
    reason = "cannot resolve " + hostName + ":" + port + ": no address";
    return nullptr;
  }
  return std::unique_ptr<ConnectLine>(
      new ConnectLine(std::move(addresses), hostName + ":" + port, telnet, std::move(say), timeout));
}

ConnectLine::ConnectLine(std::vector<Address> addresses, std::string where, bool telnet,
                         std::function<void(const std::string&)> say, std::chrono::milliseconds timeout)
    : addresses_(std::move(addresses)), where_(std::move(where)), telnet_(telnet), say_(std::move(say)),
      timeout_(timeout) {
  if (!say_) say_ = [](const std::string& line) { sayOnStandardError(line); };
}

ConnectLine::~ConnectLine() {
  caller_.reset();
  stopConnecting();
}

void ConnectLine::stopConnecting() {
  if (connecting_ >= 0) close(connecting_);
  connecting_ = -1;
}

bool ConnectLine::receive(uint8_t& byte, uint8_t& lineErrors) {
  return caller_ && caller_->receive(byte, lineErrors);
}

bool ConnectLine::send(uint8_t byte) {
  if (caller_) return caller_->send(byte);
  // Held while connecting; with no connection the bytes go nowhere, as into
  // a modem that lost the call.
  return connecting_ < 0;
}

void ConnectLine::setModemControl(bool dtr, bool) {
  if (dtr_ && !dtr) {
    // Dropping DTR hangs up, once what the door sent before it has gone.
    if (caller_) {
      caller_->finish();
      caller_->hangUp();
    }
    stopConnecting();
    dialled_ = false;
  }
  dtr_ = dtr;
  // Repeated calls with DTR still high, such as a change of RTS alone, must not redial a call that
  // failed or was lost; dialled_ stays set until DTR drops.
  if (dtr_ && !dialled_) dial();
}

void ConnectLine::dial() {
  dialled_ = true;
  caller_.reset();
  nextAddress_ = 0;
  lastError_ = "no address";
  // One deadline covers the whole list: with 15000 ms, a first address refused after 10 seconds
  // leaves the second only 5.
  deadline_ = std::chrono::steady_clock::now() + timeout_;
  tryNextAddress();
}

// Starts a connection to the next address; one that fails at once moves on
// to the one after.
void ConnectLine::tryNextAddress() {
  while (nextAddress_ < addresses_.size()) {
    // The index moves on before the attempt, so a later call from poll() resumes with the
    // following address.
    const Address& a = addresses_[nextAddress_++];
    int fd = socket(a.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      lastError_ = std::strerror(errno);
      continue;
    }
    int rc;
    do rc = connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
      caller_ = std::make_unique<StreamLine>(fd, fd, true, telnet_);
      return;
    }
    if (errno == EINPROGRESS) {
      connecting_ = fd;
      return;
    }
    lastError_ = std::strerror(errno);
    close(fd);
  }
  fail();
}

void ConnectLine::fail() { say_("Cannot connect to " + where_ + ": " + lastError_); }

bool ConnectLine::poll() {
  bool event = false;
  if (connecting_ >= 0) {
    pollfd p{connecting_, POLLOUT, 0};
    // A failed connection makes the socket ready too, so readiness alone does not mean success;
    // SO_ERROR tells the two apart.
    if (::poll(&p, 1, 0) > 0) {
      int error = 0;
      socklen_t length = sizeof error;
      if (getsockopt(connecting_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      if (error == 0) {
        caller_ = std::make_unique<StreamLine>(connecting_, connecting_, true, telnet_);
        // caller_ uses this descriptor now; left set, it would be closed by stopConnecting() under
        // the running call.
        connecting_ = -1;
      } else {
        lastError_ = std::strerror(error);
        stopConnecting();
        tryNextAddress();
      }
      event = true;
    } else if (std::chrono::steady_clock::now() >= deadline_) {
      stopConnecting();
      // Rounded up to whole seconds: 15000 ms gives 15, 1500 ms gives 2.
      lastError_ = "no answer within " + std::to_string((timeout_.count() + 999) / 1000) + " seconds";
      fail();
      event = true;
    }
  }
  if (caller_) event |= caller_->poll();
  return event;
}

void ConnectLine::addWaitDescriptors(std::vector<pollfd>& fds) const {
  // A pending connection is waited on for writing, which is how the socket reports that the
  // attempt has ended.
  if (caller_) caller_->addWaitDescriptors(fds);
  else if (connecting_ >= 0) fds.push_back({connecting_, POLLOUT, 0});
}

}  // namespace host
