// Standard error held while the console draws on its terminal: what is
// written meanwhile comes out after what the terminal showed, once released,
// and a stream that goes anywhere else is never held.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/host/process/held_standard_error.h"
#include "tests/support/vterm_screen.h"

namespace {

void put(int fd, const std::string& text) { ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size())); }

// What the terminal received, up to size bytes (a guard stops a hang).
std::string received(test::Pty& pty, size_t size) {
  std::string text;
  char buffer[256];
  while (text.size() < size) {
    pollfd p{pty.master(), POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) break;
    ssize_t n = ::read(pty.master(), buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// A stream of the test's own in place of standard error, on the terminal.
class HeldStandardErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { stream_ = ::fcntl(pty_.slave(), F_DUPFD_CLOEXEC, 3); }
  void TearDown() override { ::close(stream_); }
  test::Pty pty_;
  int stream_ = -1;
};

TEST_F(HeldStandardErrorTest, WhatIsWrittenMeanwhileComesAfterTheScreen) {
  host::HeldStandardError held;
  ASSERT_TRUE(held.hold(pty_.slave(), stream_));
  EXPECT_TRUE(held.holding());
  put(stream_, "why it failed.");
  put(pty_.slave(), "[screen]");  // the console's drawing goes to the terminal itself
  held.release();
  EXPECT_FALSE(held.holding());
  put(stream_, "[later]");  // the stream is the terminal again
  const std::string expected = "[screen]why it failed.[later]";
  EXPECT_EQ(received(pty_, expected.size()), expected);
}

TEST_F(HeldStandardErrorTest, ReleaseWritesOutOnceAndTheEndReleases) {
  {
    host::HeldStandardError held;
    held.release();  // nothing held: nothing happens
    ASSERT_TRUE(held.hold(pty_.slave(), stream_));
    EXPECT_FALSE(held.hold(pty_.slave(), stream_)) << "a second hold would lose the stream";
    put(stream_, "once.");
    put(pty_.slave(), "[screen]");
  }  // released on the way out
  put(pty_.slave(), "[end]");
  const std::string expected = "[screen]once.[end]";
  EXPECT_EQ(received(pty_, expected.size()), expected);
}

TEST_F(HeldStandardErrorTest, AStreamElsewhereIsNotHeld) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  test::Pty other;
  struct Case {
    const char* name;
    int stream;
  };
  const Case cases[] = {{"a pipe", pipeEnds[1]}, {"another terminal", other.slave()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::HeldStandardError held;
    EXPECT_FALSE(held.hold(pty_.slave(), c.stream));
    EXPECT_FALSE(held.holding());
  }
  put(pipeEnds[1], "straight");
  char buffer[16] = {};
  EXPECT_EQ(::read(pipeEnds[0], buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "straight");
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

}  // namespace
