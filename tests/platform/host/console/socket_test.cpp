#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <limits>

#include "platform/host/console/protocol.h"
#include "platform/host/console/socket.h"
#include "platform/pc/bios_data.h"
#include "tests/support/test_machine.h"

namespace cp = host::console_protocol;
namespace fs = std::filesystem;

namespace {

struct TempFolder {
  fs::path path;
  TempFolder() {
    char tmpl[] = "/tmp/beckonary-console-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempFolder() { fs::remove_all(path); }
};

int connectTo(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Connects and says what for: the first message of every connection.
int connectFor(const std::string& path, cp::Message first) {
  int fd = connectTo(path);
  std::string m;
  cp::appendMessage(m, first, "");
  if (fd >= 0 && send(fd, m.data(), m.size(), 0) != static_cast<ssize_t>(m.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

int attachTo(const std::string& path) { return connectFor(path, cp::Message::ATTACH); }

// True once the door has closed the connection (polling the console meanwhile).
bool closedByTheDoor(int fd, host::SocketConsole& console) {
  for (int i = 0; i < 200; ++i) {
    console.poll();
    char chunk[8192];
    ssize_t n = recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (n == 0) return true;
    usleep(1000);
  }
  return false;
}

// Reads messages from the door until one of the wanted type arrives.
bool receive(int fd, host::SocketConsole& console, cp::Message want, std::string& payload) {
  std::string buffer;
  for (int i = 0; i < 200; ++i) {
    console.poll();
    char chunk[8192];
    ssize_t n = recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (n > 0) buffer.append(chunk, static_cast<size_t>(n));
    if (n == 0) return false;
    cp::Message type;
    while (cp::takeMessage(buffer, type, payload))
      if (type == want) return true;
    usleep(1000);
  }
  return false;
}

void sendKey(int fd, std::string key) {
  std::string m;
  cp::appendMessage(m, cp::Message::KEY, key);
  ASSERT_EQ(send(fd, m.data(), m.size(), 0), static_cast<ssize_t>(m.size()));
}

class SocketConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { test::freshMachine(); }
  TempFolder folder;
  std::string path() const { return (folder.path / "node1.sock").string(); }
};

TEST_F(SocketConsoleTest, AttachedClientSeesTheCellsAndTypesKeys) {
  auto& m = pc::machine();
  m.pokeByte(pc::COLOUR_SEGMENT, 0, 'H');
  m.pokeByte(pc::COLOUR_SEGMENT, 1, 0x1E);
  m.pokeWord(pc::bda::SEGMENT, pc::bda::CURSOR_POSITIONS, 0x0305);  // row 3, column 5
  host::SocketConsole console(m.keyboard(), m.clock(), path(), nullptr);
  std::string reason;
  ASSERT_TRUE(console.start(reason)) << reason;
  struct stat st{};
  ASSERT_EQ(lstat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The screen as the machine last handed it over, before anyone attached.
  console.render(m.textScreen());

  int fd = attachTo(path());
  ASSERT_GE(fd, 0);
  std::string payload;
  ASSERT_TRUE(receive(fd, console, cp::Message::FULL_SCREEN, payload));
  ASSERT_EQ(payload.size(), 4u + cp::CELL_BYTES);
  EXPECT_EQ(payload[0], 3);
  EXPECT_EQ(payload[1], 5);
  EXPECT_EQ(payload[4], 'H');
  EXPECT_EQ(static_cast<uint8_t>(payload[5]), 0x1E);

  // A changed cell travels as a small update, not a whole screen.
  m.pokeByte(pc::COLOUR_SEGMENT, 160, 'X');
  console.render(m.textScreen());
  ASSERT_TRUE(receive(fd, console, cp::Message::CHANGED_CELLS, payload));
  EXPECT_LT(payload.size(), 40u);
  EXPECT_NE(payload.find('X'), std::string::npos);

  sendKey(fd, std::string{'\0', 68});  // F10
  sendKey(fd, "a");
  for (int i = 0; i < 100 && m.keyboard().empty(); ++i) {
    usleep(1000);
    console.poll();
  }
  EXPECT_EQ(m.keyboard().readNoWait(), (std::string{'\0', 68}));
  EXPECT_EQ(m.keyboard().readNoWait(), "a");
  close(fd);

  console.restore();
  EXPECT_FALSE(fs::exists(path()));
}

TEST_F(SocketConsoleTest, SecondClientIsRefusedWhileOneIsAttached) {
  host::SocketConsole console(pc::machine().keyboard(), pc::machine().clock(), path(), nullptr);
  std::string reason;
  ASSERT_TRUE(console.start(reason)) << reason;
  int first = attachTo(path());
  std::string payload;
  ASSERT_TRUE(receive(first, console, cp::Message::FULL_SCREEN, payload));
  int second = attachTo(path());
  ASSERT_TRUE(receive(second, console, cp::Message::REFUSED, payload));
  EXPECT_NE(payload.find("another sysop"), std::string::npos);
  EXPECT_TRUE(console.attached());
  close(first);
  close(second);
  // After the first detaches, the next one gets in.
  for (int i = 0; i < 50 && console.attached(); ++i) {
    usleep(1000);
    console.poll();
  }
  int third = attachTo(path());
  ASSERT_TRUE(receive(third, console, cp::Message::FULL_SCREEN, payload));
  close(third);
}

// A sysop looking for the running doors asks each for its status; one who
// waits for pages watches them. Neither attaches.
TEST_F(SocketConsoleTest, TellsItsStatusOnceOrAtEveryChange) {
  cp::DoorStatus now{0, "ANNE JONES", "Harbour BBS", "13:32", false};
  host::SocketConsole console(pc::machine().keyboard(), pc::machine().clock(), path(), [] { return 4; });
  console.setStatusSource([&now] { return now; });
  std::string reason;
  ASSERT_TRUE(console.start(reason)) << reason;

  int query = connectFor(path(), cp::Message::QUERY);
  int watch = connectFor(path(), cp::Message::WATCH);
  std::string payload;
  ASSERT_TRUE(receive(query, console, cp::Message::STATUS, payload));
  cp::DoorStatus told;
  ASSERT_TRUE(cp::decodeStatus(payload, told));
  // The node the console serves, where the door's details give none.
  EXPECT_EQ(told, (cp::DoorStatus{4, "ANNE JONES", "Harbour BBS", "13:32", false}));
  EXPECT_TRUE(closedByTheDoor(query, console)) << "a query gets one answer";
  close(query);

  ASSERT_TRUE(receive(watch, console, cp::Message::STATUS, payload));
  ASSERT_TRUE(cp::decodeStatus(payload, told));
  EXPECT_FALSE(told.ringing);
  now.ringing = true;
  ASSERT_TRUE(receive(watch, console, cp::Message::STATUS, payload));
  ASSERT_TRUE(cp::decodeStatus(payload, told));
  EXPECT_TRUE(told.ringing) << "the page reaches the watcher as it starts";
  // Nothing more while nothing changes.
  for (int i = 0; i < 20; ++i) console.poll();
  char byte;
  EXPECT_LT(recv(watch, &byte, 1, MSG_DONTWAIT), 0);
  EXPECT_FALSE(console.attached());
  close(watch);
}

TEST_F(SocketConsoleTest, AConnectionThatNeverSaysWhatItIsForIsClosed) {
  test::TestHost& host = test::freshMachine();
  host::SocketConsole console(pc::machine().keyboard(), pc::machine().clock(), path(), nullptr);
  std::string reason;
  ASSERT_TRUE(console.start(reason)) << reason;
  int silent = connectTo(path());
  int odd = connectFor(path(), cp::Message::KEY);
  EXPECT_TRUE(closedByTheDoor(odd, console)) << "a first message of no known kind";
  for (int i = 0; i < 20; ++i) console.poll();
  char byte;
  EXPECT_LT(recv(silent, &byte, 1, MSG_DONTWAIT), 0) << "still given time to speak";
  EXPECT_LT(console.deadlineMicros(), INT64_MAX) << "the door wakes to close it";
  host.fakeClock().advance(2'000'000);
  EXPECT_TRUE(closedByTheDoor(silent, console));
  EXPECT_FALSE(console.attached());
  close(silent);
  close(odd);
}

// A status from a door is only believed when it is whole.
TEST(ConsoleStatus, ARoundTripKeepsEveryFieldAndABrokenOneIsRejected) {
  const cp::DoorStatus status{12, std::string("J\x1b[2J\x82", 6), "Harbour BBS", "09:05", true};
  const std::string payload = cp::encodeStatus(status);
  cp::DoorStatus back;
  ASSERT_TRUE(cp::decodeStatus(payload, back));
  EXPECT_EQ(back, status);
  for (size_t cut : {size_t{0}, size_t{1}, size_t{3}, payload.size() - 1}) {
    EXPECT_FALSE(cp::decodeStatus(payload.substr(0, cut), back)) << cut;
  }
  std::string notANumber = payload;
  notANumber[2] = 'x';  // the node's first digit
  EXPECT_FALSE(cp::decodeStatus(notANumber, back));
}

// Every node a door can serve must come back as itself, the largest one a
// drop file's node is clamped to included; one past it is no node.
TEST(ConsoleStatus, EveryNodeADoorCanHaveComesBack) {
  for (int node : {0, 1, 99999, 999999999, std::numeric_limits<int>::max()}) {
    cp::DoorStatus back;
    ASSERT_TRUE(cp::decodeStatus(cp::encodeStatus({node, "Caller", "Board", "09:05", false}), back)) << node;
    EXPECT_EQ(back.node, node);
  }
  std::string tooLarge;
  for (std::string_view field : {"2147483648", "Caller", "Board", "09:05", "0"}) {
    cp::appendWord(tooLarge, static_cast<uint16_t>(field.size()));
    tooLarge += field;
  }
  cp::DoorStatus back;
  EXPECT_FALSE(cp::decodeStatus(tooLarge, back));
}

TEST_F(SocketConsoleTest, RefusesASymbolicLinkInTheSocketsPlace) {
  fs::path target = folder.path / "elsewhere";
  fs::create_symlink(target, path());
  host::SocketConsole console(pc::machine().keyboard(), pc::machine().clock(), path(), nullptr);
  std::string reason;
  EXPECT_FALSE(console.start(reason));
  EXPECT_NE(reason.find("symbolic link"), std::string::npos);
  EXPECT_FALSE(fs::exists(target));
}

// A socket file a door left behind when it ended without cleaning up is
// taken over; one a running door still listens on is not.
TEST_F(SocketConsoleTest, TakesOverALeftSocketButNotAServedOne) {
  // What a killed door leaves: the file, with nobody listening.
  int left = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path().c_str(), sizeof(a.sun_path) - 1);
  ASSERT_EQ(bind(left, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  close(left);
  ASSERT_TRUE(fs::exists(path()));

  host::SocketConsole first(pc::machine().keyboard(), pc::machine().clock(), path(), nullptr);
  std::string reason;
  ASSERT_TRUE(first.start(reason)) << reason;
  int client = connectTo(path());
  EXPECT_GE(client, 0) << "the new door answers on the old name";
  if (client >= 0) close(client);

  host::SocketConsole second(pc::machine().keyboard(), pc::machine().clock(), path(), nullptr);
  EXPECT_FALSE(second.start(reason));
  EXPECT_EQ(reason, "another door is serving " + path());
  second.restore();
  EXPECT_TRUE(fs::exists(path())) << "the serving door keeps its socket";
  client = connectTo(path());
  EXPECT_GE(client, 0);
  if (client >= 0) close(client);
}

TEST_F(SocketConsoleTest, AnotherUsersConnectionIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  host::SocketConsole console(pc::machine().keyboard(), pc::machine().clock(), path(), nullptr);
  std::string reason;
  ASSERT_TRUE(console.start(reason)) << reason;
  // The socket is 0600, so another user could not even connect; open it up
  // to show that the credential check holds on its own.
  chmod(path().c_str(), 0666);
  chmod(folder.path.c_str(), 0755);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    if (setuid(65534) != 0) _exit(3);
    int fd = connectTo(path());
    if (fd < 0) _exit(4);
    char b;
    ssize_t w = write(ready[1], "c", 1);
    (void)w;
    // Expect a refusal and the close.
    std::string in;
    char chunk[256];
    for (;;) {
      ssize_t n = read(fd, chunk, sizeof(chunk));
      if (n <= 0) break;
      in.append(chunk, static_cast<size_t>(n));
    }
    (void)b;
    _exit(!in.empty() && in[0] == 'R' ? 0 : 5);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  for (int i = 0; i < 100; ++i) {
    console.poll();
    usleep(1000);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(console.attached());
  close(ready[0]);
  close(ready[1]);
}

TEST(ConsoleSocketFolder, IsMadePrivate) {
  TempFolder base;
  std::string folder = (base.path / "beckonary").string();
  std::string reason;
  ASSERT_TRUE(host::prepareConsoleSocketFolder(folder, reason)) << reason;
  struct stat st{};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A link in the folder's place is not followed.
  std::string link = (base.path / "link").string();
  fs::create_directory_symlink(folder, link);
  EXPECT_FALSE(host::prepareConsoleSocketFolder(link, reason));
}

}  // namespace
