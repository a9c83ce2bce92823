/*
 * Checks how the BECKONARY_COM settings in the environment become UARTs and host lines. Each test
 * sets its variables first and then calls setupLines() on the current machine, which either
 * installs the ports or refuses the whole start. The fixture clears the four variables beforehand
 * and restores them afterwards, so the tester's own settings neither leak in nor get lost. Results
 * are read from the I/O ports, through the serial calls and at the far end of a socket pair.
 */
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/host/process/linux_host.h"
#include "platform/host/process/setup.h"
#include "tests/platform/host/lines/fixture.h"

namespace {

// Sets BECKONARY_COM1..4 for one test and puts the environment back.
class LineEnvironment : public ::testing::Test {
 protected:
  // The values are copied, because the pointer from getenv() may not outlive a change to the
  // environment. nullopt marks a variable that was not set, which TearDown() must remove rather
  // than set to empty text.
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      const char* v = getenv(name(i + 1).c_str());
      saved[i] = v ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(name(i + 1).c_str());
    }
    test::freshMachine();
  }
  void TearDown() override {
    for (int i = 0; i < 4; ++i) {
      if (saved[i]) setenv(name(i + 1).c_str(), saved[i]->c_str(), 1);
      else unsetenv(name(i + 1).c_str());
    }
  }
  static std::string name(int com) { return "BECKONARY_COM" + std::to_string(com); }
  std::optional<std::string> saved[4];
};

TEST_F(LineEnvironment, EachSettingPutsAUartAtItsPortOrNone) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  setenv("BECKONARY_COM1", "none", 1);
  setenv("BECKONARY_COM2", ("fd:" + std::to_string(fds[0])).c_str(), 1);
  host::LinuxHost linuxHost;
  ASSERT_TRUE(host::setupLines(linuxHost, pc::machine()));
  pc::Machine& m = pc::machine();
  // These are the line status registers, at the UART's base plus 5: 3F8h + 5 = 3FDh for COM1. An
  // address where no device answers reads as FFh, while an idle UART has the top bit of this
  // register clear.
  EXPECT_EQ(m.inPort(0x3FD), 0xFF) << "COM1 none: nothing answers";
  EXPECT_NE(m.inPort(0x2FD), 0xFF) << "COM2 has a UART";
  EXPECT_EQ(m.inPort(0x3ED), 0xFF) << "COM3 is none unless set";
  EXPECT_EQ(m.inPort(0x2ED), 0xFF);
  ASSERT_EQ(openPort(2, 2400, 0, 1, 8), SERIAL_OK);
  (void)writeString(2, "on COM2");
  linetest::idleSome();
  EXPECT_EQ(linetest::drain(fds[1]), "on COM2");
  close(fds[1]);
}

// A board that names its one socket for several ports: the caller's keys
// reach the port the door opened, whichever that is, and no other port
// reads them.
TEST_F(LineEnvironment, PortsOnOneDescriptorShareItsLineAndOnlyTheOpenedOneReads) {
  // Each round builds a new machine and socket pair, so the variables are set again with that
  // round's descriptor number.
  for (int opened : {1, 2, 4}) {
    test::freshMachine();
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string socket = "fd:" + std::to_string(fds[0]);
    for (int com = 1; com <= 4; ++com) setenv(name(com).c_str(), socket.c_str(), 1);
    {
      // The inner scope ends the host before the descriptors it was using are closed.
      host::LinuxHost linuxHost;
      ASSERT_TRUE(host::setupLines(linuxHost, pc::machine()));
      ASSERT_EQ(write(fds[1], "keys", 4), 4);
      // If an unopened port took bytes from the shared line during these polls, the opened one
      // would come up short of "keys".
      linetest::idleSome(20);  // every port is polled, none opened yet
      linetest::openFast(opened);
      std::string got;
      for (int i = 0; i < 200 && got.size() < 4; ++i) {
        linetest::idleSome(1);
        got += linetest::readAll(opened);
      }
      EXPECT_EQ(got, "keys") << "COM" << opened;
      (void)writeString(opened, "back");
      linetest::idleSome();
      EXPECT_EQ(linetest::drain(fds[1]), "back") << "COM" << opened;
    }
    close(fds[0]);
    close(fds[1]);
  }
}

// Ports can share a descriptor only with the same options: here COM1 would pass the bytes plain
// while COM3 wanted telnet on the same stream.
TEST_F(LineEnvironment, OneDescriptorWithOtherOptionsOnAnotherPortStopsTheStart) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::string socket = "fd:" + std::to_string(fds[0]);
  setenv("BECKONARY_COM1", socket.c_str(), 1);
  setenv("BECKONARY_COM3", (socket + ",telnet").c_str(), 1);
  host::LinuxHost linuxHost;
  EXPECT_FALSE(host::setupLines(linuxHost, pc::machine()));
  close(fds[0]);
  close(fds[1]);
}

TEST_F(LineEnvironment, BadSettingsStopTheStart) {
  // Each value fails for its own cause: an unknown kind, a descriptor that isn't open, a device
  // that doesn't exist, and an address without a port.
  const char* bad[] = {"modem", "fd:999", "tty:/dev/no-such-line", "listen:nowhere"};
  for (const char* value : bad) {
    test::freshMachine();
    setenv("BECKONARY_COM1", value, 1);
    host::LinuxHost linuxHost;
    EXPECT_FALSE(host::setupLines(linuxHost, pc::machine())) << value;
  }
}

}  // namespace
