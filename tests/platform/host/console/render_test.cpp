// The terminal console draws page 0 through real ncurses onto a pty; libvterm
// reads back what a sysop's terminal would show.
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/text/cp437.h"
#include "tests/platform/host/console/fixture.h"

namespace {

using test::ConsoleOnPty;
using test::toUtf8;

struct GlyphCase {
  uint8_t code;
  const char* shown;  // UTF-8
};

TEST_F(ConsoleOnPty, DrawsTheCp437GlyphsOfFramesBlocksAndTheControlRange) {
  const std::vector<GlyphCase> cases = {
      {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"}, {0xBA, "║"}, {0xC8, "╚"}, {0xBC, "╝"}, {0xDA, "┌"},
      {0xC4, "─"}, {0xBF, "┐"}, {0xB3, "│"}, {0xC0, "└"}, {0xD9, "┘"}, {0xC5, "┼"}, {0xCE, "╬"},
      {0xB0, "░"}, {0xB1, "▒"}, {0xB2, "▓"}, {0xDB, "█"}, {0xDC, "▄"}, {0xDF, "▀"}, {0xDD, "▌"},
      {0xDE, "▐"}, {0xFE, "■"}, {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"}, {0x07, "•"}, {0x0D, "♪"},
      {0x10, "►"}, {0x11, "◄"}, {0x18, "↑"}, {0x1B, "←"}, {0x1F, "▼"}, {0x7F, "⌂"}, {0x00, " "},
      {0x82, "é"}, {0x9B, "¢"}, {0xE1, "ß"}, {0xE3, "π"}, {0xF8, "°"}, {0xFB, "√"}, {0xFF, "\u00A0"},
  };
  for (size_t i = 0; i < cases.size(); ++i) putCell(2, static_cast<int>(i), cases[i].code);
  draw();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "code " << std::hex << int{cases[i].code});
    EXPECT_EQ(toUtf8(screen_.cell(2, static_cast<int>(i)).text), cases[i].shown);
  }
}

TEST_F(ConsoleOnPty, EveryCodeTakesOneCellAndNoneActsAsAControlCharacter) {
  // All 256 codes, 64 to a row, with a marker after each run: a glyph that is
  // two cells wide, or a code passed through as a control character (a
  // backspace, a line feed, an ESC), shifts or breaks the marker.
  for (int code = 0; code < 256; ++code) putCell(4 + code / 64, code % 64, static_cast<uint8_t>(code));
  for (int row = 4; row < 8; ++row) putText(row, 64, "|end", 0x07);
  draw();
  for (int row = 4; row < 8; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(toUtf8(screen_.cell(row, 64).text), "|");
    EXPECT_EQ(toUtf8(screen_.cell(row, 67).text), "d");
    for (int column = 0; column < 64; ++column) {
      char32_t shown = screen_.cell(row, column).text[0];
      EXPECT_TRUE(shown >= 0x20 && shown != 0x7F) << "column " << column;
    }
  }
}

struct ColourCase {
  uint8_t attribute;
  int foreground, background;  // xterm palette
  bool blink;
};

TEST_F(ConsoleOnPty, AttributesBecomeThePcColoursWithBrightAndBlink) {
  // The PC's colour order differs from the terminal's: blue and red, cyan and
  // brown swap places.
  const std::vector<ColourCase> cases = {
      {0x07, 7, 0, false},  {0x01, 4, 0, false},  {0x02, 2, 0, false},  {0x03, 6, 0, false},
      {0x04, 1, 0, false},  {0x05, 5, 0, false},  {0x06, 3, 0, false},  {0x08, 8, 0, false},
      {0x09, 12, 0, false}, {0x0C, 9, 0, false},  {0x0E, 11, 0, false}, {0x0F, 15, 0, false},
      {0x1F, 15, 4, false}, {0x4E, 11, 1, false}, {0x70, 0, 7, false},  {0x30, 0, 6, false},
      {0x8C, 9, 0, true},   {0xF1, 4, 7, true},   {0x60, 0, 3, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) putCell(10, static_cast<int>(i), 'A', cases[i].attribute);
  draw();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int{cases[i].attribute});
    auto cell = screen_.cell(10, static_cast<int>(i));
    EXPECT_EQ(toUtf8(cell.text), "A");
    EXPECT_EQ(cell.foreground, cases[i].foreground);
    EXPECT_EQ(cell.background, cases[i].background);
    EXPECT_EQ(cell.blink, cases[i].blink);
  }
}

