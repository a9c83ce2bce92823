/*
 * Shows a running door's screen on this terminal and sends the keys typed here to that door over a
 * Unix socket. The socket is given or searched for, connected and checked for its owner. Then a
 * machine of this process's own is installed, and a receiver registered as its idle client turns
 * arriving messages into video memory, cursor and speaker changes. The main loop idles and
 * forwards keys until the detach key is typed or the connection ends, and both ways out share one
 * teardown.
 */
#include "platform/host/attach_client.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/console_protocol.h"
#include "platform/host/linux_host.h"
#include "platform/host/setup.h"
#include "platform/pc/speaker.h"
#include "platform/host/socket_console.h"

namespace host {

namespace cp = console_protocol;

namespace {

int connectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path exactly as long as sun_path is refused too, since the copy below also takes the closing
  // null.
  if (path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Only a door of this user (or, for root, any door) is trusted with the
// sysop's terminal and keys.
bool servedByThisUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  // The kernel supplies these credentials, so the other end cannot claim a different user.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  return peer.uid == geteuid() || geteuid() == 0;
}

// The door's screen arriving over the socket, poked into this process's own
// video memory so that the ordinary console draws it.
class ScreenReceiver : public pc::IdleClient {
 public:
  ScreenReceiver(pc::Machine& machine, int fd) : machine_(machine), fd_(fd) {}

  // Takes what has arrived without blocking, then applies the complete messages. A stream may cut
  // a message anywhere, so input_ keeps its bytes from one poll to the next.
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
      // Zero means the other end closed; EAGAIN only that nothing waits now. Messages already
      // received are still applied below, so a refusal sent just before closing is kept.
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed = true;
      break;
    }
    cp::Message type;
    std::string payload;
    while (cp::takeMessage(input_, type, payload)) apply(type, payload);
    return any;
  }

  void addWaitDescriptors(std::vector<pollfd>& fds) const override { fds.push_back({fd_, POLLIN, 0}); }

  bool closed = false;
  std::string refusal;

 private:
  void setCursor(std::string_view p) {
    if (p.size() < 4) return;
    // The BIOS keeps page 0's cursor at 40:50 with the column in the low byte and the row in the
    // high one: payload bytes 5 and 10 become 050Ah. The cursor's shape is at 40:60.
    machine_.pokeWord(0x40, 0x50, static_cast<uint16_t>(static_cast<uint8_t>(p[1]) | (static_cast<uint8_t>(p[0]) << 8)));
    machine_.pokeWord(0x40, 0x60, cp::readWord(p, 2));
  }

  void apply(cp::Message type, const std::string& p) {
    switch (type) {
      case cp::Message::FULL_SCREEN:
        if (p.size() != 4 + cp::CELL_BYTES) return;
        setCursor(p);
        for (int i = 0; i < cp::CELL_BYTES; ++i)
          machine_.pokeByte(0xB800, static_cast<uint16_t>(i), static_cast<uint8_t>(p[4 + i]));
        break;
      case cp::Message::CHANGED_CELLS: {
        if (p.size() < 4) return;
        setCursor(p);
        size_t at = 4;
        // Each run is an offset, a count and that many bytes: offset 160 with count 6 changes
        // bytes 160 to 165. A run reaching past the payload or the screen drops the rest of the
        // message, but earlier runs stay drawn.
        while (at + 4 <= p.size()) {
          size_t offset = cp::readWord(p, at), count = cp::readWord(p, at + 2);
          at += 4;
          if (at + count > p.size() || offset + count > static_cast<size_t>(cp::CELL_BYTES)) return;
          for (size_t i = 0; i < count; ++i)
            machine_.pokeByte(0xB800, static_cast<uint16_t>(offset + i), static_cast<uint8_t>(p[at + i]));
          at += count;
        }
        break;
      }
      case cp::Message::TONE:
        // The second word is divided by 1000, so 250 becomes 0.25.
        if (p.size() == 4) machine_.speaker().queueTone(cp::readWord(p, 0), cp::readWord(p, 2) / 1000.0);
        break;
      case cp::Message::REFUSED:
        refusal = p;
        closed = true;
        break;
      default:
        break;
    }
  }

