// How a call of the built program reaches its closing when the caller is gone
// early or late: hung up before the door said anything, or gone (or silent)
// at a prompt inside the sign-off.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "tests/e2e/fault_helpers.h"
#include "tests/support/door_process.h"
#include "tests/support/vterm_screen.h"

namespace {

using namespace std::chrono_literals;
using EarlyHangUp = test::DoorOptions::EarlyHangUp;

const char* const FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// The clock runs sixty times faster under libfaketime, so the keyboard's five
// minutes pass in five seconds.
std::map<std::string, std::string> fastClock() {
  return {{"LD_PRELOAD", FAKETIME_LIBRARY},
          {"FAKETIME", "+0 x60"},
          {"FAKETIME_NO_CACHE", "1"},
          {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
}

int occurrences(const std::string& text, const std::string& of) {
  int n = 0;
  for (size_t at = text.find(of); at != std::string::npos; at = text.find(of, at + 1)) ++n;
  return n;
}

// The caller on the board's socket has hung up before the door starts. The
// first thing the door sends finds the carrier gone: the logo is never sent,
// and since the sign-off lines were not set yet the closing plays its
// animation on the sysop's screen.
class HangUpBeforeTheFirstOutput : public ::testing::TestWithParam<EarlyHangUp> {};

TEST_P(HangUpBeforeTheFirstOutput, EndsTheCallThroughTheClosingAnimation) {
  test::TempDir dir;
  dir.write("DOOR.SYS", fault::doorSys());
  dir.write("door.cfg", fault::configFor(dir.file("DOOR.SYS"), "2"));
  test::DoorOptions options;
  options.args = {dir.file("door.cfg")};
  options.consolePty = true;
  options.env["BECKONARY_CONSOLE"] = "terminal";
  options.callerHangsUpFirst = GetParam();
  test::DoorProcess process(options);
  test::VtermScreen screen{25, 80};
  auto screenText = [&] {
    std::string all;
    for (int row = 0; row < screen.rows(); ++row) all += screen.rowUtf8(row) + "\n";
    return all;
  };
  for (int i = 0; i < 200 && screenText().find("Click!") == std::string::npos; ++i)
    screen.feed(process.readConsole(50ms));
  EXPECT_EQ(process.waitExit(10s), 0) << process.standardError();
  screen.feed(process.readConsole(10ms));
  const std::string shown = screenText();
  EXPECT_NE(shown.find("Carrier Dropped..."), std::string::npos) << shown;
  EXPECT_NE(shown.find("Closing Door . . . Click!"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Returning you to PCBoard . . . Please wait . . ."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Quenlowe Presents"), std::string::npos) << "the logo went on after the hang-up:\n" << shown;
  // A caller who only shut the sending side still reads: nothing of the
  // logo came.
  EXPECT_EQ(process.callerReceived().find("Quenlowe"), std::string::npos) << process.callerReceived();
  const std::string written = dir.read("DOOR.SYS");
  EXPECT_TRUE(fault::wholeTextDropFile(written, 31)) << written;
  EXPECT_NE(written, fault::doorSys()) << "not written back";
}

INSTANTIATE_TEST_SUITE_P(Caller, HangUpBeforeTheFirstOutput,
                         ::testing::Values(EarlyHangUp::CLOSED, EarlyHangUp::SENDING_SHUT),
                         [](const auto& info) {
                           return std::string(info.param == EarlyHangUp::CLOSED ? "Closed" : "SendingSideShut");
                         });

// A prompt in the board's name (configuration line 2) stops the sign-off for
// a key. A caller who hangs up there, or never answers, ends the call once:
// the keyboard limit's message comes at most once, and the drop file is
// written back.
struct PromptCase {
  const char* name;
  const char* macro;
  const char* prompt;  // what the caller sees of it
  bool hangsUp;        // else the caller stays silent
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class PromptInTheBoardName : public ::testing::TestWithParam<PromptCase> {};

TEST_P(PromptInTheBoardName, TheCallEndsWhenTheCallerHangsUpOrNeverAnswers) {
  const PromptCase& c = GetParam();
  if (!c.hangsUp && access(FAKETIME_LIBRARY, R_OK) != 0) GTEST_SKIP() << "libfaketime is not installed";
  test::TempDir dir;
  dir.write("DOOR.SYS", fault::doorSys());
  dir.write("door.cfg", dir.file("DOOR.SYS") + "\r\nHarbour BBS" + c.macro + "\r\nMorgan\r\nAshdown\r\n2\r\n");
  test::DoorOptions options;
  options.args = {dir.file("door.cfg")};
  if (!c.hangsUp) options.env = fastClock();
  test::DoorProcess process(options);
  size_t at = process.expectCaller("continue:");
  process.sendCaller(" ");
  at = process.expectCaller("CHAT :> ", at);
  process.sendCaller("x\r");
  at = process.expectCaller("continue:", at);
  process.sendCaller("x");
  at = process.expectCaller("Returning to Harbour BBS", at);
  at = process.expectCaller(c.prompt, at);
  if (HasFailure()) return;
  if (c.hangsUp) process.hangUp();
  EXPECT_EQ(process.waitExit(c.hangsUp ? 5s : 30s), 0) << process.standardError();
  EXPECT_LE(occurrences(process.callerReceived(), "Sorry, but your keyboard time has expired!"), 1);
  EXPECT_EQ(occurrences(process.callerReceived(), "Returning to Harbour BBS"), 1);
  const std::string written = dir.read("DOOR.SYS");
  EXPECT_TRUE(fault::wholeTextDropFile(written, 31)) << written;
  EXPECT_NE(written, fault::doorSys()) << "not written back";
}

INSTANTIATE_TEST_SUITE_P(Prompts, PromptInTheBoardName,
                         ::testing::Values(PromptCase{"MoreHangUp", "@MORE@", "More [", true},
                                           PromptCase{"MoreSilent", "@MORE@", "More [", false},
                                           PromptCase{"WaitHangUp", "@WAIT@", "Press [", true},
                                           PromptCase{"WaitSilent", "@WAIT@", "Press [", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