TEST_F(ConsoleOnPty, BlackOnBlackIsBlankWhateverTheCharacter) {
  putCell(1, 1, 'X', 0x00);
  putCell(1, 2, 'Y', 0x08);  // dark grey stays visible
  draw();
  auto hidden = screen_.cell(1, 1);
  EXPECT_EQ(toUtf8(hidden.text), " ");
  EXPECT_EQ(hidden.background, 0);
  EXPECT_EQ(toUtf8(screen_.cell(1, 2).text), "Y");
}

TEST_F(ConsoleOnPty, TheCursorFollowsTheBiosDataAreaAndHidesWithItsShape) {
  setCursor(5, 10);
  draw();
  EXPECT_EQ(screen_.cursorRow(), 5);
  EXPECT_EQ(screen_.cursorColumn(), 10);
  EXPECT_TRUE(screen_.cursorVisible());

  setCursor(24, 79);
  draw();
  EXPECT_EQ(screen_.cursorRow(), 24);
  EXPECT_EQ(screen_.cursorColumn(), 79);

  setCursorStart(0x20);  // start line 20h: no cursor
  draw();
  EXPECT_FALSE(screen_.cursorVisible());

  setCursorStart(0x06);
  setCursor(0, 0);
  draw();
  EXPECT_TRUE(screen_.cursorVisible());
  EXPECT_EQ(screen_.cursorRow(), 0);
  EXPECT_EQ(screen_.cursorColumn(), 0);
}

TEST_F(ConsoleOnPty, ACursorOffTheScreenIsHidden) {
  setCursor(30, 5);
  draw();
  EXPECT_FALSE(screen_.cursorVisible());
}

TEST_F(ConsoleOnPty, MonochromeAdapterShowsTheB000Page) {
  putText(0, 0, "colour", 0x07);
  putText(0, 0, "mono", 0x07);
  for (int i = 0; i < 4; ++i) putCell(0, i, static_cast<uint8_t>("mono"[i]), 0x07, pc::MONO_SEGMENT);
  putText(0, 0, "COLR", 0x07);
  uint16_t equipment = pc::machine().peekWord(pc::bda::SEGMENT, pc::bda::EQUIPMENT);
  pc::machine().pokeWord(pc::bda::SEGMENT, pc::bda::EQUIPMENT, static_cast<uint16_t>(equipment | pc::bda::EQUIPMENT_MONO));
  draw();
  EXPECT_EQ(screen_.rowUtf8(0).substr(0, 4), "mono");
}

TEST_F(ConsoleOnPty, AnUnchangedScreenIsNotSentAgainAndAChangeSendsOnlyItsCells) {
  putText(3, 0, "status line");
  draw();
  const uint64_t afterFirst = screen_.bytesReceived();
  const uint64_t cellsFirst = console_->cellsDrawn();
  EXPECT_EQ(cellsFirst, 25u * 80u);

  draw();
  EXPECT_EQ(screen_.bytesReceived(), afterFirst);
  EXPECT_EQ(console_->cellsDrawn(), cellsFirst);

  putCell(3, 0, 'S');
  draw();
  EXPECT_EQ(console_->cellsDrawn(), cellsFirst + 1);
  EXPECT_EQ(screen_.rowUtf8(3).substr(0, 11), "Status line");
}

TEST_F(ConsoleOnPty, ResumeRedrawsWhatTheChildProgramOverwrote) {
  putText(12, 20, "before the shell", 0x1E);
  draw();
  console_->suspend();
  // The shell clears the screen and writes its own things.
  const std::string shell = "\x1b[H\x1b[2Jsh-5.2$ exit\r\n";
  ASSERT_EQ(::write(pty_.slave(), shell.data(), shell.size()), static_cast<ssize_t>(shell.size()));
  ASSERT_TRUE(screen_.sync());
  EXPECT_NE(screen_.rowUtf8(12).substr(20, 16), "before the shell");

  console_->resume();
  ASSERT_TRUE(screen_.sync());
  EXPECT_EQ(screen_.rowUtf8(12).substr(20, 16), "before the shell");
  EXPECT_EQ(screen_.cell(12, 20).foreground, 11);
  EXPECT_EQ(screen_.rowUtf8(0).substr(0, 4), "    ");
}

