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

#include "platform/host/cp437.h"
#include "tests/platform/host/console_fixture.h"

namespace {

using test::ConsoleOnPty;
using test::toUtf8;

// Pairs a byte stored in video memory with the exact text the terminal cell must then hold, so an
// additional combining character would fail as well as a wrong glyph.
struct GlyphCase {
  uint8_t code;
  const char* shown;  // UTF-8
};

// The table index doubles as the screen column on row 2, so the table must stay within 80 entries.
// Code 00h is expected as a space and FFh as the no-break space, two different characters that
// look the same on screen.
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

// Code 200 shows the layout: 4 + 200 / 64 puts it on row 7 and 200 % 64 in column 8. The 256 codes
// therefore fill columns 0 to 63 of rows 4 to 7 exactly.
TEST_F(ConsoleOnPty, EveryCodeTakesOneCellAndNoneActsAsAControlCharacter) {
  // All 256 codes, 64 to a row, with a marker after each run: a glyph that is
  // two cells wide, or a code passed through as a control character (a
  // backspace, a line feed, an ESC), shifts or breaks the marker.
  for (int code = 0; code < 256; ++code) putCell(4 + code / 64, code % 64, static_cast<uint8_t>(code));
  for (int row = 4; row < 8; ++row) putText(row, 64, "|end", 0x07);
  draw();
  for (int row = 4; row < 8; ++row) {
    SCOPED_TRACE(row);
    // Checking the first and the last letter of "|end", in columns 64 and 67, catches a shift of
    // even one cell as well as a marker cut short.
    EXPECT_EQ(toUtf8(screen_.cell(row, 64).text), "|");
    EXPECT_EQ(toUtf8(screen_.cell(row, 67).text), "d");
    for (int column = 0; column < 64; ++column) {
      char32_t shown = screen_.cell(row, column).text[0];
      // This looks at what arrived in the cell, not at the code that was stored: code 7Fh passes
      // because it is drawn as a house glyph, while a raw DEL would fail.
      EXPECT_TRUE(shown >= 0x20 && shown != 0x7F) << "column " << column;
    }
  }
}

struct ColourCase {
  uint8_t attribute;
  int foreground, background;  // xterm palette
  bool blink;
};

// The low four bits of an attribute are the foreground, the next three the background, and the top
// bit is blink. For 4Eh the foreground is 14, that is 8 + 6; brown 6 becomes 3 and the bright 8
// stays, giving 11. The background 4 becomes 1. F1h keeps background 7 and blinks, so the top bit
// must not turn into a bright background.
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
    // The letter is checked along with the colours so that they are known to belong to the cell
    // this case wrote.
    EXPECT_EQ(toUtf8(cell.text), "A");
    EXPECT_EQ(cell.foreground, cases[i].foreground);
    EXPECT_EQ(cell.background, cases[i].background);
    EXPECT_EQ(cell.blink, cases[i].blink);
  }
}

// Attribute 00h has foreground and background both 0. Attribute 08h has the same background, but
// its bright bit makes the foreground 8, so its letter has to be drawn.
TEST_F(ConsoleOnPty, BlackOnBlackIsBlankWhateverTheCharacter) {
  putCell(1, 1, 'X', 0x00);
  putCell(1, 2, 'Y', 0x08);  // dark grey stays visible
  draw();
  auto hidden = screen_.cell(1, 1);
  // The cell must hold a real space. An X drawn in black would look the same but could still be
  // read back from the terminal as text.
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

  // The bottom right corner is the largest position on a page of 25 rows and 80 columns, where an
  // off-by-one in either number would show.
  setCursor(24, 79);
  draw();
  EXPECT_EQ(screen_.cursorRow(), 24);
  EXPECT_EQ(screen_.cursorColumn(), 79);

  setCursorStart(0x20);  // start line 20h: no cursor
  draw();
  EXPECT_FALSE(screen_.cursorVisible());

  // A normal start line has to bring the cursor back. The position changes in the same step, so
  // the console must both show the cursor and move it.
  setCursorStart(0x06);
  setCursor(0, 0);
  draw();
  EXPECT_TRUE(screen_.cursorVisible());
  EXPECT_EQ(screen_.cursorRow(), 0);
  EXPECT_EQ(screen_.cursorColumn(), 0);
}

// Rows run from 0 to 24, so row 30 is past the page. The cursor must disappear instead of being
// clamped to the nearest row.
TEST_F(ConsoleOnPty, ACursorOffTheScreenIsHidden) {
  setCursor(30, 5);
  draw();
  EXPECT_FALSE(screen_.cursorVisible());
}

