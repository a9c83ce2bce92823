#include "platform/host/console/socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/host/console/protocol.h"
#include "platform/host/process/standard_error.h"

namespace host {

namespace cp = console_protocol;

namespace {

constexpr int64_t NOTICE_MICROS = 5'000'000;
// A client that cannot keep up with this much screen output is dropped
// rather than let the door's memory grow.
constexpr size_t MAX_PENDING_OUTPUT = 1 << 20;
// A connection must say what it is for within this time; a few may wait at
// once, and a few sysops may watch for pages.
constexpr int64_t FIRST_MESSAGE_MICROS = 2'000'000;
constexpr size_t MAX_PENDING = 8;
constexpr size_t MAX_WATCHERS = 8;

void sendMessage(int fd, cp::Message type, std::string_view payload) {
  std::string message;
  cp::appendMessage(message, type, payload);
  // Best effort and never blocking: status messages are short, and a peer
  // that does not read them only misses them.
  ssize_t ignored = send(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)ignored;
}


std::string screenCells(const pc::TextScreen& screen) {
  return std::string(reinterpret_cast<const char*>(screen.cells.data()), screen.cells.size());
}

void appendCursor(std::string& out, const pc::TextScreen& screen) {
  out.push_back(static_cast<char>(screen.cursorRow));
  out.push_back(static_cast<char>(screen.cursorColumn));
  cp::appendWord(out, screen.cursorShape);
}

}  // namespace

namespace {

std::string runtimeSocketFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return std::string(runtime) + "/beckonary";
  return {};
}

std::string sharedTmpSocketFolder() { return "/tmp/beckonary-" + std::to_string(geteuid()); }

}  // namespace

std::string consoleSocketFolder() {
  std::string runtime = runtimeSocketFolder();
  return runtime.empty() ? sharedTmpSocketFolder() : runtime;
}

std::vector<std::string> consoleSocketFolders() {
  std::vector<std::string> folders;
  if (std::string runtime = runtimeSocketFolder(); !runtime.empty()) folders.push_back(runtime);
  if (std::string tmp = sharedTmpSocketFolder(); folders.empty() || folders.front() != tmp) folders.push_back(tmp);
  return folders;
}

bool privateConsoleSocketFolder(const std::string& folder) {
  struct stat st{};
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool prepareConsoleSocketFolder(const std::string& folder, std::string& reason) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    reason = "cannot create " + folder + ": " + std::strerror(errno);
    return false;
  }
  struct stat st{};
  // lstat: a symbolic link in the folder's place is refused, never followed.
  if (lstat(folder.c_str(), &st) != 0) {
    reason = "cannot examine " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    reason = folder + " is not a folder";
    return false;
  }
  if (st.st_uid != geteuid()) {
    reason = folder + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
    reason = folder + " is open to other users and cannot be closed";
    return false;
  }
  return true;
}

std::string defaultConsoleSocketName(int node, int pid) {
  if (node > 0) return "node" + std::to_string(node) + ".sock";
  // The drop file gives no node a board really has (0, a negative number,
  // nothing): the name says node 0, as the door list does, and never takes
  // the socket of a real node, nor that of another door in the same plight.
  return "node0-" + std::to_string(pid) + ".sock";
}

namespace {

// Sockets of node 0 that doors killed before they could remove them left in
// the folder. Each name holds its door's process id, so no later door takes
// it over as a node's next door does; one whose process is gone is removed
// here instead. A process that runs under that id (a door still starting,
// or whatever got the id since) keeps its socket.
void removeLeftNodeZeroSockets(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    constexpr std::string_view PREFIX = "node0-", SUFFIX = ".sock";
    if (!name.starts_with(PREFIX) || !name.ends_with(SUFFIX)) continue;
    const std::string digits = name.substr(PREFIX.size(), name.size() - PREFIX.size() - SUFFIX.size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
    const std::string path = folder + "/" + name;
    struct stat st{};
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid()) unlink(path.c_str());
  }
  closedir(dir);
}

}  // namespace

SocketConsole::SocketConsole(pc::Keyboard& keyboard, const pc::Clock& clock, std::string path,
                             std::function<int()> nodeNumber)
    : keyboard_(keyboard), clock_(clock), path_(std::move(path)), nodeNumber_(std::move(nodeNumber)) {}

SocketConsole::~SocketConsole() { restore(); }