TEST_F(ConsoleOnPty, HandsOutItsTerminalForTheShellUntilRestored) {
  draw();
  const int tty = console_->terminalDescriptor();
  ASSERT_GE(tty, 0);
  console_->suspend();
  // What a child program writes there reaches the sysop's terminal.
  const std::string shell = "\x1b[H\x1b[2Jfrom the shell";
  ASSERT_EQ(::write(tty, shell.data(), shell.size()), static_cast<ssize_t>(shell.size()));
  ASSERT_TRUE(screen_.sync());
  EXPECT_EQ(screen_.rowUtf8(0).substr(0, 14), "from the shell");
  console_->resume();
  console_->restore();
  EXPECT_EQ(console_->terminalDescriptor(), -1);
}

TEST_F(ConsoleOnPty, RenderWhileSuspendedOrAfterRestoreDrawsNothing) {
  draw();
  console_->suspend();
  ASSERT_TRUE(screen_.sync());
  uint64_t before = screen_.bytesReceived();
  putText(0, 0, "hidden");
  draw();
  EXPECT_EQ(screen_.bytesReceived(), before);

  console_->resume();
  console_->restore();
  console_->restore();  // a second restore must be harmless
  ASSERT_TRUE(screen_.sync());
  before = screen_.bytesReceived();
  putText(0, 0, "after");
  draw();
  EXPECT_EQ(screen_.bytesReceived(), before);
}

// What is left on the sysop's terminal once the console gives it back: the
// terminal's own screen, where the door's rows are written again as text.
TEST_F(ConsoleOnPty, GivingTheTerminalBackLeavesTheLastScreenInItsColours) {
  putText(3, 2, "Quenlowe Presents....", 0x0E);
  putText(5, 0, "Returning to Harbour BBS", 0x0C);
  putCell(5, 30, 0x01, 0x8F);  // a blinking smiley
  putText(5, 35, "hidden", 0x00);
  putText(5, 45, "!", 0x07);
  putText(6, 0, "hidden", 0x00);
  putText(7, 0, std::string(10, ' '), 0x07);
  putText(23, 0, " (Local) JOHN SMITH" + std::string(60, ' '), 0x70);
  putText(24, 0, " Lintelworks 4.0", 0x71);
  putText(24, 16, std::string(56, ' '), 0x70);
  putText(24, 72, "X", 0x87);
  putText(24, 73, " 10:00", 0x70);
  draw();
  console_->restore();
  ASSERT_TRUE(screen_.sync());

  // Blank rows at the top and the bottom of the caller area are left out.
  struct Row {
    const char* text;
    int column, foreground, background;
    bool blink;
  };
  const std::vector<Row> rows = {
      {"  Quenlowe Presents....", 2, 11, 0, false},
      {"", 0, -1, -1, false},
      {"Returning to Harbour BBS      ☺              !", 0, 9, 0, false},
      {" (Local) JOHN SMITH", 1, 0, 7, false},
      {" Lintelworks 4.0                                                        X 10:00", 1, 4, 7, false},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const int row = static_cast<int>(i);
    const std::string shown = screen_.rowUtf8(row);
    EXPECT_EQ(shown.substr(0, std::string(rows[i].text).size()), rows[i].text);
    if (rows[i].foreground >= 0) {
      EXPECT_EQ(screen_.cell(row, rows[i].column).foreground, rows[i].foreground);
      EXPECT_EQ(screen_.cell(row, rows[i].column).background, rows[i].background);
    }
  }
  EXPECT_TRUE(screen_.cell(2, 30).blink);
  EXPECT_EQ(screen_.cell(2, 30).foreground, 15);
  EXPECT_EQ(screen_.cell(3, 60).background, 7) << "the status row keeps its grey to its end";
  EXPECT_TRUE(screen_.cell(4, 72).blink);
  EXPECT_EQ(screen_.cell(4, 72).foreground, 7);
  EXPECT_EQ(screen_.cell(4, 72).background, 0);
  // Attributes are reset after the last row, where the shell's prompt goes.
  EXPECT_EQ(screen_.cursorRow(), 5);
  EXPECT_EQ(screen_.cursorColumn(), 0);
  const std::string prompt = "$ ";
  ASSERT_EQ(::write(pty_.slave(), prompt.data(), prompt.size()), static_cast<ssize_t>(prompt.size()));
  ASSERT_TRUE(screen_.sync());
  EXPECT_EQ(screen_.cell(5, 0).foreground, -1);
  EXPECT_EQ(screen_.cell(5, 0).background, -1);
  EXPECT_FALSE(screen_.cell(5, 0).blink);
}

