// The board recipes of docs/boards.md, each run as that board runs the door:
// the drop file as the board writes it (name, case, line ends, length), the
// caller on the descriptor or the standard I/O the board hands over, the host
// settings where the recipe puts them (words on the command line, or the
// environment), and a whole call to exit code 0 with the drop file written back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <signal.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_caller.h"
#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;
using Stdio = test::DoorOptions::Stdio;

const std::string ESC = "\x1b";

std::string joined(const std::vector<std::string>& lines, const std::string& lineEnd) {
  std::string out;
  for (const auto& l : lines) out += l + lineEnd;
  return out;
}

// A DOOR.SYS: the 31 lines every board writes, and with `extended` the 21
// further lines of the 52-line form (the door neither reads nor keeps them).
std::string doorSys(const std::string& port, const std::string& lineEnd, bool extended, int node = 1) {
  std::vector<std::string> lines = {port, "38400", "8", std::to_string(node), "38400", "Y", "N", "N", "N",
                                    "JOHN SMITH", "Leeds", "555-1234", "555-9876", "", "50", "12",
                                    "12-20-26", "3600", "60", "GR", "24", "N", "", "1", "01-01-27", "7", "Z",
                                    "0", "3", "0", "9999"};
  if (extended) {
    std::vector<std::string> more = {"C:\\SBBS\\NODE1\\", "C:\\SBBS\\DATA\\", "Morgan Ashdown", "JOHN", "00:05",
                                     "Y", "N", "N", "7", "0", "12-20-26", "13:45", "13:50", "32767", "0", "0",
                                     "0", "", "0", "0", "0"};
    lines.insert(lines.end(), more.begin(), more.end());
  }
  return joined(lines, lineEnd);
}

// A DORINFO1.DEF as RBBS-style boards write it, 13 lines (the last, the
// FOSSIL flag, is neither read nor kept).
std::string dorinfo(const std::string& port, const std::string& lineEnd) {
  return joined({"THE QUIET HARBOUR BBS", "MORGAN", "ASHDOWN", port, "38400 BAUD,N,8,1", " 0", "JOHN",
                 "SMITH", "Leeds", "1", "50", "60", "-1"},
                lineEnd);
}

// The line of a text drop file, 1-based, without its line end.
std::string lineOf(const std::string& file, int n) {
  size_t at = 0;
  for (int i = 1; i < n; ++i) at = file.find('\n', at) + 1;
  std::string line = file.substr(at, file.find('\n', at) - at);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The minutes left as written back: 60 at entry, and 59 when the call ran
// over a minute boundary of the clock.
bool sixtyMinutesLeft(const std::string& line) { return line == " 60 " || line == " 59 "; }

size_t lineCount(const std::string& file) { return static_cast<size_t>(std::count(file.begin(), file.end(), '\n')); }

// The console socket is made at the console's first redraw, soon after the
// door starts: waits for it (or a guard against a hang).
bool socketAppears(const std::string& path) {
  auto end = std::chrono::steady_clock::now() + 5s;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    poll(nullptr, 0, 10);
  }
  return true;
}

std::string config(const std::string& dropFile, const std::string& tune, const std::string& lineEnd) {
  return joined({dropFile, "The Quiet Harbour BBS", "Morgan", "Ashdown", tune}, lineEnd);
}

// The caller's part of a call: the logo, the chat reason, the tune, the last
// key and the sign-off. `who` names the caller when a text never comes.
void walkThroughTheCall(test::DoorProcess& door, std::string_view who = "the caller") {
  auto expect = [&](const std::string& text, size_t from) { return door.expectCaller(text, from, 10s, who); };
  size_t at = expect("Quenlowe Presents....", 0);
  at = expect("continue:", at);
  door.sendCaller(" ");
  at = expect(" Please Enter reason for CHAT :> ", at);
  door.sendCaller("the printer is on fire\r");
  at = expect("Morgan Press F10 to activate Chat Mode, after music stops!!\r\n", at);
  at = expect("continue:", at);
  door.sendCaller("x");
  expect("Returning to The Quiet Harbour BBS", at);
}

struct Recipe {
  const char* name;
  const char* dropName;           // the file name the board writes, case and all
  std::string dropFile;           // its bytes
  const char* configLineEnd;      // the sysop's configuration file
  Stdio stdio;                    // where the board puts the caller (NONE: a socket on fd 3)
  // Host settings on the command line after the configuration file, as the
  // guide writes them: the board's code for the caller's socket (%h, $2) is
  // descriptor 3 here.
  std::vector<std::string> words;
  std::map<std::string, std::string> env;
  bool consoleSocket;             // the recipe serves the console for `--attach`
  // The command docs/boards.md gives for this recipe: it ends with the words,
  // or holds the environment settings.
  std::string guideCommand;
};

void PrintTo(const Recipe& c, std::ostream* os) { *os << c.name; }

// The board's codes in a recipe's words: the caller's socket (%h, %H, $2)
// is descriptor 3 here, the drop file's path (%R) the test's own.
std::string withDescriptor(std::string word, const std::string& dropFile = "") {
  for (const char* code : {"%h", "%H", "$2"})
    if (size_t at = word.find(code); at != std::string::npos) word.replace(at, 2, "3");
  if (size_t at = word.find("%R"); at != std::string::npos) word.replace(at, 2, dropFile);
  return word;
}

