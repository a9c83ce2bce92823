#include "platform/host/console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/console/ncurses_library.h"
#include "platform/host/text/cp437.h"

namespace host {

namespace {

// An escape sequence split by a slow link must still arrive whole, yet a lone
// ESC should not keep the sysop waiting; the ESCDELAY variable overrides this.
constexpr int ESCAPE_DELAY_MS = 50;

// The PC's colour order (black, blue, green, cyan, red, magenta, brown, white)
// in curses numbers.
constexpr short CURSES_COLOUR[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Set while a line backend runs the caller's line on our controlling terminal.

constexpr int ROWS = TerminalConsole::ROWS, COLUMNS = TerminalConsole::COLUMNS;
constexpr int CALLER_ROWS = 23;  // the status rows are the two below

bool fitsOn(int lines, int columns) { return columns >= COLUMNS && lines >= TerminalConsole::MIN_ROWS; }

// Screen rows left out at the top on a terminal of the given height, so that
// the status rows stay on its last two rows.
int rowsCut(int lines) { return std::max(0, ROWS - lines); }

std::string tooSmallText(int lines, int columns) {
  return "terminal too small (" + std::to_string(columns) + "x" + std::to_string(lines) + "): needs " +
         std::to_string(COLUMNS) + " columns and " + std::to_string(TerminalConsole::MIN_ROWS) + " rows";
}

// Room for the last screen as text: a cell takes at most an attribute change
// (under 20 bytes) and a three-byte glyph, a row its reset and line end.
constexpr size_t LAST_SCREEN_CAPACITY = ROWS * (COLUMNS * 24 + 16);

// Appends to a buffer taken beforehand; nothing here allocates, so it may run
// in a signal handler.
class TextBuffer {
 public:
  TextBuffer(char* start, size_t capacity) : start_(start), at_(start), end_(start + capacity) {}
  void put(char c) {
    if (at_ < end_) *at_++ = c;
  }
  void put(const char* text) {
    while (*text) put(*text++);
  }
  void number(int n) {
    if (n >= 10) number(n / 10);
    put(static_cast<char>('0' + n % 10));
  }
  void utf8(char32_t ch) {
    if (ch < 0x80) {
      put(static_cast<char>(ch));
    } else if (ch < 0x800) {
      put(static_cast<char>(0xC0 | ch >> 6));
      put(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
      put(static_cast<char>(0xE0 | ch >> 12));
      put(static_cast<char>(0x80 | (ch >> 6 & 0x3F)));
      put(static_cast<char>(0x80 | (ch & 0x3F)));
    }
  }
  size_t size() const { return static_cast<size_t>(at_ - start_); }

 private:
  char* start_;
  char* at_;
  char* end_;
};

uint8_t cellCharacter(uint16_t cell) { return static_cast<uint8_t>(cell & 0xFF); }
uint8_t cellAttribute(uint16_t cell) { return static_cast<uint8_t>(cell >> 8); }

// A cell that shows nothing on a black background.
bool showsNothing(uint16_t cell) {
  const uint8_t character = cellCharacter(cell), attribute = cellAttribute(cell);
  if ((attribute & 0x70) != 0) return false;
  return character == 0x00 || character == 0x20 || character == 0xFF || (attribute & 0x0F) == 0;
}

// The attribute as an SGR sequence, the colours as the console draws them.
void putAttribute(TextBuffer& out, uint8_t attribute, bool colours, bool sixteenColours) {
  int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  out.put("\x1b[0");
  if (colours) {
    if (!sixteenColours && fg == 8 && bg == 0) fg = 7;  // dark grey on black has no pair of its own
    if (sixteenColours && fg >= 8) {
      out.put(';');
      out.number(90 + CURSES_COLOUR[fg & 7]);
    } else {
      if (fg & 8) out.put(";1");
      out.put(';');
      out.number(30 + CURSES_COLOUR[fg & 7]);
    }
    out.put(';');
    out.number(40 + CURSES_COLOUR[bg]);
  } else {
    if (fg & 8) out.put(";1");
    if (bg != 0) out.put(";7");
  }
  if (attribute & 0x80) out.put(";5");
  out.put('m');
}

void putRow(TextBuffer& out, const uint16_t* cells, bool colours, bool sixteenColours) {
  int end = COLUMNS;
  while (end > 0 && showsNothing(cells[end - 1])) --end;
  int current = -1;
  for (int column = 0; column < end; ++column) {
    const uint8_t attribute = cellAttribute(cells[column]);
    if (attribute != current) putAttribute(out, attribute, colours, sixteenColours);
    current = attribute;
    const bool hidden = (attribute & 0x0F) == 0 && (attribute & 0x70) == 0;
    out.utf8(hidden ? U' ' : cp437ToUnicode(cellCharacter(cells[column])));
  }
  out.put("\x1b[0m\r\n");
}

bool rowShowsNothing(const uint16_t* cells) {
  for (int column = 0; column < COLUMNS; ++column)
    if (!showsNothing(cells[column])) return false;
  return true;
}

// The caller area from its first to its last row that shows something, then
// both status rows unless neither was drawn yet (a start-up error).
size_t formatLastScreen(const uint16_t* screen, char* buffer, size_t capacity, bool colours, bool sixteenColours) {
  TextBuffer out(buffer, capacity);
  int first = 0, last = CALLER_ROWS - 1;
  while (first <= last && rowShowsNothing(screen + first * COLUMNS)) ++first;
  while (last >= first && rowShowsNothing(screen + last * COLUMNS)) --last;
  for (int row = first; row <= last; ++row) putRow(out, screen + row * COLUMNS, colours, sixteenColours);
  bool statusShown = false;
  for (int row = CALLER_ROWS; row < ROWS; ++row) statusShown |= !rowShowsNothing(screen + row * COLUMNS);
  if (statusShown)
    for (int row = CALLER_ROWS; row < ROWS; ++row) putRow(out, screen + row * COLUMNS, colours, sixteenColours);
  return out.size();
}

// The terminal's size as ncurses will take it: the LINES and COLUMNS
// variables first, then the terminal's own; 0 where neither says.
void terminalSize(int fd, int& lines, int& columns) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0) {
    lines = size.ws_row;
    columns = size.ws_col;
  }
  auto fromEnvironment = [](const char* name, int& value) {
    const char* text = std::getenv(name);
    if (!text) return;
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && n > 0 && n < 10000) value = static_cast<int>(n);
  };
  fromEnvironment("LINES", lines);
  fromEnvironment("COLUMNS", columns);
}

[[nodiscard]] bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Makes wide-character output possible: the environment's locale when it is
// UTF-8, else the C library's UTF-8 locale.
void useUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C.utf8");
}

}  // namespace

