// A caller at the far end of a serial line: the master side of a
// pseudo-terminal, whose slave the door opens as its COM device. The board
// left the device raw at a speed of its own.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace test {

class PtyCaller {
 protected:
  // The pair, the slave raw at boardSpeed, the master not blocking.
  bool openLine(speed_t boardSpeed) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    termios settings{};
    tcgetattr(slave, &settings);
    cfmakeraw(&settings);
    cfsetspeed(&settings, boardSpeed);
    tcsetattr(slave, TCSANOW, &settings);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    ttyName = ttyname(slave);
    return true;
  }
  ~PtyCaller() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }

  // What the door sent, read on for up to `wait`.
  void pump(std::chrono::milliseconds wait) {
    pollfd p{master, POLLIN, 0};
    poll(&p, 1, static_cast<int>(wait.count()));
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
  }

  // Where the text ends in what the caller received from `from` on, within
  // ten seconds; a failure, and `from`, when it never comes.
  size_t expect(const std::string& text, size_t from) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      size_t at = received.find(text, from);
      if (at != std::string::npos) return at + text.size();
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "the caller never got: " << text;
        return from;
      }
      pump(std::chrono::milliseconds(20));
    }
  }

  void send(const std::string& keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size())); }

  int master = -1, slave = -1;
  std::string ttyName;
  std::string received;
};

}  // namespace test