bool SocketConsole::start(std::string& reason) {
  if (path_.empty()) {
    std::string folder = consoleSocketFolder();
    if (!prepareConsoleSocketFolder(folder, reason)) return false;
    const int node = nodeNumber_ ? nodeNumber_() : 0;
    if (node <= 0) removeLeftNodeZeroSockets(folder);
    path_ = folder + "/" + defaultConsoleSocketName(node, getpid());
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path_.size() >= sizeof(address.sun_path)) {
    reason = "socket path too long: " + path_;
    return false;
  }
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);

  struct stat st{};
  if (lstat(path_.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      reason = path_ + " is a symbolic link; not using it";
      return false;
    }
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
      reason = path_ + " exists and is not this user's console socket";
      return false;
    }
    // A socket left by a door that ended without cleaning up: reuse the name
    // only when nobody answers on it.
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (probe >= 0) close(probe);
    if (live) {
      reason = "another door is serving " + path_;
      return false;
    }
    unlink(path_.c_str());
  }

  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener_ < 0) {
    reason = std::string("cannot make a socket: ") + std::strerror(errno);
    return false;
  }
  // The socket file is created 0600: no other user may even connect.
  mode_t old = umask(0177);
  int rc = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  umask(old);
  if (rc != 0 || listen(listener_, 4) != 0) {
    reason = "cannot listen on " + path_ + ": " + std::strerror(errno);
    close(listener_);
    listener_ = -1;
    return false;
  }
  return true;
}

void SocketConsole::restore() {
  if (restored_) return;
  restored_ = true;
  for (const Pending& p : pending_) close(p.fd);
  pending_.clear();
  for (int fd : watchers_) close(fd);
  watchers_.clear();
  if (client_ >= 0) {
    flushOutput();
    close(client_);
    client_ = -1;
  }
  if (listener_ >= 0) {
    close(listener_);
    listener_ = -1;
    unlink(path_.c_str());
  }
}

void SocketConsole::render(const pc::TextScreen& screen) {
  // Kept for a sysop who attaches later and for the notices drawn over it.
  screen_ = screen;
  if (client_ < 0) return;
  sendScreen(false);
  flushOutput();
}

bool SocketConsole::poll() {
  if (restored_) return false;
  acceptClients();
  servePending();
  if (!watchers_.empty()) sendStatusToWatchers();
  if (noticeShown_ && clock_.monotonicMicros() >= noticeUntil_) {
    noticeShown_ = false;
    if (client_ >= 0) sendScreen(false);
  }
  uint64_t keysBefore = keyboard_.pushCount();
  if (client_ >= 0) readClient();
  if (client_ >= 0) flushOutput();
  return keyboard_.pushCount() != keysBefore;
}

void SocketConsole::addWaitDescriptors(std::vector<pollfd>& fds) const {
  if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
  for (const Pending& p : pending_) fds.push_back({p.fd, POLLIN, 0});
  // A watcher sends nothing more; its descriptor turns readable when it goes.
  for (int fd : watchers_) fds.push_back({fd, POLLIN, 0});
  if (client_ >= 0) fds.push_back({client_, static_cast<short>(POLLIN | (output_.empty() ? 0 : POLLOUT)), 0});
}

int64_t SocketConsole::deadlineMicros() const {
  int64_t deadline = noticeShown_ ? noticeUntil_ : INT64_MAX;
  for (const Pending& p : pending_) deadline = std::min(deadline, p.since + FIRST_MESSAGE_MICROS);
  return deadline;
}

void SocketConsole::acceptClients() {
  for (;;) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        (peer.uid != geteuid() && peer.uid != 0)) {
      refuse(fd, "Refused: only the door's own user may attach");
      showNotice("Console attach refused for uid " + std::to_string(peer.uid));
      continue;
    }
    if (pending_.size() >= MAX_PENDING) {
      refuse(fd, "Refused: too many connections at once");
      continue;
    }
    pending_.push_back({fd, clock_.monotonicMicros(), {}});
  }
}

