// The sysop's console on a real terminal: the text screen drawn with
// ncursesw (loaded when the first console starts), and the terminal's keys
// fed to a keyboard buffer as the PC's codes. Only cells are drawn, never
// bytes a caller sent, so nothing from the line reaches the sysop's terminal
// as an escape sequence.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <functional>
#include <string>

#include "platform/host/console/keys.h"
#include "platform/host/process/held_standard_error.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/text_mode.h"

struct screen;  // ncurses' SCREEN

namespace host {

struct NcursesLibrary;

class TerminalConsole : public pc::Console {
 public:
  static constexpr int ROWS = pc::TEXT_ROWS;
  static constexpr int COLUMNS = pc::TEXT_COLUMNS;
  // The least a terminal must show: every column, the two status rows and
  // one row of the caller area. A shorter terminal shows the status rows at
  // its bottom and the caller area's rows above them, cut from the top.
  static constexpr int MIN_ROWS = 3;

  // Takes the terminal on descriptor fd with the terminal type termType
  // (nullptr: $TERM). The console works on duplicates of fd, so the caller
  // may close it. On failure returns nullptr and says why in reason.
  static std::unique_ptr<TerminalConsole> open(pc::Keyboard& keyboard, int fd, const char* termType,
                                               std::string& reason);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void render(const pc::TextScreen& screen) override;
  void suspend() override;
  void resume() override;
  void restore() override;
  bool poll() override;
  void addWaitDescriptors(std::vector<pollfd>& fds) const override;
  // The terminal itself, for a child program run while the console is
  // suspended; -1 once the console gave the terminal back or it hung up.
  int terminalDescriptor() const override { return active_ && !lost_ ? fd_ : -1; }
  bool hungUp() const override { return lost_; }

  // Cells drawn by the renders so far (for the benchmark and tests of the
  // shadow copy).
  uint64_t cellsDrawn() const { return cellsDrawn_; }

 private:
  explicit TerminalConsole(pc::Keyboard& keyboard);
  [[nodiscard]] bool start(int fd, const char* termType, std::string& reason);
  void setUpColours();
  void drawCell(int row, int column, uint8_t character, uint8_t attribute);
  void placeCursor(const pc::TextScreen& screen);
  void showTooSmall();
  void leaveLastScreen();
  bool readKeys();
  bool nextKey(TerminalKey& key);
  bool terminalGone();
  void redrawAll();

  pc::Keyboard& keyboard_;
  pc::TextScreen lastScreenGiven_;
  bool screenGiven_ = false;
  const NcursesLibrary* nc_ = nullptr;  // set once the library is loaded
  int fd_ = -1;  // the input side, for poll()
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  ::screen* screen_ = nullptr;
  bool active_ = false;     // started and not restored
  bool suspended_ = false;
  bool sixteenColours_ = false;
  bool colours_ = false;
  bool shadowValid_ = false;
  std::array<uint16_t, ROWS * COLUMNS> shadow_{};
  int cursorRow_ = -1, cursorColumn_ = -1;
  bool cursorVisible_ = true;
  bool cursorKnown_ = false;
  bool lost_ = false;  // the terminal hung up
  bool tooSmallShown_ = false;
  // The terminal switches to a screen of its own while the console draws, so
  // the last screen is written out again once it switches back. Checked at
  // the start: the fatal-signal path may not ask the terminal database.
  bool alternateScreen_ = false;
  // Room for the last screen as text, taken at the start: giving the
  // terminal back may run in a signal handler, where nothing is allocated.
  std::unique_ptr<char[]> lastScreen_;
  // Standard error on the console's own terminal is held while the screen is
  // drawn there, and written out once the terminal is given back.
  HeldStandardError heldStandardError_;
  uint64_t cellsDrawn_ = 0;
};

// The console BECKONARY_CONSOLE=terminal asks for: the controlling terminal
// through /dev/tty, or nullptr (headless) when the caller's line is that
// terminal or it cannot be opened. quiet: no line on standard error when the
// terminal cannot be opened (the setting was only the default).
// say gets the line about a terminal that cannot be used (standard error
// unless given).
std::unique_ptr<pc::Console> makeTerminalConsole(pc::Keyboard& keyboard, bool quiet,
                                                 const std::function<void(const std::string&)>& say = {});

}  // namespace host