std::string boardsGuide() {
  std::ifstream in(std::string(BECKONARY_SOURCE_DIR) + "/docs/boards.md");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class BoardRecipe : public ::testing::TestWithParam<Recipe> {
 protected:
  test::TempDir dir;
};

TEST_P(BoardRecipe, RunsAWholeCallAndWritesTheDropFileBack) {
  const Recipe& r = GetParam();
  dir.write(r.dropName, r.dropFile);
  dir.write("beckonary.cfg", config(dir.file(r.dropName), "2", r.configLineEnd));
  std::filesystem::create_directory(dir.file("run"));

  test::DoorOptions options;
  options.args = {dir.file("beckonary.cfg")};
  for (const auto& word : r.words) options.args.push_back(withDescriptor(word, dir.file(r.dropName)));
  options.env = r.env;
  options.env["XDG_RUNTIME_DIR"] = dir.file("run");
  options.callerOnStdio = r.stdio;
  options.callerSettingInEnvironment = false;  // only what the recipe itself says
  test::DoorProcess door(options);

  door.expectCaller("Quenlowe Presents....");
  // The node's console socket is there for the sysop while the call runs.
  if (r.consoleSocket) {
    EXPECT_TRUE(socketAppears(dir.file("run/beckonary/node1.sock")));
  }
  walkThroughTheCall(door);
  EXPECT_NE(door.callerReceived().find(ESC + "[MBL16T155\x0e"), std::string::npos) << "tune 2 as ANSI music";
  // Telnet's negotiation goes only to a caller on a raw telnet socket.
  const bool telnet = std::any_of(r.words.begin(), r.words.end(),
                                  [](const std::string& w) { return w.find(",telnet") != std::string::npos; });
  EXPECT_EQ(door.callerReceived().rfind("\xff\xfb\x01", 0) == 0, telnet);
  ASSERT_EQ(door.waitExit(10s), 0) << door.standardError();
  EXPECT_EQ(door.standardError(), "");

  // Written back in place, under the board's own name, as CR LF text.
  std::string written = dir.read(r.dropName);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\r'), static_cast<long>(lineCount(written)));
  // The 31 lines the door uses; the further lines of a 52-line file are not kept.
  EXPECT_EQ(lineCount(written), 31u);
  EXPECT_EQ(lineOf(written, 1), lineOf(r.dropFile, 1)) << "the port line as the board wrote it";
  EXPECT_EQ(lineOf(written, 8), "-1 ") << "the page bell the door turned on";
  EXPECT_EQ(lineOf(written, 10), "JOHN SMITH");
  EXPECT_EQ(lineOf(written, 15), " 50 ");
  EXPECT_PRED1(sixtyMinutesLeft, lineOf(written, 19));
  EXPECT_EQ(lineOf(written, 31), " 9999 ");
  // Gone when the door has ended; never made when the console is not served.
  if (r.consoleSocket) {
    EXPECT_FALSE(std::filesystem::exists(dir.file("run/beckonary/node1.sock")));
  } else {
    EXPECT_FALSE(std::filesystem::exists(dir.file("run/beckonary")));
  }
}

// What the guide tells a sysop to write is what runs above.
TEST_P(BoardRecipe, IsTheOneTheGuideGives) {
  const Recipe& r = GetParam();
  const std::string guide = boardsGuide();
  ASSERT_FALSE(guide.empty());
  // The whole command, as code: in backticks or on a line of its own.
  EXPECT_TRUE(guide.find(r.guideCommand + "`") != std::string::npos ||
              guide.find(r.guideCommand + "\n") != std::string::npos)
      << "docs/boards.md does not give: " << r.guideCommand;
  std::string words;
  for (const auto& word : r.words) words += " " + word;
  EXPECT_TRUE(r.guideCommand.ends_with(words)) << r.guideCommand << " does not end with" << words;
  for (const auto& [name, value] : r.env)
    EXPECT_NE(r.guideCommand.find(name + ": \"" + value + "\""), std::string::npos) << r.guideCommand;
  // Nobody could answer a page of a door whose console is nowhere.
  EXPECT_TRUE(r.consoleSocket) << "the recipe leaves the sysop without a console";
}

INSTANTIATE_TEST_SUITE_P(
    Boards, BoardRecipe,
    ::testing::Values(
        // Native door on standard I/O, a lower-case 52-line door.sys with LF in
        // the node folder, the console served for attaching.
        Recipe{"SynchronetStdio", "door.sys", doorSys("COM1:", "\n", true), "\n", Stdio::SOCKETPAIR,
               {"CONSOLE=socket"}, {}, true,
               "/usr/bin/beckonary %nbeckonary.cfg CONSOLE=socket"},
        // Socket I/O: the caller's socket descriptor named on the command line.
        Recipe{"SynchronetSocket", "door.sys", doorSys("COM1:", "\n", true), "\n", Stdio::NONE,
               {"COM1=fd:%h", "CONSOLE=socket"}, {}, true,
               "/usr/bin/beckonary %nbeckonary.cfg COM1=fd:%h CONSOLE=socket"},
        // A telnet caller on that socket: the door answers the negotiation.
        Recipe{"SynchronetSocketTelnet", "door.sys", doorSys("COM1:", "\n", true), "\n", Stdio::NONE,
               {"COM1=fd:%h,telnet", "CONSOLE=socket"}, {}, true,
               "/usr/bin/beckonary %nbeckonary.cfg COM1=fd:%h,telnet CONSOLE=socket"},
        // Standard I/O through pipes, an upper-case 52-line DOOR.SYS with CR LF
        // in the node's temporary folder.
        Recipe{"Mystic", "DOOR.SYS", doorSys("COM1:", "\r\n", true), "\r\n", Stdio::PIPES, {"CONSOLE=socket"}, {},
               true, "/usr/bin/beckonary /mystic/doors/beckonary/node1.cfg CONSOLE=socket"},
        // WWIV's STDIO exec mode pipes the caller to the door; its DOOR.SYS
        // path comes as %R.
        Recipe{"WwivStdio", "door.sys", doorSys("COM1:", "\r\n", false), "\n", Stdio::PIPES,
               {"DROPFILE=%R", "CONSOLE=socket"}, {}, true,
               "/usr/bin/beckonary /wwiv/doors/beckonary/beckonary.cfg DROPFILE=%R CONSOLE=socket"},
        // Its Normal mode hands the raw telnet socket over as %H.
        Recipe{"WwivSocket", "door.sys", doorSys("COM1:", "\r\n", false), "\n", Stdio::NONE,
               {"DROPFILE=%R", "COM1=fd:%H,telnet", "CONSOLE=socket"}, {}, true,
               "/usr/bin/beckonary /wwiv/doors/beckonary/beckonary.cfg DROPFILE=%R COM1=fd:%H,telnet CONSOLE=socket"},
        // No redirection: the socket comes as an argument, and the wrapper
        // script puts it on the command line.
        Recipe{"Talisman", "door.sys", doorSys("COM1:", "\n", false), "\n", Stdio::NONE,
               {"COM1=fd:$2", "CONSOLE=socket"}, {}, true,
               "exec /usr/bin/beckonary /talisman/doors/beckonary/node$1.cfg COM1=fd:$2 CONSOLE=socket"},
        // With redirection on, the caller is on standard I/O.
        Recipe{"TalismanStdio", "door.sys", doorSys("COM1:", "\n", false), "\n", Stdio::SOCKETPAIR,
               {"CONSOLE=socket"}, {}, true,
               "exec /usr/bin/beckonary /talisman/doors/beckonary/node$1.cfg CONSOLE=socket"}),
    [](const auto& info) { return std::string(info.param.name); });

// Mystic on Linux runs a DOOR32 door on standard I/O, the caller's
// pseudo-terminal (the door's controlling terminal), and writes the handle
// of standard output, 1, into DOOR32.SYS. Handles 0 and 1 are standard I/O
// however the board wired it; the recipe needs no line options, since Mystic
// has done the telnet work.
struct StdioHandle {
  const char* name;
  Stdio stdio;
  int handle;
};

void PrintTo(const StdioHandle& c, std::ostream* os) { *os << c.name; }

class MysticDoor32 : public ::testing::TestWithParam<StdioHandle> {};

const std::string MYSTIC_DOOR32 =
    "/usr/bin/beckonary /mystic/doors/beckonary/beckonary.cfg DROPFILE=/mystic/temp1/DOOR32.SYS CONSOLE=socket";

TEST_P(MysticDoor32, RunsOnTheStandardIoTheHandleNames) {
  const StdioHandle& c = GetParam();
  test::TempDir dir;
  const std::string file = "2\n" + std::to_string(c.handle) + "\n38400\nMystic 1.12 A48\n17\nJohn Smith\nJS\n50\n60\n1\n1\n";
  dir.write("DOOR32.SYS", file);
  dir.write("beckonary.cfg", config("line 1 is read, but DROPFILE takes its place", "2", "\n"));
  std::filesystem::create_directory(dir.file("run"));
  test::DoorOptions options;
  // The guide's words, with this test's paths.
  options.args = {dir.file("beckonary.cfg"), "DROPFILE=" + dir.file("DOOR32.SYS"), "CONSOLE=socket"};
  options.env["XDG_RUNTIME_DIR"] = dir.file("run");
  options.callerOnStdio = c.stdio;
  options.callerSettingInEnvironment = false;
  test::DoorProcess door(options);
  walkThroughTheCall(door);
  const std::string& got = door.callerReceived();
  EXPECT_EQ(got.find('\xff'), std::string::npos) << "no telnet negotiation on a line Mystic serves";
  EXPECT_NE(got.find(ESC + "[MBL16T155\x0e"), std::string::npos) << "tune 2 as ANSI music";
  if (c.stdio == Stdio::PTY) {
    EXPECT_EQ(got.find("\r\r\n"), std::string::npos) << "the terminal is raw up to the last line";
  }
  ASSERT_EQ(door.waitExit(10s), 0) << door.standardError();
  EXPECT_EQ(door.standardError(), "");
  EXPECT_EQ(dir.read("DOOR32.SYS"), file) << "left as Mystic wrote it";
  EXPECT_FALSE(std::filesystem::exists(dir.file("run/beckonary/node1.sock")));
  const std::string guide = boardsGuide();
  EXPECT_NE(guide.find(MYSTIC_DOOR32 + "\n"), std::string::npos) << "docs/boards.md does not give: " << MYSTIC_DOOR32;
}

INSTANTIATE_TEST_SUITE_P(Boards, MysticDoor32,
                         ::testing::Values(StdioHandle{"PtyAsHandle1", Stdio::PTY, 1},
                                           StdioHandle{"PtyAsHandle0", Stdio::PTY, 0},
                                           StdioHandle{"PipesAsHandle1", Stdio::PIPES, 1},
                                           StdioHandle{"SocketAsHandle1", Stdio::SOCKETPAIR, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// DOOR32_LINE=telnet on that terminal would answer negotiation nobody sent and
// double FFh: the door says so and stops before the caller sees anything.
TEST(MysticDoor32Telnet, OnATerminalIsRefusedWithTheReason) {
  test::TempDir dir;
  const std::string file = "2\n1\n38400\nMystic 1.12 A48\n17\nJohn Smith\nJS\n50\n60\n1\n1\n";
  dir.write("DOOR32.SYS", file);
  dir.write("beckonary.cfg", config(dir.file("DOOR32.SYS"), "2", "\n"));
  test::DoorOptions options;
  options.args = {dir.file("beckonary.cfg"), "DOOR32_LINE=telnet"};
  options.callerOnStdio = Stdio::PTY;
  test::DoorProcess door(options);
  EXPECT_EQ(door.waitExit(10s), 1);
  EXPECT_EQ(door.standardError(), "beckonary: Could not use the caller's line from ( " + dir.file("DOOR32.SYS") +
                                      " ): descriptor 1 is standard I/O on a terminal, and DOOR32_LINE's "
                                      "telnet goes only with a socket\n");
  EXPECT_EQ(door.callerReceived(), "");
  EXPECT_EQ(dir.read("DOOR32.SYS"), file);
}

// The port on line 1 picks the host setting: a board on COM2 needs COM2=...,
// and COM1 then answers nothing.
TEST(BoardRecipePort, TheDropFilesPortNamesTheSettingThatIsUsed) {
  test::TempDir dir;
  dir.write("DOOR.SYS", doorSys("COM2:", "\r\n", false));
  dir.write("beckonary.cfg", config(dir.file("DOOR.SYS"), "2", "\r\n"));
  test::DoorOptions options;
  options.args = {dir.file("beckonary.cfg"), "COM2=fd:3", "COM1=none"};
  options.callerSettingInEnvironment = false;
  test::DoorProcess door(options);
  walkThroughTheCall(door);
  EXPECT_EQ(door.waitExit(10s), 0) << door.standardError();
  EXPECT_EQ(lineOf(dir.read("DOOR.SYS"), 1), "COM2:");
}

// A board whose writer ends its lines with CR alone: each CR is a line end,
// so the whole call runs and the file comes back as CR LF text.
TEST(BoardRecipeLineEnds, ADoorSysWithCrAloneRunsTheWholeCall) {
  test::TempDir dir;
  dir.write("DOOR.SYS", doorSys("COM1:", "\r", false));
  dir.write("beckonary.cfg", config(dir.file("DOOR.SYS"), "2", "\r\n"));
  test::DoorOptions options;
  options.args = {dir.file("beckonary.cfg")};
  options.callerOnStdio = Stdio::SOCKETPAIR;
  test::DoorProcess door(options);
  walkThroughTheCall(door);
  ASSERT_EQ(door.waitExit(10s), 0) << door.standardError();
  EXPECT_EQ(door.standardError(), "");
  std::string written = dir.read("DOOR.SYS");
  EXPECT_EQ(lineCount(written), 31u);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\r'), 31);
  EXPECT_EQ(lineOf(written, 1), "COM1:");
  EXPECT_EQ(lineOf(written, 10), "JOHN SMITH");
  EXPECT_PRED1(sixtyMinutesLeft, lineOf(written, 19));
  EXPECT_EQ(lineOf(written, 31), " 9999 ");
}

// A port that cannot be opened stops the door before anything reaches the
// caller or the drop file. Where no line is set for the port, a second line
// tells the sysop which setting puts one there.
struct OpenErrorCase {
  const char* name;
  std::string dropFile;
  std::vector<std::string> words;
  std::string standardError;
};

void PrintTo(const OpenErrorCase& c, std::ostream* os) { *os << c.name; }

class BoardRecipeOpenError : public ::testing::TestWithParam<OpenErrorCase> {};

TEST_P(BoardRecipeOpenError, StopsWithTheCodeAndWhatToSet) {
  const OpenErrorCase& c = GetParam();
  test::TempDir dir;
  dir.write("DOOR.SYS", c.dropFile);
  dir.write("beckonary.cfg", config(dir.file("DOOR.SYS"), "2", "\r\n"));
  test::DoorOptions options;
  options.args = {dir.file("beckonary.cfg")};
  options.args.insert(options.args.end(), c.words.begin(), c.words.end());
  options.callerOnStdio = Stdio::SOCKETPAIR;
  test::DoorProcess door(options);
  EXPECT_EQ(door.waitExit(10s), 1);
  EXPECT_EQ(door.standardError(), c.standardError);
  EXPECT_EQ(door.callerReceived(), "");
  EXPECT_EQ(dir.read("DOOR.SYS"), c.dropFile);
}

std::string withSpeed(std::string dropFile, const std::string& speed) {
  return dropFile.replace(dropFile.find("\r\n38400\r\n") + 2, 5, speed);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, BoardRecipeOpenError,
    ::testing::Values(
        // COM2 named, only COM1 (the default, the caller's standard I/O) set.
        OpenErrorCase{"NoLineForCom2", doorSys("COM2:", "\r\n", false), {},
                      "beckonary: Error -9 opening comm port\n"
                      "beckonary: COM2 has no line: add COM2=stdio (or fd:N, tty:/dev/PATH) after the configuration file, "
                      "or set BECKONARY_COM2; see beckonary(1)\n"},
        // COM6 sits at COM2's address: the setting to give is COM2's.
        OpenErrorCase{"NoLineAtCom6sAddress", doorSys("COM6:", "\r\n", false), {"COM1=none"},
                      "beckonary: Error -9 opening comm port\n"
                      "beckonary: COM6 has no line: it is at COM2's address, so add COM2=stdio (or fd:N, tty:/dev/PATH) after "
                      "the configuration file, or set BECKONARY_COM2; see beckonary(1)\n"},
        // A port moved where no line can be set.
        OpenErrorCase{"NoLineAtAMovedAddress", doorSys("COM1:", "\r\n", false), {"IRQ=4", "ADDR=&H3220"},
                      "beckonary: Error -9 opening comm port\n"
                      "beckonary: COM1 has no line: lines are only set for COM1 to COM4, at 3F8h, 2F8h, 3E8h and 2E8h, not at "
                      "3220h; see beckonary(1)\n"},
        // Every other code is the one line alone.
        OpenErrorCase{"UnknownSpeed", withSpeed(doorSys("COM1:", "\r\n", false), "76800"), {},
                      "beckonary: Error -2 opening comm port\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A setting word the host cannot use ends the start-up with a clear message,
// before anything reaches the caller or the drop file.
TEST(BoardRecipePort, ABadSettingWordIsReportedAndNothingIsWritten) {
  test::TempDir dir;
  std::string dropFile = doorSys("COM1:", "\n", true);
  dir.write("door.sys", dropFile);
  dir.write("beckonary.cfg", config(dir.file("door.sys"), "2", "\n"));
  test::DoorOptions options;
  options.args = {dir.file("beckonary.cfg"), "COM1=fd:x"};
  options.callerOnStdio = Stdio::SOCKETPAIR;
  test::DoorProcess door(options);
  EXPECT_EQ(door.waitExit(10s), 1);
  // Named as the sysop wrote it, not as the variable it becomes.
  EXPECT_EQ(door.standardError(), "beckonary: COM1: \"fd:x\": fd: needs a descriptor number\n");
  EXPECT_EQ(door.callerReceived(), "");
  EXPECT_EQ(dir.read("door.sys"), dropFile);
}

// One process per node: two nodes page at the same time, each with its own
// configuration file, drop file and console socket, and neither disturbs the
// other.
TEST(BoardRecipeNodes, TwoNodesRunSideBySide) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.file("run"));
  std::vector<std::unique_ptr<test::DoorProcess>> doors;
  for (int node : {1, 2}) {
    std::string folder = "node" + std::to_string(node);
    std::filesystem::create_directory(dir.file(folder));
    dir.write(folder + "/door.sys", doorSys("COM1:", "\n", true, node));
    dir.write(folder + "/beckonary.cfg", config(dir.file(folder + "/door.sys"), "2", "\n"));
    test::DoorOptions options;
    options.args = {dir.file(folder + "/beckonary.cfg"), "CONSOLE=socket"};
    options.env = {{"XDG_RUNTIME_DIR", dir.file("run")}};
    options.callerOnStdio = Stdio::SOCKETPAIR;
    doors.push_back(std::make_unique<test::DoorProcess>(options));
  }
  for (auto& door : doors) ASSERT_NE(door->waitForCaller("continue:", 10s), std::string::npos);
  EXPECT_TRUE(socketAppears(dir.file("run/beckonary/node1.sock")));
  EXPECT_TRUE(socketAppears(dir.file("run/beckonary/node2.sock")));

  // Node 2 finishes first while node 1 still waits at its first prompt.
  auto& second = *doors[1];
  walkThroughTheCall(second, "node 2");
  EXPECT_EQ(second.waitExit(10s), 0) << second.standardError();
  EXPECT_EQ(lineOf(dir.read("node2/door.sys"), 4), " 2 ");
  EXPECT_EQ(lineCount(dir.read("node1/door.sys")), 52u) << "node 1's drop file is untouched so far";
  EXPECT_TRUE(std::filesystem::exists(dir.file("run/beckonary/node1.sock")));

  auto& first = *doors[0];
  walkThroughTheCall(first, "node 1");
  EXPECT_EQ(first.waitExit(10s), 0) << first.standardError();
  EXPECT_EQ(lineOf(dir.read("node1/door.sys"), 4), " 1 ");
}

// DORINFOn.DEF carries no node number, but its name does: DORINFO2.DEF
// serves node2.sock, and two nodes page side by side.
TEST(BoardRecipeNodes, DorinfoNodesServeTheConsoleOfTheirFilesDigit) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.file("run"));
  std::vector<std::unique_ptr<test::DoorProcess>> doors;
  for (int node : {1, 2}) {
    std::string folder = "node" + std::to_string(node);
    std::string dropName = folder + "/DORINFO" + std::to_string(node) + ".DEF";
    std::filesystem::create_directory(dir.file(folder));
    dir.write(dropName, dorinfo("COM1", "\r\n"));
    dir.write(folder + "/beckonary.cfg", config(dir.file(dropName), "2", "\r\n"));
    test::DoorOptions options;
    options.args = {dir.file(folder + "/beckonary.cfg"), "CONSOLE=socket"};
    options.env = {{"XDG_RUNTIME_DIR", dir.file("run")}};
    options.callerOnStdio = Stdio::SOCKETPAIR;
    doors.push_back(std::make_unique<test::DoorProcess>(options));
  }
  for (auto& door : doors) ASSERT_NE(door->waitForCaller("continue:", 10s), std::string::npos) << door->standardError();
  EXPECT_TRUE(socketAppears(dir.file("run/beckonary/node1.sock")));
  EXPECT_TRUE(socketAppears(dir.file("run/beckonary/node2.sock")));
  for (int node : {1, 2}) {
    auto& door = *doors[static_cast<size_t>(node - 1)];
    walkThroughTheCall(door, "node " + std::to_string(node));
    EXPECT_EQ(door.waitExit(10s), 0) << door.standardError();
    EXPECT_EQ(door.standardError(), "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("run/beckonary/node1.sock")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("run/beckonary/node2.sock")));
}

// A node's console socket that a running door still serves is not taken
// over: the second door stops before the caller gets anything, and the first
// goes on serving its console.
TEST(BoardRecipeNodes, ASecondDoorOnAServedConsoleSocketStops) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.file("run"));
  auto start = [&](const std::string& folder) {
    std::filesystem::create_directory(dir.file(folder));
    dir.write(folder + "/DORINFO1.DEF", dorinfo("COM1", "\r\n"));
    dir.write(folder + "/beckonary.cfg", config(dir.file(folder + "/DORINFO1.DEF"), "2", "\r\n"));
    test::DoorOptions options;
    options.args = {dir.file(folder + "/beckonary.cfg"), "CONSOLE=socket"};
    options.env = {{"XDG_RUNTIME_DIR", dir.file("run")}};
    options.callerOnStdio = Stdio::SOCKETPAIR;
    return std::make_unique<test::DoorProcess>(options);
  };
  auto first = start("first");
  ASSERT_NE(first->waitForCaller("continue:", 10s), std::string::npos) << first->standardError();
  const std::string socket = dir.file("run/beckonary/node1.sock");
  ASSERT_TRUE(socketAppears(socket));

  auto second = start("second");
  EXPECT_EQ(second->waitExit(10s), 1);
  EXPECT_EQ(second->standardError(), "beckonary: Cannot serve the sysop's console: another door is serving " + socket + "\n");
  EXPECT_TRUE(second->callerReceived().empty()) << second->callerReceived().size() << " bytes reached the caller";
  EXPECT_EQ(dir.read("second/DORINFO1.DEF"), dorinfo("COM1", "\r\n"));

  EXPECT_TRUE(std::filesystem::exists(socket)) << "the first door's socket is left alone";
  walkThroughTheCall(*first, "the first caller");
  EXPECT_EQ(first->waitExit(10s), 0) << first->standardError();
}

// Boards that name every node's file DORINFO1.DEF give each node its own
// console path, and both calls run.
TEST(BoardRecipeNodes, DorinfoNodesServeTheirConsolesOnTheirOwnPaths) {
  test::TempDir dir;
  std::vector<std::unique_ptr<test::DoorProcess>> doors;
  for (int node : {1, 2}) {
    std::string folder = "node" + std::to_string(node);
    std::filesystem::create_directory(dir.file(folder));
    dir.write(folder + "/DORINFO1.DEF", dorinfo("COM1", "\r\n"));
    dir.write(folder + "/beckonary.cfg", config(dir.file(folder + "/DORINFO1.DEF"), "2", "\r\n"));
    test::DoorOptions options;
    options.args = {dir.file(folder + "/beckonary.cfg"), "CONSOLE=socket:" + dir.file(folder + "/console.sock")};
    options.callerOnStdio = Stdio::SOCKETPAIR;
    doors.push_back(std::make_unique<test::DoorProcess>(options));
  }
  for (int node : {1, 2}) EXPECT_TRUE(socketAppears(dir.file("node" + std::to_string(node) + "/console.sock")));
  for (int node : {1, 2}) {
    auto& door = *doors[static_cast<size_t>(node - 1)];
    walkThroughTheCall(door, "node " + std::to_string(node));
    EXPECT_EQ(door.waitExit(10s), 0) << door.standardError();
    EXPECT_EQ(door.standardError(), "");
    std::string written = dir.read("node" + std::to_string(node) + "/DORINFO1.DEF");
    EXPECT_EQ(lineCount(written), 12u);
    EXPECT_PRED1(sixtyMinutesLeft, lineOf(written, 12));
  }
}

// A board answering a modem on a real serial port: the door takes the tty
// named for the drop file's port, with the caller on the far side. A
// pseudo-terminal stands in for the port.
struct SerialCase {
  const char* name;
  const char* dropName;
  std::string dropFile;
  const char* keyword;  // the board-type keyword, if the recipe gives one
  const char* port;     // the host setting the drop file's port asks for
};

void PrintTo(const SerialCase& c, std::ostream* os) { *os << c.name; }

class SerialRecipe : public ::testing::TestWithParam<SerialCase>, protected test::PtyCaller {
 protected:
  void SetUp() override { ASSERT_TRUE(openLine(B9600)); }

  test::TempDir dir;
};

TEST_P(SerialRecipe, TheDoorRunsOnTheTtyOfTheDropFilesPort) {
  const SerialCase& c = GetParam();
  dir.write(c.dropName, c.dropFile);
  dir.write("beckonary.cfg", config(dir.file(c.dropName), "OLD", "\r\n"));
  test::DoorOptions options;
  options.args = {dir.file("beckonary.cfg")};
  if (*c.keyword) options.args.push_back(c.keyword);
  options.args.push_back(std::string(c.port) + "=tty:" + ttyName);
  options.args.push_back("CONSOLE=socket");
  std::filesystem::create_directory(dir.file("run"));
  options.env = {{"XDG_RUNTIME_DIR", dir.file("run")}};
  options.callerSocket = false;
  test::DoorProcess door(options);

  size_t at = expect("continue:", 0);
  // The line runs at the caller's speed from the drop file while the call lasts.
  termios during{};
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  EXPECT_EQ(cfgetospeed(&during), B38400);
  send(" ");
  at = expect("CHAT :> ", at);
  send("the printer is on fire\r");
  at = expect("after music stops!!\r\n", at);
  for (int bell = 0; bell < 5; ++bell) at = expect("\x07\x01 ", at);
  at = expect("continue:", at);
  send("x");
  expect("Returning to The Quiet Harbour BBS", at);
  EXPECT_EQ(door.waitExit(10s), 0) << door.standardError();
  // Written back with the board's own port line and the minutes left.
  std::string written = dir.read(c.dropName);
  bool dorinfo = std::string(c.dropName).find("DORINFO") != std::string::npos;
  EXPECT_EQ(lineOf(written, dorinfo ? 4 : 1), lineOf(c.dropFile, dorinfo ? 4 : 1));
  EXPECT_PRED1(sixtyMinutesLeft, lineOf(written, dorinfo ? 12 : 19));
  EXPECT_EQ(lineCount(written), dorinfo ? 12u : 31u);

  // The port is handed back as the door found it.
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(cfgetospeed(&after), B9600);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, SerialRecipe,
    ::testing::Values(
        // COM4 written without a colon; the keyword as a serial board's
        // door entry would give it.
        SerialCase{"DoorSysOnCom4", "DOOR.SYS", doorSys("COM4", "\r\n", false), "DOORSYS", "COM4"},
        // An RBBS-style DORINFO1.DEF on COM2: its line 4 and speed line.
        SerialCase{"DorinfoOnCom2", "DORINFO1.DEF", dorinfo("COM2", "\r\n"), "", "COM2"}),
    [](const auto& info) { return std::string(info.param.name); });

// The recipe's lines of hjson as docs/boards.md gives them: the quoted words
// of its args, and the NAME: "value" pairs of its env block.
std::vector<std::string> quotedWords(const std::string& line) {
  std::vector<std::string> words;
  const std::regex quoted("\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(line.begin(), line.end(), quoted); it != std::sregex_iterator(); ++it)
    words.push_back((*it)[1]);
  return words;
}

std::vector<std::pair<std::string, std::string>> envBlock(const std::string& line) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const std::regex pair("([A-Z_]+): \"([^\"]*)\"");
  for (auto it = std::sregex_iterator(line.begin(), line.end(), pair); it != std::sregex_iterator(); ++it)
    pairs.emplace_back((*it)[1], (*it)[2]);
  return pairs;
}

// ENiGMA½ hands a door nothing but its env: block as the environment. The
// recipe runs through a launcher that passes only that block: the host
// settings on its command line still hold, the console is served where
// --attach finds it, and the page command gets what the block gives it.
TEST(BoardRecipeEnigma, RunsWithNothingButItsEnvBlock) {
  const std::string args =
      R"(    args: [ "/enigma-bbs/doors/beckonary/beckonary.cfg", "DROPFILE={dropFilePath}", "COM1=stdio,nomusic", "CONSOLE=socket" ])";
  const std::string env =
      R"(    env: { PATH: "/usr/local/bin:/usr/bin:/bin", LANG: "C.UTF-8", BECKONARY_PAGE_COMMAND: "/usr/local/bin/page-phone" })";
  const std::string guide = boardsGuide();
  ASSERT_NE(guide.find(args + "\n"), std::string::npos) << "docs/boards.md does not give: " << args;
  ASSERT_NE(guide.find(env + "\n"), std::string::npos) << "docs/boards.md does not give: " << env;

  test::TempDir dir;
  // Without XDG_RUNTIME_DIR the console is in /tmp/beckonary-UID: a node
  // number no other test uses there.
  const int node = 47;
  const std::string dropFile = doorSys("COM1:", "\r\n", false, node);
  dir.write("DOOR.SYS", dropFile);
  dir.write("beckonary.cfg", config("named by DROPFILE", "2", "\n"));
  dir.write("page-phone", "#!/bin/sh\nenv | sort > \"$0.part\"; mv \"$0.part\" \"$0.env\"\n");
  ASSERT_EQ(chmod(dir.file("page-phone").c_str(), 0755), 0);

  test::DoorOptions options;
  options.wrapper = {"/usr/bin/env", "-i"};
  for (auto [name, value] : envBlock(env))
    options.wrapper.push_back(name + "=" + (name == "BECKONARY_PAGE_COMMAND" ? dir.file("page-phone") : value));
  std::vector<std::string> words = quotedWords(args);
  ASSERT_EQ(words.size(), 4u);
  options.args = {dir.file("beckonary.cfg")};
  for (size_t i = 1; i < words.size(); ++i) {
    std::string word = words[i];
    if (size_t at = word.find("{dropFilePath}"); at != std::string::npos) word.replace(at, 14, dir.file("DOOR.SYS"));
    options.args.push_back(word);
  }
  options.callerOnStdio = Stdio::SOCKETPAIR;
  options.callerSettingInEnvironment = false;
  test::DoorProcess door(options);

  auto expect = [&](const std::string& text, size_t from) {
    size_t at = door.waitForCaller(text, 10s, from);
    EXPECT_NE(at, std::string::npos) << "the caller never got: " << text << "\n" << door.standardError();
    return at == std::string::npos ? from : at;
  };
  size_t at = expect("continue:", 0);
  EXPECT_TRUE(socketAppears("/tmp/beckonary-" + std::to_string(getuid()) + "/node" + std::to_string(node) + ".sock"));
  door.sendCaller(" ");
  at = expect(" Please Enter reason for CHAT :> ", at);
  door.sendCaller("the printer is on fire\r");
  // The page command runs while the page rings.
  std::string pageEnvironment;
  for (int i = 0; i < 500 && pageEnvironment.empty(); ++i) {
    pageEnvironment = dir.read("page-phone.env");
    if (pageEnvironment.empty()) poll(nullptr, 0, 10);
  }
  at = expect("continue:", at);
  door.sendCaller("x");
  expect("Returning to The Quiet Harbour BBS", at);
  ASSERT_EQ(door.waitExit(10s), 0) << door.standardError();
  EXPECT_EQ(door.standardError(), "");
  // The tune sounds on the sysop's side only: no ANSI music for a terminal
  // that would print it.
  EXPECT_EQ(door.callerReceived().find(ESC + "[M"), std::string::npos);
  EXPECT_NE(dir.read("DOOR.SYS"), dropFile) << "written back";

  // The block's variables and the page, nothing of the door's own.
  std::vector<std::string> names;
  std::istringstream lines(pageEnvironment);
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find('=')));
  std::erase(names, "PWD");
  std::erase(names, "SHLVL");
  std::erase(names, "_");
  EXPECT_EQ(names, (std::vector<std::string>{"BECKONARY_BOARD", "BECKONARY_CALLER", "BECKONARY_NODE",
                                             "BECKONARY_REASON", "LANG", "PATH"}))
      << pageEnvironment;
  EXPECT_NE(pageEnvironment.find("BECKONARY_CALLER=JOHN SMITH\n"), std::string::npos) << pageEnvironment;
  EXPECT_NE(pageEnvironment.find("BECKONARY_NODE=" + std::to_string(node) + "\n"), std::string::npos);
}

// A push-notification service, as a phone subscribes to one, stood in for by
// a listener on the loopback: it records each POST's path, Title header and
// body.
class PushService {
 public:
  explicit PushService(const std::string& folder) : folder_(folder) {
    const std::string script = R"(
import http.server, os, sys
folder = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(folder + "/post.part", "wb") as f:
            f.write(self.path.encode() + b"\n" + self.headers.get("Title", "").encode("latin-1") + b"\n" + body)
        os.rename(folder + "/post.part", folder + "/post")
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(folder + "/port.part", "w") as f:
    f.write(str(server.server_port))
os.rename(folder + "/port.part", folder + "/port")
server.serve_forever()
)";
    pid_ = fork();
    if (pid_ == 0) {
      execlp("python3", "python3", "-c", script.c_str(), folder_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && port_.empty(); ++i) {
      std::ifstream in(folder_ + "/port");
      std::getline(in, port_);
      if (port_.empty()) poll(nullptr, 0, 10);
    }
  }
  ~PushService() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& port() const { return port_; }
  // The post once it has come, or empty after a few seconds.
  std::string post() const {
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(folder_ + "/post", std::ios::binary);
      if (in) return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      poll(nullptr, 0, 10);
    }
    return {};
  }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  std::string port_;
};

