// A terminal emulator for tests: a pseudo-terminal whose master side feeds a
// libvterm screen, so a test can read back what a program drew on the slave
// side (cells, colours, attributes, the cursor) as a sysop's terminal shows it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

struct VTerm;
struct VTermScreen;

namespace test {

// A pseudo-terminal pair with a window size.
class Pty {
 public:
  explicit Pty(int rows = 25, int columns = 80);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  int master() const { return master_; }
  int slave() const { return slave_; }
  void resize(int rows, int columns);
  // Types bytes as the terminal's keyboard would send them.
  void type(std::string_view bytes);
  // Waits (up to a generous limit, as a guard against a hang) until the slave
  // side has input to read.
  bool waitSlaveReadable();
  void closeMaster();

 private:
  int master_ = -1;
  int slave_ = -1;
};

// A libvterm screen fed from a pty master by a reader thread, so a program
// writing a lot to the slave never blocks on a full pty.
class VtermScreen {
 public:
  struct Cell {
    std::u32string text;  // the characters of the cell (usually one)
    int foreground = -1;  // palette index; -1 for the terminal's default
    int background = -1;
    bool bold = false, blink = false, reverse = false, underline = false;
  };

  VtermScreen(int rows = 25, int columns = 80);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // Starts reading the master side of pty.
  void attach(Pty& pty);
  // Feeds everything the program wrote to the slave side so far: writes a
  // marker to the slave after it and feeds up to the marker. False when the
  // marker did not come back (the test's guard against a hang).
  bool sync();
  // The emulator's window changes size, as a terminal window the sysop drags.
  void resize(int rows, int columns);
  // Feeds bytes directly (no pty needed).
  void feed(std::string_view bytes);
  // Bytes that came from the master so far (after sync()).
  uint64_t bytesReceived() const { return bytesReceived_; }

  // 0-based row and column.
  Cell cell(int row, int column) const;
  // The row's text as UTF-8, blanks at the end kept.
  std::string rowUtf8(int row) const;
  int cursorRow() const;
  int cursorColumn() const;
  bool cursorVisible() const { return cursorVisible_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  void readLoop();
  friend struct VtermCallbacks;

  int rows_, columns_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursorVisible_ = true;
  uint64_t bytesReceived_ = 0;
  Pty* pty_ = nullptr;
  int stopPipe_[2] = {-1, -1};
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::string pending_;  // read from the master, not yet fed
  bool readerDone_ = false;
  uint64_t markers_ = 0;
};

// Encodes UTF-32 text as UTF-8 (for comparing cells with literals).
std::string toUtf8(std::u32string_view text);

}  // namespace test