TEST_F(ConsoleOnPty, ABlankCallerAreaLeavesOnlyTheStatusRows) {
  putText(23, 0, " (Local) JOHN SMITH", 0x70);
  putText(24, 0, " Lintelworks 4.0", 0x71);
  draw();
  console_->restore();
  ASSERT_TRUE(screen_.sync());
  EXPECT_EQ(screen_.rowUtf8(0).substr(0, 19), " (Local) JOHN SMITH");
  EXPECT_EQ(screen_.rowUtf8(1).substr(0, 16), " Lintelworks 4.0");
  EXPECT_EQ(screen_.cursorRow(), 2);
}

TEST_F(ConsoleOnPty, TheShellsScreenIsNotWrittenOverWhenTheTerminalIsGivenBackThere) {
  putText(5, 0, "before the shell");
  draw();
  console_->suspend();
  ASSERT_TRUE(screen_.sync());
  const uint64_t before = screen_.bytesReceived();
  console_->restore();
  ASSERT_TRUE(screen_.sync());
  EXPECT_EQ(screen_.bytesReceived(), before);
}

TEST(ConsoleWithoutAScreenOfItsOwn, LeavesTheDrawnScreenAndGoesToANewLine) {
  // vt100 has no alternate screen: what was drawn stays, and a second copy
  // would only scroll it away.
  test::freshMachine();
  test::Pty pty;
  test::VtermScreen screen;
  screen.attach(pty);
  std::string reason;
  auto console = host::TerminalConsole::open(pc::machine().keyboard(), pty.slave(), "vt100", reason);
  ASSERT_TRUE(console) << reason;
  ConsoleOnPty::putText(10, 0, "Returning to Harbour BBS");
  ConsoleOnPty::putText(24, 0, " Lintelworks 4.0", 0x71);
  console->render(pc::machine().textScreen());
  console->restore();
  ASSERT_TRUE(screen.sync());
  EXPECT_EQ(screen.rowUtf8(9).substr(0, 24), "Returning to Harbour BBS");
  EXPECT_EQ(screen.rowUtf8(23).substr(0, 16), " Lintelworks 4.0");
  EXPECT_EQ(screen.rowUtf8(24), std::string(80, ' '));
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 0);
  console.reset();
}

// Every row labelled with its number, the two status rows in their colours.
void putNumberedScreen() {
  for (int row = 0; row < 23; ++row) ConsoleOnPty::putText(row, 0, "caller row " + std::to_string(row), 0x07);
  ConsoleOnPty::putText(23, 0, std::string(" (Local) JOHN SMITH") + std::string(60, ' '), 0x70);
  ConsoleOnPty::putText(24, 0, " Lintelworks 4.0", 0x71);
  ConsoleOnPty::putText(24, 16, std::string(63, ' '), 0x70);
}

void expectNumberedScreen(const test::VtermScreen& screen, int firstRow) {
  for (int row = firstRow; row < 23; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(screen.rowUtf8(row - firstRow).substr(0, 14), ("caller row " + std::to_string(row) + "   ").substr(0, 14));
  }
  const int status = 23 - firstRow;
  EXPECT_EQ(screen.rowUtf8(status).substr(0, 19), " (Local) JOHN SMITH");
  EXPECT_EQ(screen.cell(status, 1).background, 7);
  EXPECT_EQ(screen.cell(status, 1).foreground, 0);
  EXPECT_EQ(screen.rowUtf8(status + 1).substr(0, 16), " Lintelworks 4.0");
  EXPECT_EQ(screen.cell(status + 1, 1).foreground, 4);
  EXPECT_EQ(screen.cell(status + 1, 1).background, 7);
}

