// The command processor on the console's terminal: the console gives the
// terminal to the shell in its ordinary modes and takes it back redrawn.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/host/process/linux_host.h"
#include "tests/platform/host/console/fixture.h"

namespace {

TEST(ConsoleShell, TheShellGetsACookedTerminalAndTheDoorScreenComesBack) {
  test::Pty pty;
  test::VtermScreen screen;
  screen.attach(pty);
  // A shell that fails unless the terminal echoes and edits lines again.
  char folder[] = "/tmp/console-shell-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string script = std::string(folder) + "/shell";
  {
    std::ofstream out(script);
    // The escaped space after -echo keeps settings such as -echonl, normally off, from matching.
    out << "#!/bin/sh\n"
           "settings=$(stty -a)\n"
           "case \"$settings\" in *-icanon*|*-echo\\ *) exit 9;; esac\n"
           "printf '\\033[H\\033[2Jin the shell'\n"
           "exit 3\n";
  }
  chmod(script.c_str(), 0700);
  const char* oldShell = std::getenv("SHELL");
  // Copied because the setenv below may invalidate the pointer from getenv.
  const std::string savedShell = oldShell ? oldShell : "";
  setenv("SHELL", script.c_str(), 1);

  host::LinuxHost linuxHost;
  pc::installMachine(std::make_unique<pc::Machine>(linuxHost));
  linuxHost.setConsoleFactory([&]() -> std::unique_ptr<pc::Console> {
    std::string reason;
    return host::TerminalConsole::open(pc::machine().keyboard(), pty.slave(), "xterm-256color", reason);
  });
  const std::string text = "door screen";
  // A cell is two bytes, character first, so row 10 starts at offset 1600 and the attribute bytes
  // stay untouched.
  for (size_t i = 0; i < text.size(); ++i)
    pc::machine().pokeByte(pc::COLOUR_SEGMENT, static_cast<uint16_t>(2 * (10 * 80 + i)),
                           static_cast<uint8_t>(text[i]));
  pc::machine().redrawConsole(true);
  ASSERT_TRUE(screen.sync());
  ASSERT_EQ(screen.rowUtf8(10).substr(0, text.size()), text);

  // 3 means the script reached its end; 9 would mean echo or line editing was off.
  EXPECT_EQ(linuxHost.runCommandProcessor(), 3);
  ASSERT_TRUE(screen.sync());
  EXPECT_EQ(screen.rowUtf8(10).substr(0, text.size()), text);
  // The script wrote 12 characters here, so blanks prove the redraw replaced them.
  EXPECT_EQ(screen.rowUtf8(0).substr(0, 12), std::string(12, ' '));
  termios modes{};
  tcgetattr(pty.slave(), &modes);
  EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u);  // the console's modes again

  linuxHost.restoreAll();
  pc::installMachine(nullptr);
  if (oldShell)
    setenv("SHELL", savedShell.c_str(), 1);
  else
    unsetenv("SHELL");
  unlink(script.c_str());
  rmdir(folder);
}

}  // namespace