TerminalConsole::TerminalConsole(pc::Keyboard& keyboard) : keyboard_(keyboard) {}

std::unique_ptr<TerminalConsole> TerminalConsole::open(pc::Keyboard& keyboard, int fd, const char* termType,
                                                       std::string& reason) {
  std::unique_ptr<TerminalConsole> console(new TerminalConsole(keyboard));
  if (!console->start(fd, termType, reason)) return nullptr;
  return console;
}

bool TerminalConsole::start(int fd, const char* termType, std::string& reason) {
  if (!isatty(fd)) {
    reason = "not a terminal";
    return false;
  }
  int outFd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int inFd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (outFd >= 0) out_ = fdopen(outFd, "w");
  if (inFd >= 0) in_ = fdopen(inFd, "r");
  if (!out_ || !in_) {
    reason = std::strerror(errno);
    if (!out_ && outFd >= 0) ::close(outFd);
    if (!in_ && inFd >= 0) ::close(inFd);
    return false;
  }
  fd_ = inFd;
  const char* type = termType ? termType : std::getenv("TERM");
  if (!type || !*type) {
    reason = "TERM is not set";
    return false;
  }
  // Measured before ncurses starts: once it has, giving the terminal back
  // already takes a word to the terminal.
  int lines = 0, columns = 0;
  terminalSize(fd, lines, columns);
  if (lines > 0 && columns > 0 && !fitsOn(lines, columns)) {
    reason = tooSmallText(lines, columns);
    return false;
  }
  // Loaded only now: a door whose console is not drawn never maps it.
  nc_ = ncursesLibrary(reason);
  if (!nc_) return false;
  useUtf8Locale();
  screen_ = nc_->newterm(type, out_, in_);
  if (!screen_) {
    reason = std::string("unknown terminal type ") + type;
    return false;
  }
  nc_->set_term(screen_);
  const char* placeCursor = nc_->tigetstr(const_cast<char*>("cup"));
  if (!placeCursor || placeCursor == reinterpret_cast<char*>(-1)) {
    reason = std::string("terminal type ") + type + " cannot place the cursor";
    // Nothing was drawn yet: give the modes back without a word to the terminal.
    nc_->reset_shell_mode();
    nc_->delscreen(screen_);
    screen_ = nullptr;
    return false;
  }
  if (!fitsOn(nc_->lines(), nc_->columns())) {  // a size only the terminal type gave
    reason = tooSmallText(nc_->lines(), nc_->columns());
    nc_->endwin();
    nc_->delscreen(screen_);
    screen_ = nullptr;
    return false;
  }
  const char* leaveScreen = nc_->tigetstr(const_cast<char*>("rmcup"));
  alternateScreen_ = leaveScreen && leaveScreen != reinterpret_cast<char*>(-1) && *leaveScreen;
  lastScreen_ = std::make_unique<char[]>(LAST_SCREEN_CAPACITY);
  active_ = true;
  heldStandardError_.hold(fd);
  nc_->cbreak();
  nc_->noecho();
  nc_->nonl();
  WINDOW* window = nc_->standardWindow();
  nc_->intrflush(window, FALSE);
  nc_->keypad(window, TRUE);
  nc_->nodelay(window, TRUE);
  nc_->notimeout(window, FALSE);
  if (!std::getenv("ESCDELAY")) nc_->set_escdelay(ESCAPE_DELAY_MS);
  setUpColours();
  nc_->werase(window);
  return true;
}

