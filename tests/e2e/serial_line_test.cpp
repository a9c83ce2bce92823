// The built program on a serial device and on a descriptor several ports
// name: what the device is set to and when, and whose keys reach the door.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/lines/tty_rate.h"
#include "tests/e2e/pty_caller.h"
#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;

const char* const FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// A DOOR.SYS with the port on line 1 and the caller's speed on line 2.
std::string doorSys(const std::string& port, const std::string& speed) {
  const std::string lines[] = {port, speed, "8", "1", speed, "Y", "Y", "Y", "Y", "JOHN SMITH", "Leeds",
                               "555-1234", "555-9876", "secret", "10", "5", "12-21-26", "3600", "60", "GR",
                               "23", "Y", "", "", "", "1", "0", "0", "0", "0", "2048"};
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::string configFor(const std::string& dropFile) {
  return dropFile + "\r\nHarbour BBS\r\nMorgan\r\nAshdown\r\n2\r\n";
}

// The caller's part of a whole call, from the logo to the sign-off.
template <typename Expect, typename Send>
void walkThroughTheCall(Expect expect, Send send) {
  size_t at = expect("continue:", 0);
  send(" ");
  at = expect(" Please Enter reason for CHAT :> ", at);
  send("the printer is on fire\r");
  at = expect("after music stops!!\r\n", at);
  at = expect("continue:", at);
  send("x");
  expect("Returning to Harbour BBS\r\n", at);
}

std::string programPath(const char* name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    std::string path = std::string(dir) + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// What strace saw the door do to one device, in order.
struct DeviceEvent {
  enum Kind { SET, DRAIN, WRITE } kind;
  std::string text;  // the call's line as strace printed it
};

std::vector<DeviceEvent> deviceEvents(const std::string& traceFile, const std::string& device) {
  static const std::regex SET_CALL(R"(\bTCSETS[WF]?2?\b)");
  std::vector<DeviceEvent> events;
  std::ifstream in(traceFile);
  const std::string tag = "<" + device + ">";
  for (std::string line; std::getline(in, line);) {
    if (line.find(tag) == std::string::npos) continue;
    if (line.find("write(") != std::string::npos) events.push_back({DeviceEvent::WRITE, line});
    else if (line.find("TCSBRK, 1") != std::string::npos) events.push_back({DeviceEvent::DRAIN, line});
    else if (line.find("ioctl(") != std::string::npos && std::regex_search(line, SET_CALL))
      events.push_back({DeviceEvent::SET, line});
  }
  return events;
}

// The c_cflag=... field of a settings call.
std::string cflagOf(const std::string& call) {
  size_t at = call.find("c_cflag=");
  if (at == std::string::npos) return "";
  return call.substr(at + 8, call.find(',', at) - at - 8);
}

bool hasFlag(const std::string& flags, const std::string& flag) {
  std::stringstream s(flags);
  for (std::string f; std::getline(s, f, '|');)
    if (f == flag) return true;
  return false;
}

struct SpeedCase {
  const char* name;
  const char* dropSpeed;  // DOOR.SYS line 2
  unsigned rate;          // what the device runs at during the call
  const char* flag;       // the speed as strace shows it in c_cflag
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

// The caller sits on a pseudo-terminal's master; the door opens the slave
// as its COM1 device. The board left the device at 1200 baud.
class TtyCall : public ::testing::TestWithParam<SpeedCase>, protected test::PtyCaller {
 protected:
  void SetUp() override { ASSERT_TRUE(openLine(B1200)); }

  test::TempDir dir;
};

TEST_P(TtyCall, TheDeviceGetsTheCallsSettingsOnlyAndItsOwnBackOnceTheLastLineHasLeft) {
  const SpeedCase& c = GetParam();
  std::string strace = programPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  dir.write("DOOR.SYS", doorSys("COM1:", c.dropSpeed));
  dir.write("door.cfg", configFor(dir.file("DOOR.SYS")));
  test::DoorOptions options;
  options.args = {dir.file("door.cfg"), "COM1=tty:" + ttyName};
  options.callerSocket = false;
  const std::string trace = dir.file("trace");
  options.wrapper = {strace, "-f", "-v", "-y", "-s", "8192", "-e", "trace=ioctl,write", "-o", trace};
  // A sanitized door's leak check cannot run under a tracer.
  options.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  test::DoorProcess door(options);

  bool firstPrompt = true;
  walkThroughTheCall(
      [&](const std::string& text, size_t from) {
        size_t at = expect(text, from);
        if (firstPrompt) {
          EXPECT_EQ(host::ttyOutputRate(slave), c.rate) << "the device runs at the caller's speed";
        }
        firstPrompt = false;
        return at;
      },
      [&](const std::string& keys) { send(keys); });
  ASSERT_EQ(door.waitExit(20s), 0) << door.standardError();
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(cfgetospeed(&after), B1200) << "the board's own speed is back";

  std::vector<DeviceEvent> events = deviceEvents(trace, ttyName);
  std::vector<size_t> sets;
  size_t lastWrite = 0, lastDrain = 0;
  std::string written;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind == DeviceEvent::SET) sets.push_back(i);
    if (events[i].kind == DeviceEvent::DRAIN) lastDrain = i;
    if (events[i].kind == DeviceEvent::WRITE) {
      lastWrite = i;
      written += events[i].text;
    }
  }
  ASSERT_GE(sets.size(), 2u) << "the call's settings, then the board's";
  // No state the registers pass through on the way (5 data bits, the
  // UART's reset speed) ever reaches the device.
  for (size_t k = 0; k + 1 < sets.size(); ++k) {
    std::string cflag = cflagOf(events[sets[k]].text);
    EXPECT_TRUE(hasFlag(cflag, c.flag)) << events[sets[k]].text;
    EXPECT_TRUE(hasFlag(cflag, "CS8")) << events[sets[k]].text;
    if (std::string(c.flag) == "BOTHER") {
      EXPECT_NE(events[sets[k]].text.find("c_ospeed=" + std::to_string(c.rate)), std::string::npos);
    }
  }
  size_t restore = sets.back();
  EXPECT_TRUE(hasFlag(cflagOf(events[restore].text), "B1200")) << events[restore].text;
  // The sign-off is written, has left the device, and only then is the
  // device given back.
  EXPECT_NE(written.find("Returning to Harbour BBS"), std::string::npos);
  EXPECT_LT(lastWrite, restore) << "written after the device was given back";
  EXPECT_GT(lastDrain, lastWrite) << "no drain after the last write";
  EXPECT_LT(lastDrain, restore) << "no drain before the device was given back";
}

INSTANTIATE_TEST_SUITE_P(Speeds, TtyCall,
                         ::testing::Values(SpeedCase{"Standard38400", "38400", 38400, "B38400"},
                                           // A common connect speed without a termios constant.
                                           SpeedCase{"Exact14400", "14400", 14400, "BOTHER"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SharedCase {
  const char* name;
  const char* dropPort;
  std::vector<std::string> settings;  // words after the configuration file
};

void PrintTo(const SharedCase& c, std::ostream* os) { *os << c.name; }

// A board that names its one socket for several ports: whichever port the
// drop file names, the caller's keys reach the door.
class SharedDescriptor : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedDescriptor, EveryKeyOfTheCallerArrives) {
  const SharedCase& c = GetParam();
  // Keys were lost now and then, so a few calls are made.
  for (int call = 0; call < 3; ++call) {
    test::TempDir dir;
    dir.write("DOOR.SYS", doorSys(c.dropPort, "38400"));
    dir.write("door.cfg", configFor(dir.file("DOOR.SYS")));
    test::DoorOptions options;
    options.args = {dir.file("door.cfg")};
    options.args.insert(options.args.end(), c.settings.begin(), c.settings.end());
    options.callerSettingInEnvironment = false;
    // The keys were lost where the door polls often, as under a fast clock.
    if (access(FAKETIME_LIBRARY, R_OK) == 0)
      options.env = {{"LD_PRELOAD", FAKETIME_LIBRARY},
                     {"FAKETIME", "+0 x60"},
                     {"FAKETIME_NO_CACHE", "1"},
                     {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
    test::DoorProcess door(options);
    const std::string who = "call " + std::to_string(call) + ": the caller";
    walkThroughTheCall([&](const std::string& text, size_t from) { return door.expectCaller(text, from, 10s, who); },
                       [&](const std::string& keys) { door.sendCaller(keys); });
    if (door.missedCaller()) return;
    EXPECT_EQ(door.waitExit(10s), 0) << door.standardError();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, SharedDescriptor,
    ::testing::Values(SharedCase{"OpenedPortLast", "COM4:", {"COM1=fd:3", "COM4=fd:3"}},
                      SharedCase{"OpenedPortFirstOfFour",
                                 "COM1:",
                                 {"COM1=fd:3", "COM2=fd:3", "COM3=fd:3", "COM4=fd:3"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
