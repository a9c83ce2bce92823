// The sysop's console served on a socket while the caller is on another: a
// sysop attaches from a terminal, answers the page and detaches; and the page
// command that tells the sysop about the page.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/fault_helpers.h"
#include "tests/support/door_process.h"
#include "tests/support/vterm_screen.h"

namespace {

using namespace std::chrono_literals;

std::string doorSys(const std::string& node = "3", const std::string& caller = "JOHN SMITH") {
  const char* lines[] = {"COM1:", "2400", "8", node.c_str(), "N", "Y", "Y", "Y", "Y", caller.c_str(), "Leeds", "", "",
                         "", "10", "5", "12-21-26", "3600", "60", "GR", "23", "Y", "", "", "", "1", "", "0",
                         "0", "0", "2048"};
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\r\n";
  return out;
}

class AttachedConsole : public ::testing::Test {
 protected:
  // The console is served on the socket in the test's folder unless env
  // sets it otherwise.
  void startDoor(std::map<std::string, std::string> env = {}, const std::string& node = "3") {
    dir.write("DOOR.SYS", doorSys(node));
    dir.write("door.cfg", dir.file("DOOR.SYS") + "\r\nHarbour BBS\r\nMorgan\r\nAshdown\r\n2\r\n");
    test::DoorOptions options;
    options.args = {dir.file("door.cfg")};
    if (!env.count("BECKONARY_CONSOLE")) env["BECKONARY_CONSOLE"] = "socket:" + socketPath();
    options.env = env;
    door = std::make_unique<test::DoorProcess>(options);
  }

  // The sysop attaches to the door's socket from a terminal.
  void startClient() {
    // The console starts with the door's first screen update.
    waitForSocket(socketPath());
    attach({socketPath()});
  }