void TerminalConsole::setUpColours() {
  colours_ = nc_->has_colors() && nc_->start_color() == OK && nc_->colours() >= 8 && nc_->colourPairs() >= 64;
  if (!colours_) return;
  sixteenColours_ = nc_->colours() >= 16 && nc_->colourPairs() >= 128;
  const int foregrounds = sixteenColours_ ? 16 : 8;
  // Pair number = background * foregrounds + foreground. Pair 0 is the
  // terminal's own default and cannot be set; black on black, the one
  // combination it stands for, is drawn as a blank on pair 7 instead.
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < foregrounds; ++fg) {
      int pair = bg * foregrounds + fg;
      if (pair == 0) continue;
      short fgColour = static_cast<short>(CURSES_COLOUR[fg & 7] + (fg >= 8 ? 8 : 0));
      nc_->init_pair(static_cast<short>(pair), fgColour, CURSES_COLOUR[bg]);
    }
  }
}

TerminalConsole::~TerminalConsole() {
  restore();
  if (screen_) nc_->delscreen(screen_);
  if (out_) std::fclose(out_);
  if (in_) std::fclose(in_);
}

void TerminalConsole::drawCell(int row, int column, uint8_t character, uint8_t attribute) {
  int fg = attribute & 0x0F;
  int bg = (attribute >> 4) & 0x07;
  attr_t attrs = (attribute & 0x80) ? A_BLINK : A_NORMAL;
  wchar_t glyph[2] = {static_cast<wchar_t>(cp437ToUnicode(character)), L'\0'};
  short pair = 0;
  if (fg == 0 && bg == 0) glyph[0] = L' ';  // invisible on a PC as well
  if (colours_) {
    int foregrounds = sixteenColours_ ? 16 : 8;
    int pairFg = sixteenColours_ ? fg : (fg & 7);
    if (!sixteenColours_ && (fg & 8)) attrs |= A_BOLD;
    pair = static_cast<short>(bg * foregrounds + pairFg);
    // Black (or, with eight colours, dark grey) on black has no pair of its
    // own: dark grey becomes grey, black is already a blank.
    if (pair == 0) {
      pair = 7;
      attrs &= ~A_BOLD;
    }
  } else {
    if (fg & 8) attrs |= A_BOLD;
    if (bg != 0) attrs |= A_REVERSE;
  }
  cchar_t cell;
  nc_->setcchar(&cell, glyph, attrs, pair, nullptr);
  nc_->mvwadd_wch(nc_->standardWindow(), row, column, &cell);
  ++cellsDrawn_;
}

