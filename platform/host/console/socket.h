// The sysop's console served over a Unix-domain socket, so that a sysop can
// attach to a door that runs inside a board's pseudo-terminal or on a socket.
// While nobody is attached the door runs as with a headless console.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/console/protocol.h"
#include "platform/pc/clock.h"
#include "platform/pc/console.h"
#include "platform/pc/keyboard.h"

namespace host {

// The folder the console sockets live in: $XDG_RUNTIME_DIR/beckonary, or
// /tmp/beckonary-UID without a runtime folder.
std::string consoleSocketFolder();
// Makes that folder (0700) and checks that only this user can enter it. On
// failure returns false with the reason.
[[nodiscard]] bool prepareConsoleSocketFolder(const std::string& folder, std::string& reason);
// Every folder a door of this user may serve its console in: the runtime one
// when $XDG_RUNTIME_DIR is set, and /tmp/beckonary-UID, where a door started
// without a runtime folder (by a board's service, say) puts its socket.
std::vector<std::string> consoleSocketFolders();
// True when folder is one that prepareConsoleSocketFolder would have made: a
// real folder (not a symbolic link) of this user that no other user may enter.
bool privateConsoleSocketFolder(const std::string& folder);

// The name of a door's socket in that folder: nodeN.sock for node N of the
// board, and for a node no board has (0 when the drop file gives none, or
// before it is read) node0-PID.sock, with the door's process id. Left
// node0 sockets of doors that are gone are removed when the next starts.
std::string defaultConsoleSocketName(int node, int pid);

class SocketConsole : public pc::Console {
 public:
  // path empty: the default name, for the node that nodeNumber() names when
  // the console first starts, in consoleSocketFolder(). The attached sysop's
  // keys go to keyboard; clock times the notices and the connections that
  // say nothing.
  SocketConsole(pc::Keyboard& keyboard, const pc::Clock& clock, std::string path, std::function<int()> nodeNumber);
  ~SocketConsole() override;

  // What the door tells a sysop who asks which doors run (the node, caller,
  // board, entry time and whether a page rings).
  void setStatusSource(std::function<console_protocol::DoorStatus()> source) { statusSource_ = std::move(source); }

  // Binds and listens. On failure returns false with the reason; the door
  // then stops at its start-up.
  [[nodiscard]] bool start(std::string& reason);
  const std::string& path() const { return path_; }
  bool attached() const { return client_ >= 0; }

  void render(const pc::TextScreen& screen) override;
  void suspend() override {}
  void resume() override {}
  void restore() override;
  bool poll() override;
  void addWaitDescriptors(std::vector<pollfd>& fds) const override;
  int64_t deadlineMicros() const override;

  // A tone of the speaker, passed to the attached client so it can play it.
  void tone(uint16_t frequency, uint16_t milliseconds);

  // Bytes sent to clients so far (for the benchmark).
  uint64_t bytesSent() const { return bytesSent_; }

 private:
  // A connection that has not yet said what it is for.
  struct Pending {
    int fd;
    int64_t since;
    std::string input;
  };

  void acceptClients();
  void servePending();
  void startAttach(int fd);
  void sendStatusToWatchers();
  console_protocol::DoorStatus status() const;
  void refuse(int fd, std::string_view reason);
  void readClient();
  void dropClient();
  void sendScreen(bool full);
  void flushOutput();
  void showNotice(std::string text);

  pc::Keyboard& keyboard_;
  const pc::Clock& clock_;
  pc::TextScreen screen_;  // the last one rendered
  std::string path_;
  std::function<int()> nodeNumber_;
  std::function<console_protocol::DoorStatus()> statusSource_;
  int listener_ = -1;
  std::vector<Pending> pending_;
  std::vector<int> watchers_;
  std::string watchedStatus_;  // the payload the watchers have
  int client_ = -1;
  std::string input_;
  std::string output_;
  std::string shadow_;  // cells as the client has them
  std::string lastCursor_;
  std::string notice_;
  int64_t noticeUntil_ = 0;
  bool noticeShown_ = false;
  bool restored_ = false;
  uint64_t bytesSent_ = 0;
};

}  // namespace host
