#include "attach/client.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/host/console/protocol.h"
#include "platform/host/console/socket.h"
#include "platform/host/process/registry.h"
#include "platform/host/process/standard_error.h"
#include "platform/host/process/system_clock.h"
#include "platform/host/sound/setup.h"
#include "platform/host/text/cp437.h"
#include "platform/pc/text_screen.h"
#include "platform/pc/tone_queue.h"

namespace attach {

namespace cp = host::console_protocol;
using host::consoleSocketFolders;
using host::cp437ToUnicode;
using host::privateConsoleSocketFolder;
using host::utf8;

namespace {

// How long a door may take to answer a status query: it answers from its
// idle loop, within milliseconds unless the machine is overloaded.
constexpr int STATUS_ANSWER_MS = 1000;
// While waiting for a page: how often the folders are looked at again for
// doors that started meanwhile. Pages of the doors already known arrive at
// once, pushed by the doors themselves.
constexpr int RESCAN_MS = 1000;

int connectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// Only a door of this user (or, for root, any door) is trusted with the
// sysop's terminal and keys. The door's process id comes along.
bool servedByThisUser(int fd, pid_t* pid = nullptr) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  if (pid) *pid = peer.pid;
  return peer.uid == geteuid() || geteuid() == 0;
}

bool sendFirstMessage(int fd, cp::Message type) {
  std::string message;
  cp::appendMessage(message, type, "");
  return send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
}

// Takes the next STATUS off a connection's buffer, reading what has arrived
// (waiting up to waitMs for it). False when the connection ended or no
// status came in time.
bool readStatus(int fd, std::string& buffer, int waitMs, cp::DoorStatus& status, bool& closed) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    cp::Message type{};
    std::string payload;
    while (cp::takeMessage(buffer, type, payload))
      if (type == cp::Message::STATUS && cp::decodeStatus(payload, status)) return true;
    if (closed) return false;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    int left = waitMs - static_cast<int>((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, std::max(left, 0)) <= 0) return false;
    char chunk[1024];
    ssize_t n = recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (n > 0) buffer.append(chunk, static_cast<size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed = true;
  }
}

// A door serving its console: where, and what it says of itself.
struct RunningDoor {
  std::string path;
  pid_t pid = 0;
  bool answered = false;  // false: it accepted the connection but gave no status
  cp::DoorStatus status;
};

// The console sockets of this user's running doors, in the folders where a
// door puts them. A folder another user could have made or entered is no
// place to look: what answers there need not be this user's door.
std::vector<std::string> consoleSocketsInFolders() {
  std::vector<std::string> found;
  for (const std::string& folder : consoleSocketFolders()) {
    if (!privateConsoleSocketFolder(folder)) continue;
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    std::vector<std::string> here;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() < 6 || name.substr(name.size() - 5) != ".sock") continue;
      here.push_back(folder + "/" + name);
    }
    closedir(dir);
    std::sort(here.begin(), here.end());
    found.insert(found.end(), here.begin(), here.end());
  }
  return found;
}

// Asks the door at path for its status. False when no door of this user
// answers on it.
bool queryDoor(const std::string& path, RunningDoor& door) {
  int fd = connectTo(path);
  if (fd < 0) return false;
  door = RunningDoor{path, 0, false, {}};
  if (!servedByThisUser(fd, &door.pid) || !sendFirstMessage(fd, cp::Message::QUERY)) {
    close(fd);
    return false;
  }
  std::string buffer;
  bool closed = false;
  door.answered = readStatus(fd, buffer, STATUS_ANSWER_MS, door.status, closed);
  close(fd);
  return true;
}

std::vector<RunningDoor> runningDoors() {
  std::vector<RunningDoor> doors;
  for (const std::string& path : consoleSocketsInFolders()) {
    RunningDoor door;
    if (queryDoor(path, door)) doors.push_back(std::move(door));
  }
  std::stable_sort(doors.begin(), doors.end(),
                   [](const RunningDoor& a, const RunningDoor& b) { return a.status.node < b.status.node; });
  return doors;
}

std::string whereDoorsAre() {
  const auto folders = consoleSocketFolders();
  std::string where = folders.front();
  for (size_t i = 1; i < folders.size(); ++i) where += " or " + folders[i];
  return where;
}