void TerminalConsole::placeCursor(const pc::TextScreen& screen) {
  int row = screen.cursorRow, column = screen.cursorColumn;
  bool visible = screen.cursorShown();
  // A cursor off the part of the screen the terminal shows is not shown.
  const int cut = rowsCut(nc_->lines());
  if (!fitsOn(nc_->lines(), nc_->columns()) || row < cut || row >= ROWS || column >= COLUMNS) visible = false;
  if (!cursorKnown_ || visible != cursorVisible_) nc_->curs_set(visible ? 1 : 0);
  nc_->leaveok(nc_->standardWindow(), visible ? FALSE : TRUE);
  if (visible) nc_->wmove(nc_->standardWindow(), row - cut, column);
  cursorVisible_ = visible;
  cursorRow_ = row;
  cursorColumn_ = column;
  cursorKnown_ = true;
}

void TerminalConsole::render(const pc::TextScreen& screen) {
  // Kept for a redraw of the whole terminal (a resize, the end of a child
  // program), which may come while nothing changes on the screen.
  if (&screen != &lastScreenGiven_) lastScreenGiven_ = screen;
  screenGiven_ = true;
  if (!active_ || suspended_ || lost_) return;
  nc_->set_term(screen_);
  // A short terminal shows the last rows: the status rows and as much of the
  // caller area above them as fits.
  const bool fits = fitsOn(nc_->lines(), nc_->columns());
  const int cut = rowsCut(nc_->lines());
  bool changed = !shadowValid_;
  for (int row = 0; row < ROWS; ++row) {
    for (int column = 0; column < COLUMNS; ++column) {
      const int index = row * COLUMNS + column;
      const uint8_t character = screen.character(row, column);
      const uint8_t attribute = screen.attribute(row, column);
      const auto cell = static_cast<uint16_t>(character | attribute << 8);
      if (shadowValid_ && shadow_[index] == cell) continue;
      shadow_[index] = cell;
      changed = true;
      if (fits && row >= cut) drawCell(row - cut, column, character, attribute);
    }
  }
  shadowValid_ = true;
  if (!fits && !tooSmallShown_) {
    showTooSmall();
    changed = true;
  }
  const int oldRow = cursorRow_, oldColumn = cursorColumn_;
  const bool oldVisible = cursorVisible_, known = cursorKnown_;
  placeCursor(screen);
  changed |= !known || oldRow != cursorRow_ || oldColumn != cursorColumn_ || oldVisible != cursorVisible_;
  if (changed) {
    nc_->wnoutrefresh(nc_->standardWindow());
    nc_->doupdate();
  }
}

// Instead of the screen, one line saying why, until the terminal grows again.
void TerminalConsole::showTooSmall() {
  nc_->werase(nc_->standardWindow());
  const std::string text = "beckonary: " + tooSmallText(nc_->lines(), nc_->columns());
  nc_->mvwaddnstr(nc_->standardWindow(), 0, 0, text.c_str(), std::max(0, nc_->columns() - 1));
  tooSmallShown_ = true;
}

