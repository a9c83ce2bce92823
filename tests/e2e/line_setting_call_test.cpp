// A port setting or a DOOR32.SYS handle that names nothing a caller can be on
// (a board's log opened on the number, /dev/null, a pipe, a TCP port out of
// range or not a number) stops the start: one line naming the setting or the
// drop file, exit 1, nothing written to that descriptor and the drop file as
// the board wrote it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/fault_helpers.h"
#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;

// A DOOR32.SYS for a telnet caller whose connection is descriptor 7.
const std::string DOOR32_ON_7 = "2\n7\n38400\nHarbour BBS 1.0\n17\nJohn Smith\nJS\n50\n60\n1\n1\n";

// What the board opened as descriptor 7.
enum class Seven { NOTHING, BOARD_LOG, DEV_NULL, FIFO, BOARD_LOG_AND_STANDARD_ERROR };

struct NoLine {
  const char* name;
  const char* dropName;  // DOOR.SYS with a port setting, or a DOOR32.SYS
  std::vector<std::string> words;
  Seven seven;
  std::string message;  // "{drop}" stands for the drop file's path
};

void PrintTo(const NoLine& c, std::ostream* os) { *os << c.name; }

const std::string NOT_A_LINE = "; only a socket or a terminal can be the caller's line\n";
const std::string COM1 = "beckonary: BECKONARY_COM1: ";
const std::string DOOR32 = "Could not use the caller's line from ( {drop} ): ";

std::string badPort(const std::string& value, const std::string& port) {
  return COM1 + "\"" + value + "\": the port \"" + port + "\" is not a number from 1 to 65535\n";
}

const NoLine CASES[] = {
    {"FdOnABoardLog", "DOOR.SYS", {"COM1=fd:7"}, Seven::BOARD_LOG, COM1 + "descriptor 7 is a regular file" + NOT_A_LINE},
    // The board sends the door's standard error to its log as well: the
    // line arrives there.
    {"FdOnABoardLogThatIsStandardErrorToo", "DOOR.SYS", {"COM1=fd:7"}, Seven::BOARD_LOG_AND_STANDARD_ERROR,
     COM1 + "descriptor 7 is a regular file" + NOT_A_LINE},
    {"FdOnDevNull", "DOOR.SYS", {"COM1=fd:7"}, Seven::DEV_NULL,
     COM1 + "descriptor 7 is a character device that is not a terminal" + NOT_A_LINE},
    {"FdOnAPipe", "DOOR.SYS", {"COM1=fd:7"}, Seven::FIFO, COM1 + "descriptor 7 is a pipe" + NOT_A_LINE},
    {"Door32HandleOnABoardLog", "door32.sys", {}, Seven::BOARD_LOG,
     DOOR32 + "descriptor 7 on line 2 is a regular file" + NOT_A_LINE},
    {"Door32HandleOnDevNull", "door32.sys", {}, Seven::DEV_NULL,
     DOOR32 + "descriptor 7 on line 2 is a character device that is not a terminal" + NOT_A_LINE},
    {"Door32HandleOnAPipe", "door32.sys", {}, Seven::FIFO, DOOR32 + "descriptor 7 on line 2 is a pipe" + NOT_A_LINE},
    // The resolver would cut these to 16 bits, or pick a port itself.
    {"ListenPastTheLastPort", "DOOR.SYS", {"COM1=listen:127.0.0.1:99999"}, Seven::NOTHING,
     badPort("listen:127.0.0.1:99999", "99999")},
    {"ListenOneTooFar", "DOOR.SYS", {"COM1=listen:127.0.0.1:65536"}, Seven::NOTHING,
     badPort("listen:127.0.0.1:65536", "65536")},
    {"ListenOnPortZero", "DOOR.SYS", {"COM1=listen:127.0.0.1:0"}, Seven::NOTHING,
     badPort("listen:127.0.0.1:0", "0")},
    {"ConnectPastTheLastPort", "DOOR.SYS", {"COM1=connect:127.0.0.1:110999"}, Seven::NOTHING,
     badPort("connect:127.0.0.1:110999", "110999")},
    {"ConnectToANegativePort", "DOOR.SYS", {"COM1=connect:127.0.0.1:-1"}, Seven::NOTHING,
     badPort("connect:127.0.0.1:-1", "-1")},
    // A service name is the resolver's business, not a port the sysop can check.
    {"ListenOnAName", "DOOR.SYS", {"COM1=listen:127.0.0.1:telnet"}, Seven::NOTHING,
     badPort("listen:127.0.0.1:telnet", "telnet")},
};

class NoCallersLine : public ::testing::TestWithParam<NoLine> {};

TEST_P(NoCallersLine, StopsTheStartWithOneLine) {
  const NoLine& c = GetParam();
  test::TempDir dir;
  const std::string dropFile = std::string(c.dropName) == "DOOR.SYS" ? fault::doorSys() : DOOR32_ON_7;
  dir.write(c.dropName, dropFile);
  dir.write("door.cfg", fault::configFor(dir.file(c.dropName), "2"));
  const std::string boardLog = "12:00 node 1 runs the door\n";
  test::DoorOptions options;
  switch (c.seven) {
    case Seven::NOTHING:
      break;
    case Seven::BOARD_LOG:
      dir.write("board.log", boardLog);
      options.openFiles[7] = dir.file("board.log");
      break;
    case Seven::BOARD_LOG_AND_STANDARD_ERROR:
      dir.write("board.log", boardLog);
      options.openFiles[7] = options.openFiles[2] = dir.file("board.log");
      break;
    case Seven::DEV_NULL:
      options.openFiles[7] = "/dev/null";
      break;
    case Seven::FIFO:
      ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
      options.openFiles[7] = dir.file("fifo");
      break;
  }
  options.args = {dir.file("door.cfg")};
  options.args.insert(options.args.end(), c.words.begin(), c.words.end());
  options.callerSocket = false;
  test::DoorProcess door(options);
  EXPECT_EQ(door.waitExit(5s), 1);
  std::string message = c.message;
  if (size_t at = message.find("{drop}"); at != std::string::npos) message.replace(at, 6, dir.file(c.dropName));
  EXPECT_EQ(dir.read(c.dropName), dropFile) << "the board's drop file as it was";
  if (c.seven == Seven::BOARD_LOG_AND_STANDARD_ERROR) {
    EXPECT_EQ(dir.read("board.log"), boardLog + message) << "the line, and nothing of the caller's screen";
    return;
  }
  EXPECT_EQ(door.standardError(), message);
  if (c.seven == Seven::BOARD_LOG) {
    EXPECT_EQ(dir.read("board.log"), boardLog) << "nothing of the caller's screen in the board's log";
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, NoCallersLine, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
