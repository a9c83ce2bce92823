// What the sysop's terminal shows of the built program, read back through a
// terminal emulator with an alternate screen as the sysop's terminal has: the
// status rows on a terminal shorter than the door's screen, a terminal too
// small for it, and what is left on the terminal's own screen once the door
// has given it back.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/support/door_process.h"
#include "tests/support/vterm_screen.h"

namespace {

using namespace std::chrono_literals;

std::string doorSys(const std::string& name = "JOHN SMITH") {
  const std::string lines[] = {"COM1:", "2400", "8", "1", "2400", "Y", "Y", "Y", "Y", name, "Leeds",
                               "555-1234", "555-9876", "secret", "10", "5", "12-21-26", "3600", "60", "GR", "23",
                               "Y", "", "", "", "1", "0", "0", "0", "0", "2048"};
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

class SysopsTerminal : public ::testing::Test {
 protected:
  void start(int rows, int columns, const std::string& dropFile = doorSys(), bool configurationGiven = true) {
    screen = std::make_unique<test::VtermScreen>(rows, columns);
    dir.write("DOOR.SYS", dropFile);
    dir.write("door.cfg", dir.file("DOOR.SYS") + "\r\nHarbour BBS\r\nMorgan\r\nAshdown\r\n2\r\n");
    test::DoorOptions options;
    if (configurationGiven) options.args = {dir.file("door.cfg")};
    options.env = {{"BECKONARY_SPEAKER", "none"}, {"BECKONARY_CONSOLE", "terminal"}};
    options.consolePty = true;
    options.ptyRows = rows;
    options.ptyColumns = columns;
    process = std::make_unique<test::DoorProcess>(options);
  }

  std::string screenText() const {
    std::string all;
    for (int row = 0; row < screen->rows(); ++row) all += screen->rowUtf8(row) + "\n";
    return all;
  }

  bool waitForScreen(const std::string& text, std::chrono::milliseconds guard = 15s) {
    auto end = std::chrono::steady_clock::now() + guard;
    for (;;) {
      screen->feed(process->readConsole(30ms));
      if (screenText().find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > end) return false;
    }
  }

  // The row showing the text, or -1.
  int rowOf(const std::string& text) const {
    for (int row = 0; row < screen->rows(); ++row)
      if (screen->rowUtf8(row).find(text) != std::string::npos) return row;
    return -1;
  }

  // After the exit: everything the door still wrote to its terminal.
  void readTheRest() {
    for (std::string more = process->readConsole(50ms); !more.empty(); more = process->readConsole(50ms))
      screen->feed(more);
  }

  void answerTheCall() {
    ASSERT_NE(process->waitForCaller("continue:", 15s), std::string::npos);
    process->sendCaller(" ");
    size_t at = process->waitForCaller("CHAT :> ", 15s);
    ASSERT_NE(at, std::string::npos);
    process->sendCaller("help\r");
    ASSERT_NE(process->waitForCaller("continue:", 15s, at), std::string::npos);
    process->sendCaller("x");
  }

  test::TempDir dir;
  std::unique_ptr<test::VtermScreen> screen;
  std::unique_ptr<test::DoorProcess> process;
};

TEST_F(SysopsTerminal, ATwentyFourRowTerminalKeepsBothStatusRowsAndIsLeftWithTheSignOff) {
  start(24, 80);
  ASSERT_TRUE(waitForScreen("Press [ANY KEY] to continue:")) << screenText();
  // The prompt can reach the screen one redraw before the status rows do.
  ASSERT_TRUE(waitForScreen(" Lintelworks 4.0")) << screenText();
  EXPECT_EQ(rowOf("(2400) JOHN SMITH"), 22) << screenText();
  EXPECT_EQ(rowOf(" Lintelworks 4.0"), 23) << screenText();
  answerTheCall();
  ASSERT_TRUE(waitForScreen("Returning to Harbour BBS")) << screenText();
  EXPECT_EQ(process->waitExit(15s), 0) << process->standardError();
  readTheRest();

  // The terminal's own screen: the sign-off, then the status rows, then the
  // place for the shell's prompt.
  const int status = rowOf("(2400) JOHN SMITH");
  ASSERT_GE(status, 1) << screenText();
  EXPECT_EQ(rowOf(" Lintelworks 4.0"), status + 1) << screenText();
  EXPECT_EQ(screen->cursorRow(), status + 2);
  const int signOff = rowOf("Returning to Harbour BBS");
  ASSERT_GE(signOff, 0) << screenText();
  EXPECT_LT(signOff, status);
  const int column = static_cast<int>(screen->rowUtf8(signOff).find("Returning"));
  EXPECT_EQ(screen->cell(signOff, column).foreground, 13) << "bright magenta, as the caller saw it";
  EXPECT_EQ(screen->cell(status, 5).foreground, 0);
  EXPECT_EQ(screen->cell(status, 5).background, 7);
  EXPECT_EQ(screen->cell(status + 1, 3).foreground, 4);
}

TEST_F(SysopsTerminal, AStartUpErrorIsLeftInItsColours) {
  start(25, 80, doorSys(), false);
  EXPECT_EQ(process->waitExit(15s), 1);
  readTheRest();
  const int message = rowOf("No configuration file given!");
  ASSERT_GE(message, 0) << screenText();
  EXPECT_EQ(screen->cell(message, 0).foreground, 9) << "bright red";
  EXPECT_EQ(rowOf("Example: DOOR DOORCONF.CFG"), message + 1) << screenText();
  EXPECT_EQ(screen->cell(message + 1, 0).foreground, 11) << "yellow";
  // Status rows were never drawn: the prompt comes right after the lines.
  EXPECT_EQ(screen->cursorRow(), message + 3) << screenText();
}

TEST_F(SysopsTerminal, AFatalSignalStillLeavesTheLastScreen) {
  start(25, 80);
  ASSERT_TRUE(waitForScreen("Press [ANY KEY] to continue:")) << screenText();
  ASSERT_TRUE(waitForScreen(" Lintelworks 4.0")) << screenText();
  ::kill(process->pid(), SIGQUIT);
  EXPECT_EQ(process->waitExit(15s), 128 + SIGQUIT);
  readTheRest();
  const int status = rowOf("(2400) JOHN SMITH");
  ASSERT_GE(status, 0) << screenText();
  EXPECT_EQ(screen->cell(status, 5).background, 7);
  EXPECT_LT(rowOf("Press [ANY KEY] to continue:"), status) << screenText();
}

TEST_F(SysopsTerminal, ATerminalTooNarrowIsSaidSoOnOneLineAndTheCallGoesOn) {
  start(24, 60);
  answerTheCall();
  EXPECT_EQ(process->waitExit(15s), 0);
  EXPECT_NE(process->standardError().find(
                "beckonary: no local screen: terminal too small (60x24): needs 80 columns and 3 rows\n"),
            std::string::npos)
      << process->standardError();
  readTheRest();
  EXPECT_EQ(rowOf("Lintelworks"), -1) << "nothing drawn on it";
}

TEST_F(SysopsTerminal, ControlCharactersInTheCallersNameShowAsGlyphsOnTheStatusRow) {
  start(25, 80, doorSys("JO\bHN\x1b[2J\a\tSMITH"));
  ASSERT_TRUE(waitForScreen("Press [ANY KEY] to continue:")) << screenText();
  ASSERT_TRUE(waitForScreen(" Lintelworks 4.0")) << screenText();
  const std::string row = screen->rowUtf8(23);
  EXPECT_EQ(row.find("   (2400) JO◘HN←[2J•○SMITH"), 0u) << row;
  EXPECT_NE(row.find("(GR)"), std::string::npos) << row;
  EXPECT_NE(row.find("Timeleft :"), std::string::npos) << row;
  EXPECT_EQ(rowOf(" Lintelworks 4.0"), 24) << screenText();
  answerTheCall();
  EXPECT_EQ(process->waitExit(15s), 0);
}

// What the caller types at the reason prompt reaches the sysop's screen as
// glyphs: an escape sequence or a form feed there clears nothing, while the
// caller's own echo is the bytes typed.
TEST_F(SysopsTerminal, ControlCharactersTheCallerTypesShowAsGlyphsAndClearNothing) {
  start(25, 80);
  ASSERT_NE(process->waitForCaller("continue:", 15s), std::string::npos);
  process->sendCaller(" ");
  const size_t at = process->waitForCaller("CHAT :> ", 15s);
  ASSERT_NE(at, std::string::npos);
  const std::string typed = "a\x1b[2Jb\x0c" "c";
  process->sendCaller(typed);
  ASSERT_TRUE(waitForScreen("CHAT :> a←[2Jb♀c")) << screenText();
  EXPECT_NE(rowOf("Quenlowe Presents"), -1) << "the caller area was cleared: " << screenText();
  EXPECT_NE(process->waitForCaller(typed, 5s, at), std::string::npos) << "the caller's echo is the bytes typed";
  process->sendCaller("\r");
  ASSERT_NE(process->waitForCaller("continue:", 15s, at), std::string::npos);
  process->sendCaller("x");
  EXPECT_EQ(process->waitExit(15s), 0);
}

}  // namespace