// Fewer rows than the screen's 25 (24 is the usual default): the status rows
// keep the terminal's last two rows and the caller area loses its top rows.
class ShortTerminal : public ConsoleOnPty, public testing::WithParamInterface<int> {
 protected:
  ShortTerminal() : ConsoleOnPty(GetParam(), 80) {}
};

TEST_P(ShortTerminal, KeepsTheStatusRowsAtTheBottomAndCutsTheCallerAreaFromTheTop) {
  const int rows = GetParam(), cut = 25 - rows;
  putNumberedScreen();
  draw();
  expectNumberedScreen(screen_, cut);
  // The cursor follows its row down the cut; on a row cut away it is hidden.
  setCursor(24, 5);
  draw();
  EXPECT_TRUE(screen_.cursorVisible());
  EXPECT_EQ(screen_.cursorRow(), rows - 1);
  EXPECT_EQ(screen_.cursorColumn(), 5);
  setCursor(cut, 3);
  draw();
  EXPECT_TRUE(screen_.cursorVisible());
  EXPECT_EQ(screen_.cursorRow(), 0);
  setCursor(cut - 1, 3);
  draw();
  EXPECT_FALSE(screen_.cursorVisible());
}

INSTANTIATE_TEST_SUITE_P(Heights, ShortTerminal, testing::Values(24, 10, 3));

class ResizedTerminal : public ConsoleOnPty {
 protected:
  // The sysop drags the window: the terminal reports the new size with
  // SIGWINCH, which ncurses turns into a key.
  void resizeTo(int rows, int columns) {
    pty_.resize(rows, columns);
    screen_.resize(rows, columns);
    raise(SIGWINCH);
    EXPECT_FALSE(console_->poll());  // no key for the door
    ASSERT_TRUE(screen_.sync());
  }
};

TEST_F(ResizedTerminal, ShowsTheWholeScreenOrItsLastRowsAtEverySize) {
  putNumberedScreen();
  draw();
  expectNumberedScreen(screen_, 0);
  resizeTo(24, 80);
  expectNumberedScreen(screen_, 1);
  resizeTo(5, 100);
  expectNumberedScreen(screen_, 20);
  resizeTo(30, 80);
  expectNumberedScreen(screen_, 0);
  EXPECT_EQ(screen_.rowUtf8(25), std::string(80, ' '));
}

TEST_F(ResizedTerminal, TooSmallSaysSoOnOneLineUntilItGrowsAgain) {
  putNumberedScreen();
  draw();
  resizeTo(24, 79);
  const std::string text = "beckonary: terminal too small (79x24): needs 80 columns and 3 rows";
  EXPECT_EQ(screen_.rowUtf8(0).substr(0, text.size()), text);
  for (int row = 1; row < 24; ++row) EXPECT_EQ(screen_.rowUtf8(row), std::string(79, ' ')) << row;
  EXPECT_FALSE(screen_.cursorVisible());

  // The door goes on meanwhile; what it draws is shown once there is room.
  putText(12, 0, "drawn while too small");
  draw();
  resizeTo(2, 80);
  EXPECT_EQ(screen_.rowUtf8(0).substr(0, 37), "beckonary: terminal too small (80x2):");
  EXPECT_EQ(screen_.rowUtf8(1), std::string(80, ' '));

  resizeTo(25, 80);
  EXPECT_EQ(screen_.rowUtf8(12).substr(0, 21), "drawn while too small");
  EXPECT_EQ(screen_.rowUtf8(0).substr(0, 13), "caller row 0 ");
  EXPECT_EQ(screen_.rowUtf8(23).substr(0, 19), " (Local) JOHN SMITH");
}