// A text of the door's (code page 437) for this terminal: each byte its
// glyph, so nothing in a caller's name can act on the sysop's terminal;
// blanks and NULs at the end left off, cut or padded to width columns.
std::string glyphs(const std::string& text, size_t width) {
  size_t end = text.find_last_not_of(std::string(" \0", 2));
  size_t length = end == std::string::npos ? 0 : std::min(end + 1, width);
  std::string out;
  for (size_t i = 0; i < length; ++i) out += utf8(cp437ToUnicode(static_cast<uint8_t>(text[i])));
  if (length < width) out.append(width - length, ' ');
  return out;
}

// One line a door, in 80 columns. A door is attached to by its node, so its
// socket is shown, on a line of its own, only where the node does not tell
// it: two doors on one node, or a door that does not answer.
void printDoorList(const std::vector<RunningDoor>& doors) {
  std::printf("NODE  CALLER                     BOARD                      ENTERED  PAGE\n");
  for (const RunningDoor& d : doors) {
    if (!d.answered) {
      std::printf("   ?  (not answering)\n      %s\n", d.path.c_str());
      continue;
    }
    std::printf("%4d  %s %s %s %s\n", d.status.node, glyphs(d.status.caller, 26).c_str(),
                glyphs(d.status.board, 26).c_str(), glyphs(d.status.entered, 8).c_str(),
                d.status.ringing ? "ringing" : "-");
    const auto sameNode = [&d](const RunningDoor& other) {
      return &other != &d && other.answered && other.status.node == d.status.node;
    };
    if (std::any_of(doors.begin(), doors.end(), sameNode)) std::printf("      %s\n", d.path.c_str());
  }
  std::fflush(stdout);
}

// The door's screen arriving over the socket, kept as the text screen the
// console draws, and the door's tones queued to play here.
class ScreenReceiver : public pc::IdleClient {
 public:
  ScreenReceiver(int fd, pc::ToneQueue& tones) : fd_(fd), tones_(tones) {}

  bool poll() override {
    char buffer[8192];
    bool any = false;
    for (;;) {
      ssize_t n = recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
      if (n > 0) {
        input_.append(buffer, static_cast<size_t>(n));
        any = true;
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed = true;
      break;
    }
    cp::Message type;
    std::string payload;
    while (cp::takeMessage(input_, type, payload)) apply(type, payload);
    return any;
  }

  void addWaitDescriptors(std::vector<pollfd>& fds) const override { fds.push_back({fd_, POLLIN, 0}); }

  const pc::TextScreen& screen() const { return screen_; }
  // Set when the screen changed since the last takeChanged().
  bool takeChanged() { return std::exchange(changed_, false); }

  bool closed = false;
  std::string refusal;

 private:
  void setCursor(std::string_view p) {
    if (p.size() < 4) return;
    screen_.cursorRow = static_cast<uint8_t>(p[0]);
    screen_.cursorColumn = static_cast<uint8_t>(p[1]);
    screen_.cursorShape = cp::readWord(p, 2);
    changed_ = true;
  }

  void apply(cp::Message type, const std::string& p) {
    switch (type) {
      case cp::Message::FULL_SCREEN:
        if (p.size() != 4 + cp::CELL_BYTES) return;
        setCursor(p);
        std::memcpy(screen_.cells.data(), p.data() + 4, screen_.cells.size());
        break;
      case cp::Message::CHANGED_CELLS: {
        if (p.size() < 4) return;
        setCursor(p);
        size_t at = 4;
        while (at + 4 <= p.size()) {
          size_t offset = cp::readWord(p, at), count = cp::readWord(p, at + 2);
          at += 4;
          if (at + count > p.size() || offset + count > static_cast<size_t>(cp::CELL_BYTES)) return;
          std::memcpy(screen_.cells.data() + offset, p.data() + at, count);
          at += count;
        }
        break;
      }
      case cp::Message::TONE:
        if (p.size() == 4) tones_.queueTone(cp::readWord(p, 0), cp::readWord(p, 2) / 1000.0);
        break;
      case cp::Message::REFUSED:
        refusal = p;
        closed = true;
        break;
      default:
        break;
    }
  }

  int fd_;
  pc::ToneQueue& tones_;
  std::string input_;
  pc::TextScreen screen_;
  bool changed_ = false;
};

// The attach client's process as its sound set-up sees it: no log, messages
// on standard error, and the routines that give things back run when the
// session ends.
class ClientProcess : public host::ProcessRegistry {
 public:
  ~ClientProcess() override { restoreAll(); }
  void onRestore(std::function<void()> restore) override { restorers_.push_back(std::move(restore)); }
  void report(EventLog::Severity, const std::string& line) override { host::sayOnStandardError(line); }
  const host::SettingNames& settingNames() const override { return names_; }
  void restoreAll() {
    while (!restorers_.empty()) {
      auto r = std::move(restorers_.back());
      restorers_.pop_back();
      r();
    }
  }

