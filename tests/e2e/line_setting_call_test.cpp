// A port setting or a DOOR32.SYS handle that names nothing a caller can be on
// (a board's log opened on the number, /dev/null, a pipe where one descriptor
// must go both ways, a TCP port out of range or not a number) stops the
// start: one line naming the setting or the drop file, exit 1, nothing
// written to that descriptor and the drop file as the board wrote it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/fault_helpers.h"
#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;

// A DOOR32.SYS for a telnet caller whose connection is the descriptor on
// line 2.
std::string door32(int handle) {
  return "2\n" + std::to_string(handle) + "\n38400\nHarbour BBS 1.0\n17\nJohn Smith\nJS\n50\n60\n1\n1\n";
}

// What the board opened as a descriptor of the door's.
enum class Opened { BOARD_LOG, DEV_NULL, FIFO };

struct NoLine {
  const char* name;
  std::string dropName;  // a DOOR.SYS with a port setting, or a DOOR32.SYS
  std::string dropFile;
  std::vector<std::string> words;
  std::map<int, Opened> opened;  // beside standard input and output on /dev/null
  std::string message;           // "{drop}" stands for the drop file's path
};

void PrintTo(const NoLine& c, std::ostream* os) { *os << c.name; }

const std::string NOT_A_LINE = "; only a socket or a terminal can be the caller's line\n";
const std::string STDIO_NOT_A_LINE = "; only sockets, terminals and pipes can be the caller's line there\n";
const std::string COM1 = "beckonary: COM1: ";
const std::string DOOR32 = "beckonary: Could not use the caller's line from ( {drop} ): ";

std::string badPort(const std::string& value, const std::string& port) {
  return COM1 + "\"" + value + "\": the port \"" + port + "\" is not a number from 1 to 65535\n";
}

NoLine setting(const char* name, const std::string& word, std::map<int, Opened> opened, std::string message) {
  return NoLine{name, "DOOR.SYS", fault::doorSys(), {word}, std::move(opened), std::move(message)};
}

NoLine handle(const char* name, int fd, std::map<int, Opened> opened, std::string message) {
  return NoLine{name, "door32.sys", door32(fd), {}, std::move(opened), std::move(message)};
}

const NoLine CASES[] = {
    setting("FdOnABoardLog", "COM1=fd:7", {{7, Opened::BOARD_LOG}}, COM1 + "descriptor 7 is a regular file" + NOT_A_LINE),
    // The board sends the door's standard error to its log as well: the
    // line arrives there.
    setting("FdOnABoardLogThatIsStandardErrorToo", "COM1=fd:7", {{7, Opened::BOARD_LOG}, {2, Opened::BOARD_LOG}},
            COM1 + "descriptor 7 is a regular file" + NOT_A_LINE),
    setting("FdOnDevNull", "COM1=fd:7", {{7, Opened::DEV_NULL}},
            COM1 + "descriptor 7 is a character device that is not a terminal" + NOT_A_LINE),
    setting("FdOnAPipe", "COM1=fd:7", {{7, Opened::FIFO}}, COM1 + "descriptor 7 is a pipe" + NOT_A_LINE),
    handle("Door32HandleOnABoardLog", 7, {{7, Opened::BOARD_LOG}},
           DOOR32 + "descriptor 7 on line 2 is a regular file" + NOT_A_LINE),
    handle("Door32HandleOnDevNull", 7, {{7, Opened::DEV_NULL}},
           DOOR32 + "descriptor 7 on line 2 is a character device that is not a terminal" + NOT_A_LINE),
    handle("Door32HandleOnAPipe", 7, {{7, Opened::FIFO}}, DOOR32 + "descriptor 7 on line 2 is a pipe" + NOT_A_LINE),
    // Handle 1 is standard I/O: pipes will do there, a file or /dev/null not.
    handle("Door32StandardOutputOnABoardLog", 1, {{1, Opened::BOARD_LOG}},
           DOOR32 + "descriptor 1 on line 2 is standard I/O, whose output is a regular file" + STDIO_NOT_A_LINE),
    handle("Door32StandardInputOnDevNull", 1, {{1, Opened::FIFO}},
           DOOR32 + "descriptor 1 on line 2 is standard I/O, whose input is a character device that is not a terminal" +
               STDIO_NOT_A_LINE),
    // The resolver would cut these to 16 bits, or pick a port itself.
    setting("ListenPastTheLastPort", "COM1=listen:127.0.0.1:99999", {}, badPort("listen:127.0.0.1:99999", "99999")),
    setting("ListenOneTooFar", "COM1=listen:127.0.0.1:65536", {}, badPort("listen:127.0.0.1:65536", "65536")),
    setting("ListenOnPortZero", "COM1=listen:127.0.0.1:0", {}, badPort("listen:127.0.0.1:0", "0")),
    setting("ConnectPastTheLastPort", "COM1=connect:127.0.0.1:110999", {},
            badPort("connect:127.0.0.1:110999", "110999")),
    setting("ConnectToANegativePort", "COM1=connect:127.0.0.1:-1", {}, badPort("connect:127.0.0.1:-1", "-1")),
    // A service name is the resolver's business, not a port the sysop can check.
    setting("ListenOnAName", "COM1=listen:127.0.0.1:telnet", {}, badPort("listen:127.0.0.1:telnet", "telnet")),
};

class NoCallersLine : public ::testing::TestWithParam<NoLine> {};

TEST_P(NoCallersLine, StopsTheStartWithOneLine) {
  const NoLine& c = GetParam();
  test::TempDir dir;
  dir.write(c.dropName, c.dropFile);
  dir.write("door.cfg", fault::configFor(dir.file(c.dropName), "2"));
  const std::string boardLog = "12:00 node 1 runs the door\n";
  dir.write("board.log", boardLog);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  test::DoorOptions options;
  for (const auto& [fd, what] : c.opened)
    options.openFiles[fd] = what == Opened::BOARD_LOG ? dir.file("board.log")
                            : what == Opened::FIFO    ? dir.file("fifo")
                                                      : "/dev/null";
  options.args = {dir.file("door.cfg")};
  options.args.insert(options.args.end(), c.words.begin(), c.words.end());
  options.callerSocket = false;
  test::DoorProcess door(options);
  EXPECT_EQ(door.waitExit(5s), 1);
  std::string message = c.message;
  if (size_t at = message.find("{drop}"); at != std::string::npos) message.replace(at, 6, dir.file(c.dropName));
  EXPECT_EQ(dir.read(c.dropName), c.dropFile) << "the board's drop file as it was";
  if (c.opened.count(STDERR_FILENO)) {
    EXPECT_EQ(dir.read("board.log"), boardLog + message) << "the line, and nothing of the caller's screen";
    return;
  }
  EXPECT_EQ(door.standardError(), message);
  EXPECT_EQ(dir.read("board.log"), boardLog) << "nothing of the caller's screen in the board's log";
}

INSTANTIATE_TEST_SUITE_P(Settings, NoCallersLine, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