TEST(TerminalConsoleOpen, FailsWithAReasonAndNothingDrawn) {
  struct Case {
    const char* name;
    const char* termType;
    bool usePty;
    int rows = 25, columns = 80;
    const char* reason = "";  // a part of the reason given
  };
  const std::vector<Case> cases = {
      {"unknown terminal type", "no-such-terminal-type", true},
      {"terminal without cursor addressing", "dumb", true},
      {"not a terminal", "xterm-256color", false},
      {"too narrow", "xterm-256color", true, 25, 79, "terminal too small (79x25): needs 80 columns and 3 rows"},
      {"too short", "xterm-256color", true, 2, 132, "terminal too small (132x2): needs 80 columns and 3 rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Pty pty(c.rows, c.columns);
    // In a child: ncurses keeps an allocation from a failed start for the
    // life of the process, which the leak checker would report.
    pid_t pid = fork();
    if (pid == 0) {
      test::freshMachine();
      int fd = c.usePty ? pty.slave() : ::open("/dev/null", O_RDWR);
      termios before{}, after{};
      tcgetattr(pty.slave(), &before);
      std::string reason;
      auto console = host::TerminalConsole::open(pc::machine().keyboard(), fd, c.termType, reason);
      tcgetattr(pty.slave(), &after);
      bool modesKept = before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag &&
                       before.c_oflag == after.c_oflag;
      const bool reasonGiven = !reason.empty() && reason.find(c.reason) != std::string::npos;
      _exit(console ? 1 : !reasonGiven ? 2 : !modesKept ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened anyway, 2: not the reason expected, 3: terminal modes changed";
    // Nothing reached the terminal.
    pollfd p{pty.master(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
  }
}

}  // namespace

namespace {

struct FewerColoursCase {
  uint8_t attribute;
  int foreground, background;  // terminal palette, -1 the terminal's default
  bool bold, reverse;
};

// The same screen on terminals with eight colours (bright as bold) and with
// none at all (bright as bold, a coloured background as reverse video).
void expectAttributes(const char* termType, const std::vector<FewerColoursCase>& cases) {
  SCOPED_TRACE(termType);
  test::freshMachine();
  test::Pty pty;
  test::VtermScreen screen;
  screen.attach(pty);
  std::string reason;
  auto console = host::TerminalConsole::open(pc::machine().keyboard(), pty.slave(), termType, reason);
  ASSERT_TRUE(console) << reason;
  for (size_t i = 0; i < cases.size(); ++i) {
    pc::machine().pokeByte(pc::COLOUR_SEGMENT, static_cast<uint16_t>(i * 2), 'A');
    pc::machine().pokeByte(pc::COLOUR_SEGMENT, static_cast<uint16_t>(i * 2 + 1), cases[i].attribute);
  }
  console->render(pc::machine().textScreen());
  ASSERT_TRUE(screen.sync());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int{cases[i].attribute});
    auto cell = screen.cell(0, static_cast<int>(i));
    EXPECT_EQ(toUtf8(cell.text), "A");
    EXPECT_EQ(cell.foreground, cases[i].foreground);
    EXPECT_EQ(cell.background, cases[i].background);
    EXPECT_EQ(cell.bold, cases[i].bold);
    EXPECT_EQ(cell.reverse, cases[i].reverse);
  }
  console.reset();
}

TEST(ConsoleWithFewerColours, EightColoursShowBrightAsBold) {
  expectAttributes("xterm", {
                                {0x07, 7, 0, false, false},
                                {0x0F, 7, 0, true, false},
                                {0x0E, 3, 0, true, false},
                                {0x1F, 7, 4, true, false},
                                {0x4E, 3, 1, true, false},
                                {0x70, 0, 7, false, false},
                                // Dark grey on black has no pair of its own on
                                // a 64-pair terminal: grey keeps it readable.
                                {0x08, 7, 0, false, false},
                                {0x09, 4, 0, true, false},
                            });
}

TEST(ConsoleWithFewerColours, NoColoursShowBrightAsBoldAndBackgroundsReversed) {
  expectAttributes("vt100", {
                                {0x07, -1, -1, false, false},
                                {0x0F, -1, -1, true, false},
                                {0x1F, -1, -1, true, true},
                                {0x70, -1, -1, false, true},
                            });
}

}  // namespace