 private:
  std::vector<std::function<void()>> restorers_;
  host::SettingNames names_;
};

// How long the session sleeps at most with nothing arriving; a signal or any
// descriptor's readiness ends the sleep sooner.
constexpr int64_t LONGEST_SLEEP_MICROS = 250'000;

// A hang-up, termination or interrupt signal while attached ends the session
// as a detach would, with the terminal given back; the signal then ends the
// client as it would have ended it, so whoever sent it sees it did.
volatile sig_atomic_t endingSignal = 0;

void onEndingSignal(int sig) { endingSignal = sig; }

class EndingSignals {
 public:
  EndingSignals() {
    struct sigaction sa {};
    sa.sa_handler = onEndingSignal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < SIGNALS.size(); ++i) ::sigaction(SIGNALS[i], &sa, &before_[i]);
  }
  ~EndingSignals() {
    for (size_t i = 0; i < SIGNALS.size(); ++i) ::sigaction(SIGNALS[i], &before_[i], nullptr);
  }
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // Once the terminal is back: the signal that came, with the action it had
  // before the session.
  static void passOn() {
    if (endingSignal != 0) ::raise(endingSignal);
  }

 private:
  static constexpr std::array<int, 3> SIGNALS = {SIGHUP, SIGTERM, SIGINT};
  std::array<struct sigaction, 3> before_{};
};

// Shows the door's screen on this terminal until the sysop detaches or the
// door ends. fd is connected to a door of this user and has sent nothing yet.
// refused, when given, is set when the door turned the sysop away.
int attachSession(int fd, const std::string& path, const ConsoleFactory& consoleFactory, bool* refused = nullptr) {
  if (!sendFirstMessage(fd, cp::Message::ATTACH)) {
    close(fd);
    std::fprintf(stderr, "beckonary: cannot attach to %s: the door closed the connection\n", path.c_str());
    return 1;
  }
  std::optional<EndingSignals> endingSignals(std::in_place);
  host::SystemClock clock;
  // The door's tune on this side's speaker, when it has one; a sound setting
  // that does not work only leaves the client silent.
  ClientProcess process;
  pc::ToneQueue tones(clock);
  (void)host::setupSoundSink(tones, process);
  // Without a terminal to show the door's screen on there is nothing to
  // attach with: the console's own line says why.
  pc::Keyboard keyboard;
  std::unique_ptr<pc::Console> console = consoleFactory(keyboard);
  if (!console) {
    close(fd);
    process.restoreAll();
    return 1;
  }
  ScreenReceiver receiver(fd, tones);
  const std::array<pc::IdleClient*, 3> clients = {console.get(), &receiver, &tones};
  bool detached = false;
  std::vector<pollfd> fds;
  while (!receiver.closed && !detached && endingSignal == 0) {
    fds.clear();
    int64_t deadline = clock.monotonicMicros() + LONGEST_SLEEP_MICROS;
    for (const pc::IdleClient* c : clients) {
      c->addWaitDescriptors(fds);
      deadline = std::min(deadline, c->deadlineMicros());
    }
    const int64_t wait = std::max<int64_t>(0, deadline - clock.monotonicMicros());
    // A signal ends the wait early (its handler is installed without
    // SA_RESTART); the loop then sees it.
    ::poll(fds.data(), fds.size(), static_cast<int>((wait + 999) / 1000));
    for (pc::IdleClient* c : clients) c->poll();
    if (receiver.takeChanged()) console->render(receiver.screen());
    for (std::string key = keyboard.readNoWait(); !key.empty(); key = keyboard.readNoWait()) {
      if (key.size() == 1 && key[0] == DETACH_KEY) {
        detached = true;
        break;
      }
      std::string message;
      cp::appendMessage(message, cp::Message::KEY, key);
      if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) < 0) receiver.closed = true;
    }
  }
  close(fd);
  console->restore();
  console.reset();
  process.restoreAll();
  tones.setSink(nullptr);
  endingSignals.reset();
  EndingSignals::passOn();
  if (!receiver.refusal.empty()) {
    std::fprintf(stderr, "beckonary: %s\n", receiver.refusal.c_str());
    if (refused) *refused = true;
    return 1;
  }
  std::fprintf(stderr, detached ? "beckonary: detached from %s\n" : "beckonary: the door at %s has ended\n",
               path.c_str());
  return 0;
}

