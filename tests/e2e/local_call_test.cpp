// A LOCAL call of the built program as a sysop trying the door would make it:
// the door's console on a terminal, the answers and keys typed there, the
// screen read back through a terminal emulator.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/door_process.h"
#include "tests/support/vterm_screen.h"

namespace {

using namespace std::chrono_literals;

const char* const F10 = "\x1b[21~";

class LocalCall : public ::testing::Test {
 protected:
  void start(const std::string& tune) {
    dir.write("local.cfg", dir.file("PCBOARD.SYS") + "\r\nHarbour BBS\r\nMorgan\r\nAshdown\r\n" + tune + "\r\n");
    test::DoorOptions options;
    options.args = {dir.file("local.cfg"), "LOCAL"};
    options.env = {{"BECKONARY_SPEAKER", "none"}, {"BECKONARY_COM1", "none"}, {"BECKONARY_CONSOLE", "terminal"}};
    options.callerSocket = false;
    options.consolePty = true;
    process = std::make_unique<test::DoorProcess>(options);
  }

  std::string screenText() const {
    std::string all;
    for (int row = 0; row < screen.rows(); ++row) all += screen.rowUtf8(row) + "\n";
    return all;
  }

  // Reads the console into the emulator until the text shows (or a guard
  // against a hang runs out).
  bool waitForScreen(const std::string& text, std::chrono::milliseconds guard = 15s) {
    auto end = std::chrono::steady_clock::now() + guard;
    for (;;) {
      screen.feed(process->readConsole(50ms));
      if (screenText().find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > end) return false;
    }
  }

  void type(const std::string& keys) { process->sendConsole(keys); }

  test::TempDir dir;
  test::VtermScreen screen{25, 80};
  std::unique_ptr<test::DoorProcess> process;
};

TEST_F(LocalCall, RunsFromTheQuestionsToTheSignOffWithAChatInTheLastWait) {
  start("OLD");
  ASSERT_TRUE(waitForScreen("Please enter your full complete name?")) << screenText();
  type("john smith\r");
  ASSERT_TRUE(waitForScreen("Do you want ANSI graphics (Y/N)?")) << screenText();
  type("y\r");

  ASSERT_TRUE(waitForScreen("Quenlowe Presents....")) << screenText();
  ASSERT_TRUE(waitForScreen("Press [ANY KEY] to continue:")) << screenText();
  EXPECT_NE(screenText().find("┌──────────────────────────────────┐"), std::string::npos) << screenText();
  type(" ");

  ASSERT_TRUE(waitForScreen("Please Enter reason for CHAT :>")) << screenText();
  type("the printer is on fire\r");
  ASSERT_TRUE(waitForScreen("Morgan Press F10 to activate Chat Mode, after music stops!!")) << screenText();
  ASSERT_TRUE(waitForScreen("☺ ☺ ☺ ☺ ☺")) << screenText();

  // The sysop answers the page during the last wait.
  type(F10);
  ASSERT_TRUE(waitForScreen("Sysop started chat at")) << screenText();
  ASSERT_TRUE(waitForScreen("Hello, JOHN SMITH. This is Morgan Ashdown.")) << screenText();
  type("hi john");
  ASSERT_TRUE(waitForScreen("hi john")) << screenText();
  type("\x1b");
  ASSERT_TRUE(waitForScreen("Sysop ended chat at")) << screenText();

  // The wait goes on after the chat: one more key closes the door.
  type("q");
  ASSERT_TRUE(waitForScreen("Returning to Harbour BBS")) << screenText();
  EXPECT_EQ(process->waitExit(15s), 0) << process->standardError();
  EXPECT_NE(screenText().find("Beckonary"), std::string::npos);
}

TEST_F(LocalCall, AMissingConfigurationFileEndsWithExitCodeOne) {
  test::DoorOptions options;
  options.args = {dir.file("absent.cfg"), "LOCAL"};
  options.env = {{"BECKONARY_SPEAKER", "none"}, {"BECKONARY_COM1", "none"}};
  options.callerSocket = false;
  test::DoorProcess door(options);
  EXPECT_EQ(door.waitExit(15s), 1);
  // The screen's line, and on standard error the same with the reason.
  EXPECT_EQ(door.standardError(), "beckonary: Configuration file ( " + dir.file("absent.cfg") +
                                      " ) not found: No such file or directory\n");
}

}  // namespace