  pc::Machine& machine_;
  int fd_;
  std::string input_;
};

}  // namespace

std::vector<std::string> runningDoorSockets(const std::string& folder) {
  std::vector<std::string> found;
  // A folder another user could have made or entered is no place to look:
  // what answers there need not be this user's door.
  if (!privateConsoleSocketFolder(folder)) return found;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return found;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // A bare ".sock" has five characters and is skipped; the length test also keeps the
    // subtraction from wrapping.
    if (name.size() < 6 || name.substr(name.size() - 5) != ".sock") continue;
    std::string path = folder + "/" + name;
    int fd = connectTo(path);
    if (fd < 0) continue;
    // Connecting counts as an attach attempt at the door; close at once.
    close(fd);
    found.push_back(path);
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

// Returns 0 after a detach or the door's end, 1 when attaching fails or is refused. An empty path
// goes on only if the search finds exactly one door.
int runAttachClient(std::string path, std::function<std::unique_ptr<pc::Console>()> consoleFactory) {
  if (path.empty()) {
    const auto folders = consoleSocketFolders();
    std::vector<std::string> doors;
    for (const auto& folder : folders)
      for (auto& door : runningDoorSockets(folder)) doors.push_back(std::move(door));
    if (doors.empty()) {
      std::string where = folders.front();
      for (size_t i = 1; i < folders.size(); ++i) where += " or " + folders[i];
      std::fprintf(stderr, "beckonary: no running door in %s\n", where.c_str());
      return 1;
    }
    if (doors.size() > 1) {
      std::fprintf(stderr, "beckonary: several doors are running; attach to one of them:\n");
      for (const auto& d : doors) std::fprintf(stderr, "  beckonary --attach %s\n", d.c_str());
      return 1;
    }
    path = doors.front();
  }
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

  LinuxHost linuxHost;
  pc::installMachine(std::make_unique<pc::Machine>(linuxHost));
  pc::Machine& machine = pc::machine();
  // The door's tune on this side's speaker, when it has one; a sound setting
  // that does not work only leaves the client silent.
  setupSpeaker(linuxHost, machine);
  // Without a terminal to show the door's screen on there is nothing to
  // attach with: the console's own line says why.
  auto console = consoleFactory();
  if (!console) {
    close(fd);
    linuxHost.restoreAll();
    pc::installMachine(nullptr);
    return 1;
  }
  // The shared pointer keeps the lambda copyable, which a captured unique_ptr would not. The
  // console can be handed over once; a second call would return null.
  auto madeConsole = std::make_shared<std::unique_ptr<pc::Console>>(std::move(console));
  linuxHost.setConsoleFactory([madeConsole] { return std::move(*madeConsole); });
  ScreenReceiver receiver(machine, fd);
  machine.addIdleClient(receiver);
  bool detached = false;
  while (!receiver.closed && !detached) {
    machine.idle(std::chrono::milliseconds(250));
    for (std::string key = machine.keyboard().readNoWait(); !key.empty(); key = machine.keyboard().readNoWait()) {
      // The detach key itself is not sent, but keys read before it have already gone to the door.
      if (key.size() == 1 && key[0] == DETACH_KEY) {
        detached = true;
        break;
      }
      std::string message;
      cp::appendMessage(message, cp::Message::KEY, key);
      // With MSG_NOSIGNAL a vanished door gives an error here instead of a SIGPIPE, which could
      // end the client before the teardown below.
      if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) < 0) receiver.closed = true;
    }
  }
  // The receiver is unhooked before its descriptor closes, and the terminal is restored before the
  // closing message is printed.
  machine.removeIdleClient(receiver);
  close(fd);
  linuxHost.restoreAll();
  pc::installMachine(nullptr);
  if (!receiver.refusal.empty()) {
    std::fprintf(stderr, "beckonary: %s\n", receiver.refusal.c_str());
    return 1;
  }
  std::fprintf(stderr, detached ? "beckonary: detached from %s\n" : "beckonary: the door at %s has ended\n",
               path.c_str());
  return 0;
}

}  // namespace host