void TerminalConsole::redrawAll() {
  shadowValid_ = false;
  cursorKnown_ = false;
  tooSmallShown_ = false;
  nc_->werase(nc_->standardWindow());
  nc_->clearok(nc_->currentWindow(), TRUE);
  if (screenGiven_) render(lastScreenGiven_);
}

void TerminalConsole::suspend() {
  if (!active_ || suspended_) return;
  nc_->set_term(screen_);
  nc_->endwin();
  suspended_ = true;
}

void TerminalConsole::resume() {
  if (!active_ || !suspended_) return;
  suspended_ = false;
  nc_->set_term(screen_);
  // The child program may have left anything on the terminal.
  redrawAll();
}

void TerminalConsole::restore() {
  if (!active_) return;
  active_ = false;
  if (!suspended_) {  // else already given back
    nc_->set_term(screen_);
    nc_->endwin();
    if (!lost_) leaveLastScreen();
  }
  heldStandardError_.release();
}

// The terminal's own screen comes back without what the door showed last: the
// sign-off lines, a start-up error in its colours, the status rows. They are
// written there again as text. A terminal without a screen of its own still
// shows them; the shell's prompt then goes below them rather than over the
// last status row. Only system calls: this also runs from the fatal-signal
// path.
void TerminalConsole::leaveLastScreen() {
  const int out = out_ ? fileno(out_) : -1;
  if (out < 0 || !shadowValid_ || !lastScreen_) return;
  // The console is leaving: a terminal that takes no more has nobody left
  // to tell.
  if (!alternateScreen_) {
    (void)writeAll(out, "\r\n", 2);
    return;
  }
  const size_t size = formatLastScreen(shadow_.data(), lastScreen_.get(), LAST_SCREEN_CAPACITY, colours_, sixteenColours_);
  (void)writeAll(out, lastScreen_.get(), size);
}

bool TerminalConsole::terminalGone() {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool TerminalConsole::poll() {
  if (!active_ || suspended_ || lost_) return false;
  // A hung-up terminal stays readable for ever; polling it again would spin.
  // Its hang-up is news to a wait: on a local call it ends the call.
  if (terminalGone()) {
    lost_ = true;
    return true;
  }
  nc_->set_term(screen_);
  return readKeys();
}

void TerminalConsole::addWaitDescriptors(std::vector<pollfd>& fds) const {
  if (active_ && !suspended_ && !lost_) fds.push_back(pollfd{fd_, POLLIN, 0});
}

bool TerminalConsole::nextKey(TerminalKey& key) {
  wint_t ch = 0;
  const int status = nc_->wget_wch(nc_->standardWindow(), &ch);
  key = TerminalKey{status == KEY_CODE_YES, static_cast<uint32_t>(ch)};
  return status != ERR;
}

bool TerminalConsole::readKeys() {
  const uint64_t before = keyboard_.pushCount();
  decodeTerminalKeys([this](TerminalKey& key) { return nextKey(key); },
                     [this](std::string key) { keyboard_.push(std::move(key)); }, [this] { redrawAll(); });
  return keyboard_.pushCount() != before;
}

std::unique_ptr<pc::Console> makeTerminalConsole(pc::Keyboard& keyboard, bool quiet,
                                                 const std::function<void(const std::string&)>& say) {
  auto tell = [&say](const std::string& line) {
    if (say) say(line);
    else std::fprintf(stderr, "beckonary: %s\n", line.c_str());
  };
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (!quiet) tell(std::string("no local screen: cannot open /dev/tty: ") + std::strerror(errno));
    return nullptr;
  }
  std::string reason;
  auto console = TerminalConsole::open(keyboard, fd, nullptr, reason);
  ::close(fd);
  if (!console) tell("no local screen: " + reason);
  return console;
}

}  // namespace host