  // `beckonary --attach ARGS` on a terminal of its own (or none).
  void attach(std::vector<std::string> args, std::map<std::string, std::string> env = {}, bool terminal = true) {
    test::DoorOptions options;
    options.args = {"--attach"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.callerSocket = false;
    options.consolePty = terminal;
    env["BECKONARY_CONSOLE"] = "terminal";
    options.env = env;
    client = std::make_unique<test::DoorProcess>(options);
  }

  static bool waitForSocket(const std::string& path) {
    struct stat st{};
    for (int i = 0; i < 300 && lstat(path.c_str(), &st) != 0; ++i) usleep(10'000);
    return lstat(path.c_str(), &st) == 0;
  }

  std::string socketPath() const { return dir.file("node.sock"); }

  std::string clientScreen() {
    screen.feed(client->readConsole(20ms));
    std::string all;
    for (int row = 0; row < screen.rows(); ++row) all += screen.rowUtf8(row) + "\n";
    return all;
  }

  bool clientShows(const std::string& text, std::chrono::milliseconds guard = 5s) {
    auto end = std::chrono::steady_clock::now() + guard;
    while (clientScreen().find(text) == std::string::npos)
      if (std::chrono::steady_clock::now() > end) return false;
    return true;
  }

  size_t expectCaller(const std::string& text, size_t from = 0) { return door->expectCaller(text, from, 5s); }

  // The caller, at the first "continue:" (ending at `at`), goes on through
  // an empty chat reason to the end of the call, which ends well.
  void callerGoesOnToTheEnd(size_t at) {
    door->sendCaller(" ");
    at = expectCaller("CHAT :> ", at);
    door->sendCaller("\r");
    at = expectCaller("continue:", at);
    door->sendCaller("x");
    expectCaller("Returning to Harbour BBS", at);
    EXPECT_EQ(door->waitExit(5s), 0);
  }

  test::TempDir dir;
  std::unique_ptr<test::DoorProcess> door, client;
  test::VtermScreen screen;
};

TEST_F(AttachedConsole, ASysopAttachesMidCallChatsAndDetaches) {
  startDoor({{"BECKONARY_LOG", dir.file("beckonary.log")}});
  size_t at = expectCaller("continue:");
  // The console starts with the door's first screen update.
  struct stat st{};
  for (int i = 0; i < 200 && lstat(socketPath().c_str(), &st) != 0; ++i) usleep(10'000);
  ASSERT_EQ(lstat(socketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Attached at the logo, the sysop sees the door's screen: the logo and
  // the status rows with the caller's name.
  startClient();
  ASSERT_TRUE(clientShows("Quenlowe Presents....")) << clientScreen();
  ASSERT_TRUE(clientShows("JOHN SMITH"));
  EXPECT_TRUE(clientShows("Press [ANY KEY] to continue:"));

  door->sendCaller(" ");
  at = expectCaller("CHAT :> ", at);
  door->sendCaller("lost my way\r");
  at = expectCaller("continue:", at);
  ASSERT_TRUE(clientShows("lost my way"));

  // F10 from the attached terminal answers the page.
  client->sendConsole("\x1b[21~");
  at = expectCaller("Sysop started chat at ", at);
  ASSERT_TRUE(clientShows("Sysop started chat at"));
  // The sysop's text reaches the caller (each key in the sysop's colour);
  // then the caller answers and the sysop sees it.
  client->sendConsole("hello");
  ASSERT_TRUE(clientShows("Morgan Ashdown. hello")) << clientScreen();
  at = expectCaller("o", expectCaller("l", expectCaller("l", expectCaller("e", expectCaller("h", at)))));
  door->sendCaller("thanks");
  ASSERT_TRUE(clientShows("hellothanks")) << clientScreen();
  usleep(200'000);
  client->sendConsole("\x1b");  // ESC ends the chat
  at = expectCaller("Sysop ended chat at ", at);

  // Ctrl-] detaches; the call goes on without the sysop.
  client->sendConsole("\x1d");
  EXPECT_EQ(client->waitExit(5s), 0);
  door->sendCaller("x");
  expectCaller("Returning to Harbour BBS", at);
  EXPECT_EQ(door->waitExit(5s), 0);
  EXPECT_NE(dir.read("DOOR.SYS").find("JOHN SMITH"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(socketPath())) << "the socket is removed at the end";
  // The log says where the page was answered.
  const std::string log = dir.read("beckonary.log");
  EXPECT_NE(log.find(" node=3 caller=\"JOHN SMITH\" event=page result=answered where=attached reason=\"lost my way\"\n"),
            std::string::npos)
      << log;
}

// Killed while attached (the sysop's login ends, or a kill), the client
// gives the terminal back before the signal ends it; the call goes on.
class AttachedAndSignalled : public AttachedConsole, public ::testing::WithParamInterface<int> {};

TEST_P(AttachedAndSignalled, GivesTheTerminalBackAndEndsByTheSignal) {
  startDoor();
  size_t at = expectCaller("continue:");
  startClient();
  ASSERT_TRUE(clientShows("Press [ANY KEY] to continue:")) << clientScreen();
  termios during{};
  ASSERT_TRUE(fault::slaveSettings(client->consoleFd(), during));
  ASSERT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "raw while attached";

  kill(client->pid(), GetParam());
  EXPECT_EQ(client->waitExit(5s), 128 + GetParam());
  termios after{};
  ASSERT_TRUE(fault::slaveSettings(client->consoleFd(), after));
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO)) << "the terminal given back";

  callerGoesOnToTheEnd(at);
}

INSTANTIATE_TEST_SUITE_P(Signals, AttachedAndSignalled, ::testing::Values(SIGHUP, SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) -> std::string {
                           return info.param == SIGHUP ? "Sighup" : info.param == SIGTERM ? "Sigterm" : "Sigint";
                         });

TEST_F(AttachedConsole, ASecondSysopIsToldAndRefused) {
  startDoor();
  expectCaller("continue:");
  startClient();
  ASSERT_TRUE(clientShows("Quenlowe"));
  test::DoorOptions options;
  options.args = {"--attach", socketPath()};
  options.callerSocket = false;
  options.consolePty = true;
  options.env = {{"BECKONARY_CONSOLE", "terminal"}};
  test::DoorProcess second(options);
  EXPECT_EQ(second.waitExit(5s), 1);
  EXPECT_NE(second.standardError().find("another sysop is attached"), std::string::npos) << second.standardError();
  client->sendConsole("\x1d");
  EXPECT_EQ(client->waitExit(5s), 0);
}

TEST_F(AttachedConsole, ASymbolicLinkInTheSocketsPlaceIsNeverFollowed) {
  std::filesystem::create_symlink(dir.file("elsewhere"), socketPath());
  startDoor();
  // Nobody could attach to answer the page: the door stops before the caller
  // gets anything, and says why.
  EXPECT_EQ(door->waitExit(5s), 1);
  EXPECT_EQ(door->standardError(),
            "beckonary: Cannot serve the sysop's console: " + socketPath() + " is a symbolic link; not using it\n");
  EXPECT_EQ(door->callerReceived(), "");
  EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
  EXPECT_TRUE(std::filesystem::is_symlink(socketPath()));
}

TEST_F(AttachedConsole, AnAttachWithoutATerminalEndsAtOnceAndTheCallGoesOn) {
  startDoor();
  size_t at = expectCaller("continue:");
  waitForSocket(socketPath());
  attach({socketPath()}, {}, false);
  EXPECT_EQ(client->waitExit(5s), 1) << "an attach with no screen to show must not wait for the door";
  EXPECT_NE(client->standardError().find("no local screen"), std::string::npos) << client->standardError();
  callerGoesOnToTheEnd(at);
}

// A board's service often runs without XDG_RUNTIME_DIR, so its door serves
// the console under /tmp; the sysop's login shell has a runtime folder. The
// node number keeps this door apart from any other of this user's there.
TEST_F(AttachedConsole, ADoorWithoutARuntimeFolderIsFoundFromALoginShellWithOne) {
  const std::string node = std::to_string(100 + getpid() % 800);
  const std::string socket = "/tmp/beckonary-" + std::to_string(geteuid()) + "/node" + node + ".sock";
  startDoor({{"BECKONARY_CONSOLE", "socket"}}, node);
  expectCaller("continue:");
  ASSERT_TRUE(waitForSocket(socket)) << socket;
  std::filesystem::create_directory(dir.file("run"));
  attach({node}, {{"XDG_RUNTIME_DIR", dir.file("run")}});
  ASSERT_TRUE(clientShows("Quenlowe Presents....")) << clientScreen() << client->standardError();
  client->sendConsole("\x1d");
  EXPECT_EQ(client->waitExit(5s), 0);
  door->hangUp();
  EXPECT_EQ(door->waitExit(5s), 0);
  EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST_F(AttachedConsole, ThePageCommandGetsThePageInItsEnvironmentOnly) {
  // The command writes its environment and its arguments to a file.
  dir.write("notify", "#!/bin/sh\n{ printf 'args=%s\\n' \"$#\"; printf '%s\\n' \"$BECKONARY_CALLER\" \"$BECKONARY_NODE\" "
                      "\"$BECKONARY_BOARD\" \"$BECKONARY_REASON\"; } >> \"" + dir.file("pages") + "\"\n");
  chmod(dir.file("notify").c_str(), 0755);
  startDoor({{"BECKONARY_PAGE_COMMAND", dir.file("notify")}});
  size_t at = expectCaller("continue:");
  door->sendCaller(" ");
  at = expectCaller("CHAT :> ", at);
  const std::string reason = "$(touch x) \"q\" 'r'; ls";
  door->sendCaller(reason + "\r");
  at = expectCaller("continue:", at);
  door->sendCaller("x");
  EXPECT_EQ(door->waitExit(5s), 0);
  std::string pages;
  for (int i = 0; i < 100 && pages.find("\n", pages.find(reason)) == std::string::npos; ++i) {
    usleep(20'000);
    pages = dir.read("pages");
  }
  EXPECT_EQ(pages, "args=0\nJOHN SMITH\n3\nHarbour BBS\n" + reason + "\n") << "once per page, byte for byte";
  EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
}

// Several nodes, each a door serving its console in the same runtime folder,
// and the sysop's view of all of them.
class EveryNode : public ::testing::Test {
 protected:
  // The door of node n, its caller at the logo's key prompt.
  // A door given another socket (in the same folder) may say it is node n
  // too: a board that numbers two nodes alike.
  test::DoorProcess& startNode(int n, const std::string& caller, const std::string& socketName = "") {
    std::string folder = "node" + std::to_string(n) + socketName;
    std::filesystem::create_directories(dir.file(folder));
    std::filesystem::create_directories(dir.file("run"));
    dir.write(folder + "/DOOR.SYS", doorSys(std::to_string(n), caller));
    dir.write(folder + "/door.cfg",
              dir.file(folder + "/DOOR.SYS") + "\r\nHarbour BBS\r\nMorgan\r\nAshdown\r\n2\r\n");
    test::DoorOptions options;
    const std::string socket =
        dir.file("run/beckonary/" + (socketName.empty() ? "node" + std::to_string(n) : socketName) + ".sock");
    options.args = {dir.file(folder + "/door.cfg"), socketName.empty() ? "CONSOLE=socket" : "CONSOLE=socket:" + socket};
    options.env = {{"XDG_RUNTIME_DIR", dir.file("run")}};
    const int slot = socketName.empty() ? n : n + 100;
    nodes[slot] = std::make_unique<test::DoorProcess>(options);
    at[slot] = nodes[slot]->waitForCaller("continue:", 5s);
    EXPECT_NE(at[slot], std::string::npos) << "node " << n << " never showed its logo";
    struct stat st{};
    for (int i = 0; i < 300 && lstat(socket.c_str(), &st) != 0; ++i) usleep(10'000);
    EXPECT_EQ(lstat(socket.c_str(), &st), 0) << socket;
    return *nodes[slot];
  }

  // Node n's caller gives a reason for the chat: the page starts.
  void page(int n, const std::string& reason) {
    test::DoorProcess& door = *nodes[n];
    door.sendCaller(" ");
    at[n] = door.waitForCaller("CHAT :> ", 5s, at[n]);
    ASSERT_NE(at[n], std::string::npos);
    door.sendCaller(reason + "\r");
    at[n] = door.waitForCaller("after music stops!!", 5s, at[n]);
    ASSERT_NE(at[n], std::string::npos);
  }

  // The lines of what `beckonary --attach` listed, without their line ends.
  static std::vector<std::string> listLines(const std::string& out) {
    std::vector<std::string> lines;
    for (size_t from = 0, end; (end = out.find('\n', from)) != std::string::npos; from = end + 1)
      lines.push_back(out.substr(from, end - from - (end > from && out[end - 1] == '\r')));
    return lines;
  }

  // `beckonary --attach ARGS` in the sysop's terminal.
  std::unique_ptr<test::DoorProcess> sysop(std::vector<std::string> args) {
    test::DoorOptions options;
    options.args = {"--attach"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.callerSocket = false;
    options.consolePty = true;
    options.env = {{"BECKONARY_CONSOLE", "terminal"}, {"XDG_RUNTIME_DIR", dir.file("run")}};
    return std::make_unique<test::DoorProcess>(options);
  }

  bool shows(test::DoorProcess& client, const std::string& text, std::chrono::milliseconds guard = 5s) {
    auto end = std::chrono::steady_clock::now() + guard;
    for (;;) {
      screen.feed(client.readConsole(20ms));
      std::string all;
      for (int row = 0; row < screen.rows(); ++row) all += screen.rowUtf8(row) + "\n";
      if (all.find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > end) {
        lastScreen = all;
        return false;
      }
    }
  }

  test::TempDir dir;
  std::map<int, std::unique_ptr<test::DoorProcess>> nodes;
  std::map<int, size_t> at;
  test::VtermScreen screen;
  std::string lastScreen;
};

TEST_F(EveryNode, TheListShowsEachRunningDoorAndANodeNumberAttachesToIt) {
  startNode(1, "JOHN SMITH");
  startNode(2, "ANNE JONES");
  page(2, "printer on fire");

  auto list = sysop({});
  ASSERT_EQ(list->waitExit(5s), 0) << list->standardError();
  std::string out = list->readConsole(0ms);
  const std::vector<std::string> lines = listLines(out);
  ASSERT_EQ(lines.size(), 3u) << out;
  EXPECT_TRUE(lines[0].starts_with("NODE  CALLER")) << lines[0];
  // One line a node, in node order, in 80 columns: the caller, the board, the
  // time the caller entered the door and whether a page rings. The node
  // number attaches, so the socket is not shown.
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("   1  JOHN SMITH +Harbour BBS +[0-2][0-9]:[0-5][0-9] +-")))
      << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("   2  ANNE JONES +Harbour BBS +[0-2][0-9]:[0-5][0-9] +ringing")))
      << lines[2];
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;

  // The node number picks the door.
  auto client = sysop({"2"});
  ASSERT_TRUE(shows(*client, "ANNE JONES")) << lastScreen << client->standardError();
  EXPECT_TRUE(shows(*client, "printer on fire"));
  client->sendConsole("\x1d");
  EXPECT_EQ(client->waitExit(5s), 0);

  // A node with no door: said so, with the list of those that run.
  auto none = sysop({"7"});
  EXPECT_EQ(none->waitExit(5s), 1);
  EXPECT_NE(none->standardError().find("no door is running on node 7"), std::string::npos) << none->standardError();
  EXPECT_NE(none->readConsole(0ms).find("ANNE JONES"), std::string::npos);
}

// A drop file that gives no node a board has: the list shows what the file
// says, the socket's name carries that and the door's process id, and the
// board's real node 1 starts beside it and keeps its own socket.
struct NodelessCase {
  const char* name;
  const char* nodeLine;  // line 4 of the DOOR.SYS
  const char* shown;     // the node the list shows
};

void PrintTo(const NodelessCase& c, std::ostream* os) { *os << c.name; }

class NodelessDoor : public EveryNode, public ::testing::WithParamInterface<NodelessCase> {};

TEST_P(NodelessDoor, ServesASocketNoRealNodeCanNeed) {
  const NodelessCase& c = GetParam();
  std::filesystem::create_directories(dir.file("nodeless"));
  std::filesystem::create_directories(dir.file("run"));
  dir.write("nodeless/DOOR.SYS", doorSys(c.nodeLine, "JOHN SMITH"));
  dir.write("nodeless/door.cfg", dir.file("nodeless/DOOR.SYS") + "\r\nHarbour BBS\r\nMorgan\r\nAshdown\r\n2\r\n");
  // The page command is told the same node.
  dir.write("notify", "#!/bin/sh\nprintf '%s\\n' \"$BECKONARY_NODE\" > \"" + dir.file("paged-node") + "\"\n");
  chmod(dir.file("notify").c_str(), 0755);
  test::DoorOptions options;
  options.args = {dir.file("nodeless/door.cfg"), "CONSOLE=socket"};
  options.env = {{"XDG_RUNTIME_DIR", dir.file("run")}, {"BECKONARY_PAGE_COMMAND", dir.file("notify")}};
  nodes[0] = std::make_unique<test::DoorProcess>(options);
  test::DoorProcess& nodeless = *nodes[0];
  at[0] = nodeless.waitForCaller("continue:", 5s);
  ASSERT_NE(at[0], std::string::npos) << nodeless.standardError();
  const std::string run = dir.file("run/beckonary/");
  const std::string socket = run + "node" + c.shown + "-" + std::to_string(nodeless.pid()) + ".sock";
  struct stat st{};
  for (int i = 0; i < 300 && lstat(socket.c_str(), &st) != 0; ++i) usleep(10'000);
  ASSERT_EQ(lstat(socket.c_str(), &st), 0) << socket;
  EXPECT_FALSE(std::filesystem::exists(run + "node1.sock"));

  startNode(1, "ANNE JONES");
  auto list = sysop({});
  ASSERT_EQ(list->waitExit(5s), 0) << list->standardError();
  const std::string out = list->readConsole(0ms);
  // The node right-aligned in four columns, as the list's other lines.
  const std::string shown = std::string(4 - std::string(c.shown).size(), ' ') + c.shown;
  EXPECT_NE(out.find("\n" + shown + "  JOHN SMITH "), std::string::npos) << out;
  // Each door alone on its node: one line, no socket, and node 1's line is the real node's.
  EXPECT_NE(out.find("\n   1  ANNE JONES "), std::string::npos) << out;
  EXPECT_EQ(out.find(".sock"), std::string::npos) << out;

  std::string paged;
  for (int n : {0, 1}) {
    page(n, "");
    // The page command has its time to tell the node before the call ends
    // (the door's end takes its page command with it).
    for (int i = 0; n == 0 && i < 500 && paged.find('\n') == std::string::npos; ++i, usleep(10'000))
      paged = dir.read("paged-node");
    nodes[n]->sendCaller("x");
    EXPECT_NE(nodes[n]->waitForCaller("Returning to Harbour BBS", 5s, at[n]), std::string::npos);
    EXPECT_EQ(nodes[n]->waitExit(5s), 0) << nodes[n]->standardError();
  }
  EXPECT_FALSE(std::filesystem::exists(socket)) << "removed when the door ends";
  EXPECT_EQ(paged, std::string(c.shown) + "\n");
}

INSTANTIATE_TEST_SUITE_P(DropFiles, NodelessDoor,
                         ::testing::Values(NodelessCase{"NodeZero", "0", "0"}, NodelessCase{"Negative", "-3", "0"},
                                           NodelessCase{"Empty", "", "0"}, NodelessCase{"NotANumber", "two", "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A node 0 door killed before it could remove its socket leaves it behind;
// the next node 0 door clears it away, and keeps its own.
TEST_F(EveryNode, TheNextNodeZeroDoorRemovesTheSocketOfAKilledOne) {
  std::filesystem::create_directories(dir.file("run"));
  dir.write("DOOR.SYS", doorSys("0", "JOHN SMITH"));
  dir.write("door.cfg", dir.file("DOOR.SYS") + "\r\nHarbour BBS\r\nMorgan\r\nAshdown\r\n2\r\n");
  test::DoorOptions options;
  options.args = {dir.file("door.cfg"), "CONSOLE=socket"};
  options.env = {{"XDG_RUNTIME_DIR", dir.file("run")}};
  auto socketOf = [&](const test::DoorProcess& door) {
    return dir.file("run/beckonary/node0-" + std::to_string(door.pid()) + ".sock");
  };
  auto appears = [](const std::string& path) {
    struct stat st{};
    for (int i = 0; i < 300 && lstat(path.c_str(), &st) != 0; ++i) usleep(10'000);
    return lstat(path.c_str(), &st) == 0;
  };
  std::string left;
  {
    test::DoorProcess killed(options);
    left = socketOf(killed);
    ASSERT_TRUE(appears(left)) << left;
    kill(killed.pid(), SIGKILL);
    EXPECT_EQ(killed.waitExit(5s), 128 + SIGKILL);
  }
  ASSERT_TRUE(std::filesystem::exists(left)) << "a killed door cannot remove its socket";
  nodes[0] = std::make_unique<test::DoorProcess>(options);
  at[0] = nodes[0]->waitForCaller("continue:", 5s);
  ASSERT_TRUE(appears(socketOf(*nodes[0])));
  EXPECT_FALSE(std::filesystem::exists(left));
  page(0, "");
  nodes[0]->sendCaller("x");
  EXPECT_EQ(nodes[0]->waitExit(5s), 0) << nodes[0]->standardError();
}

TEST_F(EveryNode, TwoDoorsOnOneNodeAreListedWithTheirSockets) {
  startNode(1, "JOHN SMITH");
  startNode(2, "ANNE JONES");
  startNode(2, "MARK BROWN", "second");

  auto list = sysop({});
  ASSERT_EQ(list->waitExit(5s), 0) << list->standardError();
  std::string out = list->readConsole(0ms);
  const std::vector<std::string> lines = listLines(out);
  // Node 1 alone on its node: one line. Each door of node 2 with its socket
  // below it, which is what tells them apart.
  ASSERT_EQ(lines.size(), 6u) << out;
  EXPECT_TRUE(lines[1].starts_with("   1  JOHN SMITH")) << lines[1];
  const std::string run = dir.file("run/beckonary/");
  std::set<std::string> nodeTwo = {lines[2].substr(0, 16) + "|" + lines[3], lines[4].substr(0, 16) + "|" + lines[5]};
  EXPECT_EQ(nodeTwo, (std::set<std::string>{"   2  ANNE JONES|      " + run + "node2.sock",
                                            "   2  MARK BROWN|      " + run + "second.sock"}))
      << out;
}

TEST_F(EveryNode, TheWaitingSysopIsAttachedToEachDoorThatPages) {
  startNode(1, "JOHN SMITH");
  startNode(2, "ANNE JONES");
  auto waiter = sysop({"--wait"});
  // Nothing pages yet: the sysop is not attached anywhere.
  EXPECT_FALSE(shows(*waiter, "Harbour BBS", 500ms)) << lastScreen;

  // The second door pages: the sysop is on its screen and answers.
  page(2, "printer on fire");
  ASSERT_TRUE(shows(*waiter, "ANNE JONES")) << lastScreen << waiter->standardError();
  EXPECT_TRUE(shows(*waiter, "printer on fire"));
  waiter->sendConsole("\x1b[21~");  // F10
  ASSERT_NE(nodes[2]->waitForCaller("Sysop started chat at ", 5s, at[2]), std::string::npos);
  waiter->sendConsole("\x1b");  // ESC ends the chat
  ASSERT_NE(nodes[2]->waitForCaller("Sysop ended chat at ", 5s, at[2]), std::string::npos);
  usleep(200'000);
  waiter->sendConsole("\x1d");  // Ctrl-] detaches; the wait goes on

  // The first door pages later: the same terminal is on its screen.
  page(1, "lost my way");
  ASSERT_TRUE(shows(*waiter, "JOHN SMITH")) << lastScreen << waiter->standardError();
  EXPECT_TRUE(shows(*waiter, "lost my way"));
  EXPECT_NE(waiter->standardError().find("detached from " + dir.file("run/beckonary/node2.sock")), std::string::npos)
      << waiter->standardError();
  waiter->sendConsole("\x1d");
  for (int n : {1, 2}) {
    nodes[n]->sendCaller("x");
    EXPECT_EQ(nodes[n]->waitExit(5s), 0) << nodes[n]->standardError();
  }
  EXPECT_EQ(waiter->waitExit(300ms), -1) << "the wait goes on until the sysop ends it";
}

TEST_F(EveryNode, WaitingNeedsATerminal) {
  startNode(1, "JOHN SMITH");
  test::DoorOptions options;
  options.args = {"--attach", "--wait"};
  options.callerSocket = false;
  options.env = {{"XDG_RUNTIME_DIR", dir.file("run")}};
  test::DoorProcess waiter(options);
  EXPECT_EQ(waiter.waitExit(5s), 1);
  EXPECT_NE(waiter.standardError().find("no local screen"), std::string::npos) << waiter.standardError();
}

}  // namespace