void SocketConsole::servePending() {
  const int64_t now = clock_.monotonicMicros();
  for (size_t i = 0; i < pending_.size();) {
    Pending& p = pending_[i];
    bool gone = false;
    char buffer[64];
    for (;;) {
      ssize_t n = recv(p.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (n > 0) {
        p.input.append(buffer, static_cast<size_t>(n));
        if (p.input.size() >= 3) break;
        continue;
      }
      gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
      break;
    }
    cp::Message type{};
    std::string payload;
    const int fd = p.fd;
    std::string rest = p.input;
    const bool told = cp::takeMessage(rest, type, payload);
    if (!told && !gone && now < p.since + FIRST_MESSAGE_MICROS) {
      ++i;
      continue;
    }
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    if (!told) {
      close(fd);
    } else if (type == cp::Message::ATTACH) {
      startAttach(fd);
      // Keys typed at once after the attach come behind the first message.
      if (client_ == fd && !rest.empty()) input_ = rest;
    } else if (type == cp::Message::QUERY) {
      sendMessage(fd, cp::Message::STATUS, cp::encodeStatus(status()));
      close(fd);
    } else if (type == cp::Message::WATCH && watchers_.size() < MAX_WATCHERS) {
      sendMessage(fd, cp::Message::STATUS, cp::encodeStatus(status()));
      watchers_.push_back(fd);
    } else {
      close(fd);
    }
  }
}

void SocketConsole::startAttach(int fd) {
  if (client_ >= 0) {
    refuse(fd, "Refused: another sysop is attached");
    return;
  }
  client_ = fd;
  input_.clear();
  output_.clear();
  sendScreen(true);
  flushOutput();
}

cp::DoorStatus SocketConsole::status() const {
  cp::DoorStatus s = statusSource_ ? statusSource_() : cp::DoorStatus{};
  if (s.node <= 0 && nodeNumber_) s.node = nodeNumber_();
  return s;
}

void SocketConsole::sendStatusToWatchers() {
  // A watcher that has gone (or sent anything at all) is dropped.
  for (size_t i = 0; i < watchers_.size();) {
    char byte;
    ssize_t n = recv(watchers_[i], &byte, 1, MSG_DONTWAIT);
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      close(watchers_[i]);
      watchers_.erase(watchers_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  std::string now = cp::encodeStatus(status());
  if (now == watchedStatus_) return;
  watchedStatus_ = now;
  for (int fd : watchers_) sendMessage(fd, cp::Message::STATUS, now);
}

void SocketConsole::refuse(int fd, std::string_view reason) {
  std::string message;
  cp::appendMessage(message, cp::Message::REFUSED, reason);
  // Best effort: the refused peer gets one short message and the close.
  ssize_t ignored = send(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)ignored;
  close(fd);
}

void SocketConsole::readClient() {
  char buffer[512];
  bool gone = false;
  for (;;) {
    ssize_t n = recv(client_, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n > 0) {
      input_.append(buffer, static_cast<size_t>(n));
      if (input_.size() > 65536) {  // nobody types that fast: a broken client
        dropClient();
        return;
      }
      continue;
    }
    // The client has gone; the keys it sent before it went still count.
    gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    break;
  }
  cp::Message type;
  std::string payload;
  while (cp::takeMessage(input_, type, payload)) {
    if (type != cp::Message::KEY || payload.empty() || payload.size() > 2) continue;
    if (payload.size() == 2 && payload[0] != '\0') continue;
    keyboard_.push(payload);
  }
  if (gone) dropClient();
}

void SocketConsole::dropClient() {
  if (client_ >= 0) close(client_);
  client_ = -1;
  input_.clear();
  output_.clear();
  shadow_.clear();
}

void SocketConsole::sendScreen(bool full) {
  std::string cells = screenCells(screen_);
  if (noticeShown_) {
    // The notice covers the bottom status row on the client's screen only;
    // the screen the door drew stays as it is.
    std::string text = notice_.substr(0, cp::COLUMNS);
    text.resize(cp::COLUMNS, ' ');
    size_t row = (cp::ROWS - 1) * cp::COLUMNS * 2;
    for (int c = 0; c < cp::COLUMNS; ++c) {
      cells[row + c * 2] = text[c];
      cells[row + c * 2 + 1] = 0x4F;
    }
  }
  std::string payload;
  appendCursor(payload, screen_);
  if (full || shadow_.size() != cells.size()) {
    payload += cells;
    cp::appendMessage(output_, cp::Message::FULL_SCREEN, payload);
  } else {
    size_t i = 0;
    bool any = false;
    while (i < cells.size()) {
      if (cells[i] == shadow_[i]) {
        ++i;
        continue;
      }
      size_t start = i & ~size_t{1};
      size_t end = i;
      // Runs stay open across short stretches of equal cells: fewer headers.
      size_t same = 0;
      while (end < cells.size() && same < 8) {
        if (cells[end] == shadow_[end]) ++same; else same = 0;
        ++end;
      }
      end -= same;
      if (end & 1) ++end;
      cp::appendWord(payload, static_cast<uint16_t>(start));
      cp::appendWord(payload, static_cast<uint16_t>(end - start));
      payload.append(cells, start, end - start);
      any = true;
      i = end;
    }
    std::string cursorNow;
    appendCursor(cursorNow, screen_);
    if (any || cursorNow != lastCursor_) cp::appendMessage(output_, cp::Message::CHANGED_CELLS, payload);
  }
  lastCursor_ = payload.substr(0, 4);
  shadow_ = std::move(cells);
}

void SocketConsole::flushOutput() {
  while (client_ >= 0 && !output_.empty()) {
    ssize_t n = send(client_, output_.data(), output_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytesSent_ += static_cast<uint64_t>(n);
      output_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    dropClient();
    return;
  }
  if (output_.size() > MAX_PENDING_OUTPUT) dropClient();
}

void SocketConsole::showNotice(std::string text) {
  sayOnStandardError(text);
  notice_ = std::move(text);
  noticeUntil_ = clock_.monotonicMicros() + NOTICE_MICROS;
  noticeShown_ = true;
  if (client_ >= 0) sendScreen(false);
}

void SocketConsole::tone(uint16_t frequency, uint16_t milliseconds) {
  if (client_ < 0) return;
  std::string payload;
  cp::appendWord(payload, frequency);
  cp::appendWord(payload, milliseconds);
  cp::appendMessage(output_, cp::Message::TONE, payload);
  flushOutput();
}

}  // namespace host