int attachTo(const std::string& path, const ConsoleFactory& consoleFactory) {
  int fd = connectTo(path);
  if (fd < 0) {
    std::fprintf(stderr, "beckonary: cannot attach to %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  if (!servedByThisUser(fd)) {
    close(fd);
    std::fprintf(stderr, "beckonary: %s is not served by a door of this user; not attaching\n", path.c_str());
    return 1;
  }
  return attachSession(fd, path, consoleFactory);
}

bool isNodeNumber(const std::string& word) {
  return !word.empty() && word.size() <= 9 && word.find_first_not_of("0123456789") == std::string::npos;
}

// A door being watched for its page.
struct Watch {
  int fd = -1;
  pid_t pid = 0;
  std::string buffer;
  cp::DoorStatus status;
};

}  // namespace

int runAttachClient(const std::string& target, const ConsoleFactory& consoleFactory) {
  if (!target.empty() && !isNodeNumber(target)) return attachTo(target, consoleFactory);
  std::vector<RunningDoor> doors = runningDoors();
  if (doors.empty()) {
    std::fprintf(stderr, "beckonary: no running door in %s\n", whereDoorsAre().c_str());
    return 1;
  }
  if (target.empty()) {
    if (doors.size() == 1) return attachTo(doors.front().path, consoleFactory);
    printDoorList(doors);
    return 0;
  }
  const int node = std::stoi(target);
  std::vector<RunningDoor> onNode;
  for (const RunningDoor& d : doors)
    if (d.answered && d.status.node == node) onNode.push_back(d);
  if (onNode.empty()) {
    std::fprintf(stderr, "beckonary: no door is running on node %d; the running doors:\n", node);
    std::fflush(stderr);
    printDoorList(doors);
    return 1;
  }
  if (onNode.size() > 1) {
    std::fprintf(stderr, "beckonary: several doors say they are node %d; attach to one by its socket:\n", node);
    std::fflush(stderr);
    printDoorList(onNode);
    return 1;
  }
  return attachTo(onNode.front().path, consoleFactory);
}

int runAttachWait(const ConsoleFactory& consoleFactory) {
  // Waiting for a page is no use without a screen to answer it on.
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    std::fprintf(stderr, "beckonary: no local screen: cannot open /dev/tty: %s\n", std::strerror(errno));
    return 1;
  }
  ::close(tty);
  std::fprintf(stderr, "beckonary: waiting for a page (Ctrl-C ends the wait)\n");

  // Doors whose page this sysop has already been attached to: after a
  // detach the same page does not pull the sysop back in.
  std::set<pid_t> answered;
  std::map<std::string, Watch> watches;  // by socket path
  auto closeAll = [&watches] {
    for (auto& [path, w] : watches) close(w.fd);
    watches.clear();
  };
  for (;;) {
    // New doors are watched; a door that pushes its status as it changes
    // lets this process sleep in poll() until a page starts.
    for (const std::string& path : consoleSocketsInFolders()) {
      if (watches.count(path)) continue;
      int fd = connectTo(path);
      if (fd < 0) continue;
      Watch w;
      w.fd = fd;
      if (!servedByThisUser(fd, &w.pid) || !sendFirstMessage(fd, cp::Message::WATCH)) {
        close(fd);
        continue;
      }
      watches.emplace(path, std::move(w));
    }
    std::vector<pollfd> fds;
    std::vector<std::string> paths;
    for (auto& [path, w] : watches) {
      fds.push_back({w.fd, POLLIN, 0});
      paths.push_back(path);
    }
    ::poll(fds.data(), fds.size(), RESCAN_MS);
    std::string ringing;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      Watch& w = watches[paths[i]];
      bool closed = false;
      while (readStatus(w.fd, w.buffer, 0, w.status, closed)) {
      }
      if (closed) {
        close(w.fd);
        watches.erase(paths[i]);
        continue;
      }
      if (w.status.ringing && !answered.count(w.pid) && ringing.empty()) ringing = paths[i];
    }
    if (ringing.empty()) continue;
    const pid_t pid = watches[ringing].pid;
    closeAll();
    answered.insert(pid);
    int fd = connectTo(ringing);
    if (fd < 0) continue;
    if (!servedByThisUser(fd)) {
      close(fd);
      continue;
    }
    // A door that turns this sysop away (another is attached) leaves the
    // wait going; a terminal that cannot show the door ends it.
    bool refused = false;
    if (attachSession(fd, ringing, consoleFactory, &refused) != 0 && !refused) return 1;
    std::fprintf(stderr, "beckonary: waiting for the next page (Ctrl-C ends the wait)\n");
  }
}

}  // namespace attach
