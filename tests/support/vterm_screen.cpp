/*
 * Collects what a program writes to a pseudo-terminal and replays it into a libvterm screen that a
 * test reads cell by cell. The reader thread appends raw bytes to pending_ under mutex_ and leaves
 * the emulator alone. sync() moves those bytes into the emulator on the calling thread, so sync(),
 * feed(), resize() and the queries must share one thread. Call attach() before sync(), and sync()
 * before looking at the screen.
 */
#include "tests/support/vterm_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include <vterm.h>

#include "platform/host/text/cp437.h"

namespace test {

namespace {

constexpr auto GUARD = std::chrono::seconds(10);  // only a hang takes this long

// One write may accept only part of the data, so the accepted prefix is dropped and the rest tried
// again.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("write to pty failed");
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

int colourIndex(const VTermColor& c, bool foreground) {
  // Tested first because libvterm marks a default colour with a flag beside its indexed or direct
  // type.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;  // direct colour: the console never sends one
}

}  // namespace

struct VtermCallbacks {
  static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<VtermScreen*>(user)->cursorVisible_ = value->boolean;
    return 1;
  }
};

std::string toUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) out += host::utf8(c);
  return out;
}

Pty::Pty(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  // A child that inherited either end across exec would keep it open, and closing it here would
  // not hang up the other side.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

Pty::~Pty() {
  closeMaster();
  if (slave_ >= 0) ::close(slave_);
}

void Pty::resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // Tells the program's side only; VtermScreen::resize() changes the emulator separately.
  ioctl(master_, TIOCSWINSZ, &size);
}

void Pty::type(std::string_view bytes) { writeAll(master_, bytes); }

bool Pty::waitSlaveReadable() {
  pollfd p{slave_, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(GUARD).count())) == 1;
}

void Pty::closeMaster() {
  if (master_ >= 0) ::close(master_);
  // Makes a second call, or the destructor after an explicit close, do nothing.
  master_ = -1;
}

VtermScreen::VtermScreen(int rows, int columns) : rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // As the sysop's terminal does: a program that asks for a screen of its own
  // gets one, and what it drew there is gone when it gives it back.
  vterm_screen_enable_altscreen(screen_, 1);
  // Static because libvterm keeps the pointer and does not copy the table.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &VtermCallbacks::setTermProp;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() {
  if (reader_.joinable()) {
    // The reader polls without a timeout, so a byte in the pipe wakes it. It must be joined before
    // the pipe is closed.
    char stop = 1;
    (void)!::write(stopPipe_[1], &stop, 1);
    reader_.join();
  }
  for (int fd : stopPipe_)
    if (fd >= 0) ::close(fd);
  vterm_free(vt_);
}

// Keeps a pointer to pty for the reader thread, so pty must outlive this object.
void VtermScreen::attach(Pty& pty) {
  pty_ = &pty;
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  reader_ = std::thread([this] { readLoop(); });
}

void VtermScreen::readLoop() {
  char buffer[65536];
  for (;;) {
    pollfd fds[2] = {{pty_->master(), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    if (fds[0].revents & POLLNVAL) break;
    ssize_t n = ::read(pty_->master(), buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      break;  // EIO: the slave side is closed
    }
    std::lock_guard lock(mutex_);
    pending_.append(buffer, static_cast<size_t>(n));
    arrived_.notify_all();
  }
  std::lock_guard lock(mutex_);
  // Lets a waiting sync() give up at once instead of sitting out GUARD.
  readerDone_ = true;
  arrived_.notify_all();
}

bool VtermScreen::sync() {
  // An OSC with a number nobody uses; it never reaches libvterm.
  const std::string marker = "\x1b]7471;sync-" + std::to_string(++markers_) + "\x07";
  writeAll(pty_->slave(), marker);
  std::string bytes;
  {
    std::unique_lock lock(mutex_);
    bool found = arrived_.wait_for(lock, GUARD, [&] {
      return pending_.find(marker) != std::string::npos || readerDone_;
    });
    // Searched again because the wait also ends when the reader stops. On failure pending_ stays
    // as it was.
    size_t at = pending_.find(marker);
    if (!found || at == std::string::npos) return false;
    // With "ab", marker, "cd" pending, "ab" is fed and "cd" waits for the next call.
    bytes = pending_.substr(0, at);
    pending_.erase(0, at + marker.size());
  }
  // Fed after the lock is released, so the reader can go on draining the pty meanwhile.
  feed(bytes);
  return true;
}

void VtermScreen::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows, columns);
}

void VtermScreen::feed(std::string_view bytes) {
  bytesReceived_ += bytes.size();
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

VtermScreen::Cell VtermScreen::cell(int row, int column) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
  Cell out;
  int count = 0;
  while (count < VTERM_MAX_CHARS_PER_CELL && c.chars[count]) ++count;
  // A cell never written holds no characters. Reading it as a space keeps later columns in place
  // in rowUtf8(), so "Hi" on an empty 80-column row gives 78 trailing spaces.
  if (count == 0)
    out.text.assign(1, U' ');
  else
    out.text.assign(reinterpret_cast<const char32_t*>(c.chars), static_cast<size_t>(count));
  out.foreground = colourIndex(c.fg, true);
  out.background = colourIndex(c.bg, false);
  out.bold = c.attrs.bold;
  out.blink = c.attrs.blink;
  out.reverse = c.attrs.reverse;
  out.underline = c.attrs.underline != 0;
  return out;
}

std::string VtermScreen::rowUtf8(int row) const {
  std::u32string text;
  for (int column = 0; column < columns_; ++column) text += cell(row, column).text;
  return toUtf8(text);
}

int VtermScreen::cursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

int VtermScreen::cursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}

}  // namespace test