TEST_F(ConsoleOnPty, MonochromeAdapterShowsTheB000Page) {
  putText(0, 0, "colour", 0x07);
  putText(0, 0, "mono", 0x07);
  for (int i = 0; i < 4; ++i) putCell(0, i, static_cast<uint8_t>("mono"[i]), 0x07, pc::Machine::MONO_SEGMENT);
  // Leaves other letters in the page that putText fills, so the expected "mono" can come only from
  // the cells written to MONO_SEGMENT.
  putText(0, 0, "COLR", 0x07);
  uint16_t equipment = pc::machine().peekWord(pc::Machine::BIOS_DATA_SEGMENT, 0x10);
  // Bits 4 and 5 of the BIOS equipment word, both set, mean a monochrome adapter. The OR keeps the
  // remaining equipment bits as they were. It has to happen before draw(), which picks the page to
  // show.
  pc::machine().pokeWord(pc::Machine::BIOS_DATA_SEGMENT, 0x10, static_cast<uint16_t>(equipment | 0x30));
  draw();
  EXPECT_EQ(screen_.rowUtf8(0).substr(0, 4), "mono");
}

TEST_F(ConsoleOnPty, AnUnchangedScreenIsNotSentAgainAndAChangeSendsOnlyItsCells) {
  putText(3, 0, "status line");
  draw();
  const uint64_t afterFirst = screen_.bytesReceived();
  const uint64_t cellsFirst = console_->cellsDrawn();
  // The first draw counts every cell of the page, 25 x 80 = 2000, blanks included, because nothing
  // is known yet about what the terminal shows.
  EXPECT_EQ(cellsFirst, 25u * 80u);

  draw();
  // Not one byte may arrive, so even a repeated cursor movement or colour reset would fail here.
  EXPECT_EQ(screen_.bytesReceived(), afterFirst);
  EXPECT_EQ(console_->cellsDrawn(), cellsFirst);

  putCell(3, 0, 'S');
  draw();
  // The counter is cumulative: it goes from 2000 to 2001, because replacing 's' by 'S' touches one
  // cell and not its whole row.
  EXPECT_EQ(console_->cellsDrawn(), cellsFirst + 1);
  EXPECT_EQ(screen_.rowUtf8(3).substr(0, 11), "Status line");
}

TEST_F(ConsoleOnPty, ResumeRedrawsWhatTheChildProgramOverwrote) {
  putText(12, 20, "before the shell", 0x1E);
  draw();
  console_->suspend();
  // The shell clears the screen and writes its own things.
  const std::string shell = "\x1b[H\x1b[2Jsh-5.2$ exit\r\n";
  // Writing to the slave side puts the bytes on the terminal without the console knowing, just as
  // a child process would.
  ASSERT_EQ(::write(pty_.slave(), shell.data(), shell.size()), static_cast<ssize_t>(shell.size()));
  ASSERT_TRUE(screen_.sync());
  // Proves that the shell's output really wiped the row. Without this the check after resume()
  // would pass even if nothing had been redrawn.
  EXPECT_NE(screen_.rowUtf8(12).substr(20, 16), "before the shell");

  // No draw() follows, so resume() itself has to repaint, although video memory has not changed
  // since the last render.
  console_->resume();
  ASSERT_TRUE(screen_.sync());
  EXPECT_EQ(screen_.rowUtf8(12).substr(20, 16), "before the shell");
  // Attribute 1Eh has foreground 14, which is terminal colour 11, so the colours must come back
  // along with the text.
  EXPECT_EQ(screen_.cell(12, 20).foreground, 11);
  // The shell prompt stood here. Blank cells must be sent again too, or its remains would stay on
  // the screen.
  EXPECT_EQ(screen_.rowUtf8(0).substr(0, 4), "    ");
}

TEST_F(ConsoleOnPty, HandsOutItsTerminalForTheShellUntilRestored) {
  draw();
  const int tty = console_->terminalDescriptor();
  // The descriptor is valid while the console is open, and it stays usable between suspend() and
  // resume(); after restore() it must read -1.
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
  // Takes in whatever suspend() itself sent before the count is read; otherwise those bytes could
  // arrive later and be blamed on draw().
  ASSERT_TRUE(screen_.sync());
  uint64_t before = screen_.bytesReceived();
  putText(0, 0, "hidden");
  draw();
  EXPECT_EQ(screen_.bytesReceived(), before);

  console_->resume();
  console_->restore();
  console_->restore();  // a second restore must be harmless
  ASSERT_TRUE(screen_.sync());
  // The baseline is taken afresh because resume() and restore() may have sent bytes of their own.
  before = screen_.bytesReceived();
  putText(0, 0, "after");
  draw();
  EXPECT_EQ(screen_.bytesReceived(), before);
}

// A terminal of 20 rows and 60 columns, smaller than the page of 25 by 80, so that both its right
// side and its bottom are cut off.
class SmallTerminal : public ConsoleOnPty {
 protected:
  SmallTerminal() : ConsoleOnPty(20, 60) {}
};