// The page command of the guide's recipe for being paged away: the caller,
// node and reason reach the service as they were typed, the reason taken as
// data even where curl would read a name after '@' as a file.
TEST(BoardRecipeAway, ThePageCommandPostsThePageToAPushService) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.file("service"));
  PushService service(dir.file("service"));
  ASSERT_FALSE(service.port().empty()) << "the listener never started";
  const std::string script = std::string(BECKONARY_SOURCE_DIR) + "/examples/page-phone.sh";
  EXPECT_NE(boardsGuide().find("PAGE_COMMAND=/usr/local/bin/page-phone"), std::string::npos);

  dir.write("DOOR.SYS", doorSys("COM1:", "\r\n", false, 3));
  dir.write("beckonary.cfg", config(dir.file("DOOR.SYS"), "2", "\n"));
  test::DoorOptions options;
  options.args = {dir.file("beckonary.cfg"), "PAGE_COMMAND=" + script};
  options.env = {{"PAGE_PHONE_URL", "http://127.0.0.1:" + service.port() + "/harbour-pages"},
                 {"HOME", dir.path}};
  dir.write(".curlrc", "url = http://127.0.0.1:1/somewhere-else\n");
  test::DoorProcess door(options);
  size_t at = door.waitForCaller("continue:", 10s);
  ASSERT_NE(at, std::string::npos) << door.standardError();
  door.sendCaller(" ");
  at = door.waitForCaller("CHAT :> ", 10s, at);
  ASSERT_NE(at, std::string::npos);
  const std::string reason = "@/etc/passwd $(id) \"quoted\" 'and' ;";
  door.sendCaller(reason + "\r");
  EXPECT_EQ(service.post(), "/harbour-pages\nPage on node 3 of The Quiet Harbour BBS\nJOHN SMITH: " + reason)
      << door.standardError();
  door.hangUp();
  EXPECT_EQ(door.waitExit(10s), 0);
  EXPECT_EQ(door.standardError(), "") << "curl said nothing";
}

}  // namespace
