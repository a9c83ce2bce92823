// DOOR32.SYS calls of the built program as today's boards make them: no port
// setting at all, the caller's connection named by its descriptor on line 2
// (a socket, or a terminal), and the file left exactly as the board wrote it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/vterm_screen.h"

namespace {

using namespace std::chrono_literals;

// A DOOR32.SYS for node `node`: comm type, the handle, the speed, then the
// caller. LF line ends and no final one, as Linux boards often write it.
std::string door32(const std::string& commType, int node = 1, const std::string& speed = "38400") {
  return commType + "\n3\n" + speed + "\nHarbour BBS 1.0\n17\nJohn Smith\nJS\n50\n60\n1\n" + std::to_string(node);
}

std::string config(const std::string& line1) {
  return line1 + "\nThe Quiet Harbour BBS\nMorgan\nAshdown\n2\n";
}

// The caller's part of a call: the logo, the chat reason, the tune, the last
// key and the sign-off.
void walkThroughTheCall(test::DoorProcess& door, const std::string& who = "the caller") {
  size_t at = 0;
  for (const auto& [text, keys] : std::vector<std::pair<std::string, std::string>>{
           {"Quenlowe Presents....", ""},
           {"continue:", " "},
           {" Please Enter reason for CHAT :> ", "the printer is on fire\r"},
           {"Morgan Press F10 to activate Chat Mode, after music stops!!\r\n", ""},
           {"continue:", "x"},
           {"Returning to The Quiet Harbour BBS", ""}}) {
    at = door.expectCaller(text, at, 10s, who);
    if (door.missedCaller()) return;
    if (!keys.empty()) door.sendCaller(keys);
  }
}

struct HandedOver {
  const char* name;
  const char* commType;
  bool pty;                        // the handle is a terminal, not a socket
  std::vector<std::string> words;  // after the configuration file
  bool telnet;                     // the caller gets telnet's negotiation
};

void PrintTo(const HandedOver& c, std::ostream* os) { *os << c.name; }

class Door32Call : public ::testing::TestWithParam<HandedOver> {
 protected:
  test::TempDir dir;
};

TEST_P(Door32Call, RunsOnTheHandedOverLineAndLeavesTheFileAlone) {
  const HandedOver& c = GetParam();
  const std::string file = door32(c.commType);
  dir.write("door32.sys", file);
  dir.write("beckonary.cfg", config(dir.file("door32.sys")));
  test::DoorOptions options;
  options.args = {dir.file("beckonary.cfg")};
  options.args.insert(options.args.end(), c.words.begin(), c.words.end());
  options.callerSettingInEnvironment = false;  // no port setting: the file names the line
  options.callerPty = c.pty;
  test::DoorProcess door(options);
  walkThroughTheCall(door);
  const std::string& got = door.callerReceived();
  EXPECT_EQ(got.rfind("\xff\xfb\x01", 0) == 0, c.telnet);
  EXPECT_NE(got.find("\x1b[MBL16T155\x0e"), std::string::npos) << "ANSI music for an ANSI caller";
  if (c.pty) {
    EXPECT_EQ(got.find("\r\r\n"), std::string::npos) << "the terminal is raw: no line ends added";
  }
  ASSERT_EQ(door.waitExit(10s), 0) << door.standardError();
  EXPECT_EQ(door.standardError(), "");
  EXPECT_EQ(dir.read("door32.sys"), file) << "byte for byte as the board wrote it";
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    EXPECT_NE(entry.path().filename().string().front(), '.') << "no temporary file left: " << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Door32Call,
    ::testing::Values(HandedOver{"TelnetSocket", "2", false, {}, false},
                      HandedOver{"RawTelnetSocket", "2", false, {"DOOR32_LINE=telnet"}, true},
                      HandedOver{"SerialTerminal", "1", true, {}, false},
                      HandedOver{"TelnetOnATerminal", "2", true, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The sysop's COM1 setting wins over the handle: here the caller is on
// standard I/O and descriptor 3 is a socket nobody talks on.
TEST(Door32Setting, AnExplicitPortSettingWins) {
  test::TempDir dir;
  const std::string file = door32("2");
  dir.write("door32.sys", file);
  dir.write("beckonary.cfg", config(dir.file("door32.sys")));
  test::DoorOptions options;
  options.args = {dir.file("beckonary.cfg"), "COM1=stdio"};
  options.callerOnStdio = test::DoorOptions::Stdio::SOCKETPAIR;
  test::DoorProcess door(options);
  walkThroughTheCall(door);
  EXPECT_EQ(door.waitExit(10s), 0) << door.standardError();
  EXPECT_EQ(dir.read("door32.sys"), file);
}

// A handle the door cannot use: one line on standard error, exit 1, nothing
// sent and the file untouched. 3 and 4 are the first numbers the door's own
// descriptors take: a handle the board did not pass is never one of them.
class Door32UnpassedHandle : public ::testing::TestWithParam<int> {};

TEST_P(Door32UnpassedHandle, EndsTheStartUp) {
  const int handle = GetParam();
  test::TempDir dir;
  const std::string file = "2\n" + std::to_string(handle) + "\n38400\nBBS\n1\nJohn Smith\nJS\n50\n60\n1\n1\n";
  dir.write("door32.sys", file);
  dir.write("beckonary.cfg", config(dir.file("door32.sys")));
  test::DoorOptions options;
  options.args = {dir.file("beckonary.cfg")};
  // A caller on descriptor 3 that no setting names, unless 3 is the handle.
  options.callerSocket = handle != 3;
  options.callerSettingInEnvironment = false;
  test::DoorProcess door(options);
  EXPECT_EQ(door.waitExit(10s), 1);
  EXPECT_EQ(door.standardError(), "beckonary: Could not use the caller's line from ( " + dir.file("door32.sys") +
                                      " ): descriptor " + std::to_string(handle) + " is not open\n");
  EXPECT_EQ(door.callerReceived(), "");
  EXPECT_EQ(dir.read("door32.sys"), file);
}

INSTANTIATE_TEST_SUITE_P(Door32Setting, Door32UnpassedHandle, ::testing::Values(3, 4, 250),
                         [](const auto& info) { return "Descriptor" + std::to_string(info.param); });

// Comm type 0: the sysop at the console is the caller; nothing reaches the
// descriptor the file names, and the file is left as it was.
TEST(Door32Local, TheConsoleIsTheCaller) {
  test::TempDir dir;
  const std::string file = door32("0");
  dir.write("DOOR32.SYS", file);
  dir.write("beckonary.cfg", config(dir.file("DOOR32.SYS")));
  test::DoorOptions options;
  options.args = {dir.file("beckonary.cfg")};
  options.env = {{"BECKONARY_CONSOLE", "terminal"}};
  options.callerSettingInEnvironment = false;
  options.consolePty = true;
  test::DoorProcess door(options);
  test::VtermScreen screen{25, 80};
  auto waitForScreen = [&](const std::string& text) {
    auto end = std::chrono::steady_clock::now() + 15s;
    for (;;) {
      screen.feed(door.readConsole(50ms));
      std::string all;
      for (int row = 0; row < screen.rows(); ++row) all += screen.rowUtf8(row) + "\n";
      if (all.find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > end) return false;
    }
  };
  ASSERT_TRUE(waitForScreen("Press [ANY KEY] to continue:"));
  EXPECT_TRUE(waitForScreen("(Local) John Smith")) << "the status row shows a local call";
  door.sendConsole(" ");
  ASSERT_TRUE(waitForScreen("Please Enter reason for CHAT :>"));
  door.sendConsole("testing\r");
  ASSERT_TRUE(waitForScreen("Chat Mode, after music stops!!"));
  door.sendConsole("x");
  ASSERT_TRUE(waitForScreen("Returning to The Quiet Harbour BBS"));
  EXPECT_EQ(door.waitExit(15s), 0) << door.standardError();
  EXPECT_EQ(door.callerReceived(), "");
  EXPECT_EQ(dir.read("DOOR32.SYS"), file);
}

// One configuration file for every node: the board names each node's drop
// file, on the command line or in the environment, in place of line 1. Each
// door serves its console under the node number of its own file.
TEST(Door32Nodes, OneConfigurationForTwoNodes) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.file("run"));
  dir.write("beckonary.cfg", config("line 1 is read, but the setting takes its place"));
  std::vector<std::unique_ptr<test::DoorProcess>> doors;
  std::map<int, std::string> files;
  for (int node : {1, 2}) {
    std::string folder = "node" + std::to_string(node);
    std::filesystem::create_directory(dir.file(folder));
    files[node] = door32("2", node);
    dir.write(folder + "/door32.sys", files[node]);
    test::DoorOptions options;
    options.args = {dir.file("beckonary.cfg"), "CONSOLE=socket"};
    options.env = {{"XDG_RUNTIME_DIR", dir.file("run")}};
    if (node == 1) options.args.push_back("DROPFILE=" + dir.file(folder + "/door32.sys"));
    else options.env["BECKONARY_DROPFILE"] = dir.file(folder + "/door32.sys");
    options.callerSettingInEnvironment = false;
    doors.push_back(std::make_unique<test::DoorProcess>(options));
  }
  for (auto& door : doors) ASSERT_NE(door->waitForCaller("continue:", 10s), std::string::npos) << door->standardError();
  // Made at each console's first redraw.
  auto appears = [](const std::string& path) {
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;)
      if (std::filesystem::exists(path)) return true;
      else std::this_thread::sleep_for(10ms);
    return false;
  };
  EXPECT_TRUE(appears(dir.file("run/beckonary/node1.sock")));
  EXPECT_TRUE(appears(dir.file("run/beckonary/node2.sock")));
  for (int node : {2, 1}) {
    test::DoorProcess& door = *doors[static_cast<size_t>(node - 1)];
    walkThroughTheCall(door, "node " + std::to_string(node));
    EXPECT_EQ(door.waitExit(10s), 0) << door.standardError();
    EXPECT_EQ(dir.read("node" + std::to_string(node) + "/door32.sys"), files[node]);
  }
}

}  // namespace