TEST_F(SmallTerminal, ShowsThePartThatFitsWithoutWrapping) {
  std::string row(80, '.');
  // Puts a digit at every tenth column, '3' at column 30 for example, so text that wrapped or
  // shifted is visible in the comparison.
  for (int column = 0; column < 80; column += 10) row[column] = static_cast<char>('0' + column / 10);
  for (int r = 0; r < 25; ++r) putText(r, 0, row);
  // Row 19, column 59 is the terminal's last cell. Writing there can make a terminal scroll, which
  // would move every row checked below.
  putText(19, 59, "#");
  putText(20, 0, "row twenty-one");
  draw();
  for (int r = 0; r < 20; ++r) {
    SCOPED_TRACE(r);
    if (r == 19) {
      EXPECT_EQ(screen_.rowUtf8(r), row.substr(0, 59) + "#");
    } else {
      EXPECT_EQ(screen_.rowUtf8(r), row.substr(0, 60));
    }
  }
  // The cursor on a row the terminal does not show is hidden.
  setCursor(22, 0);
  draw();
  EXPECT_FALSE(screen_.cursorVisible());
  setCursor(19, 59);
  draw();
  EXPECT_TRUE(screen_.cursorVisible());
  EXPECT_EQ(screen_.cursorRow(), 19);
  EXPECT_EQ(screen_.cursorColumn(), 59);
}

TEST_F(SmallTerminal, GrowingTheWindowShowsTheWholeScreen) {
  putText(0, 70, "top right");
  putText(24, 0, "bottom row");
  draw();
  // The row is 60 columns wide here, so this is its last column; the text starting at column 70
  // must not have leaked into it.
  EXPECT_EQ(screen_.rowUtf8(0).substr(59), " ");
  // The sysop enlarges the window: the terminal reports the new size with
  // SIGWINCH, which ncurses turns into a key.
  pty_.resize(25, 80);
  // The emulator keeps a size of its own besides the pty's, and both must have grown before the
  // console repaints, or the new cells would fall outside it.
  screen_.resize(25, 80);
  raise(SIGWINCH);
  // poll() both consumes the resize and repaints, since no draw() follows. raise() returns after
  // the signal handler has run, so the resize is already waiting.
  EXPECT_FALSE(console_->poll());  // no key for the door
  ASSERT_TRUE(screen_.sync());
  // The nine letters of "top right" fill columns 70 to 78, and column 79 stays blank.
  EXPECT_EQ(screen_.rowUtf8(0).substr(70), "top right ");
  EXPECT_EQ(screen_.rowUtf8(24).substr(0, 10), "bottom row");
}

TEST(TerminalConsoleOpen, FailsWithAReasonAndNothingDrawn) {
  struct Case {
    const char* name;
    const char* termType;
    bool usePty;
  };
  const std::vector<Case> cases = {
      {"unknown terminal type", "no-such-terminal-type", true},
      {"terminal without cursor addressing", "dumb", true},
      {"not a terminal", "xterm-256color", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Pty pty;
    // In a child: ncurses keeps an allocation from a failed start for the
    // life of the process, which the leak checker would report.
    pid_t pid = fork();
    if (pid == 0) {
      test::freshMachine();
      int fd = c.usePty ? pty.slave() : ::open("/dev/null", O_RDWR);
      termios before{}, after{};
      // The modes are read from the pty in each case, even when the console is given /dev/null,
      // where they are trivially unchanged.
      tcgetattr(pty.slave(), &before);
      std::string reason;
      auto console = host::TerminalConsole::open(pc::machine(), fd, c.termType, reason);
      tcgetattr(pty.slave(), &after);
      bool modesKept = before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag &&
                       before.c_oflag == after.c_oflag;
      // The first failure found decides the exit code. _exit() skips exit handlers and static
      // destructors, so the child does not run the end-of-process work inherited from the test
      // program.
      _exit(console ? 1 : reason.empty() ? 2 : !modesKept ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened anyway, 2: no reason given, 3: terminal modes changed";
    // Nothing reached the terminal.
    pollfd p{pty.master(), POLLIN, 0};
    // The child has been waited for, so anything it wrote is already queued; a timeout of 0 is
    // enough to see that nothing is there.
    EXPECT_EQ(::poll(&p, 1, 0), 0);
  }
}

}  // namespace

namespace {

// Expected look of one attribute when the terminal cannot show sixteen colours, with bold and
// reverse standing in for what is lost.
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
  auto console = host::TerminalConsole::open(pc::machine(), pty.slave(), termType, reason);
  ASSERT_TRUE(console) << reason;
  for (size_t i = 0; i < cases.size(); ++i) {
    // A cell takes two bytes, the character first and its attribute after it: case 3 uses offsets
    // 6 and 7, which is column 3 of row 0.
    pc::machine().pokeByte(pc::Machine::COLOUR_SEGMENT, static_cast<uint16_t>(i * 2), 'A');
    pc::machine().pokeByte(pc::Machine::COLOUR_SEGMENT, static_cast<uint16_t>(i * 2 + 1), cases[i].attribute);
  }
  console->render(pc::machine());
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

// Eight colours leave no room for the bright half: 0Eh is 8 + 6, brown 6 maps to 3, and the 8
// becomes bold.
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

// With no palette the colours stay at -1. 1Fh needs both substitutes, bold for its bright
// foreground and reverse for its blue background, while 70h needs reverse alone.
TEST(ConsoleWithFewerColours, NoColoursShowBrightAsBoldAndBackgroundsReversed) {
  expectAttributes("vt100", {
                                {0x07, -1, -1, false, false},
                                {0x0F, -1, -1, true, false},
                                {0x1F, -1, -1, true, true},
                                {0x70, -1, -1, false, true},
                            });
}

}  // namespace
