// What the fault tests of the built program share: a board's drop files, the
// checks that the board gets its file back whole, the processes a call leaves
// behind, and the terminal settings of a console's pseudo-terminal.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <pty.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fault {

// A DOOR.SYS as a board writes it: COM1 at 2400 bps, node 1, ANSI caller;
// its line 7, the page bell, as given.
inline std::string doorSys(const std::string& lineEnd = "\r\n", const char* pageBell = "N") {
  const char* const lines[] = {"COM1:", "2400", "8", "1", "2400", "Y", pageBell, "Y", "Y", "JOHN SMITH", "Leeds",
                               "555-1234", "555-9876", "secret", "10", "5", "12-21-26", "3600", "60", "GR", "23",
                               "Y", "", "", "", "1", "0", "0", "0", "0", "2048"};
  std::string out;
  for (const char* l : lines) out += std::string(l) + lineEnd;
  return out;
}

// A PCBoard 14.x record: a caller on COM1 at 38400 with ANSI; the bytes the
// door does not use hold a pattern.
inline std::string pcboardSys() {
  std::string r(128, '\0');
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>(0x80 + i);
  auto put = [&](size_t at, std::string_view text) { r.replace(at, text.size(), text); };
  put(0, "-1");
  put(2, " 0");
  put(4, " 0");
  put(6, "-1");
  put(8, " ");
  put(11, "Y");
  put(13, "38400");
  put(18, "38400");
  put(40, "HUSH        ");
  put(84, "JANE Q PUBLIC            ");
  r[63] = 0, r[64] = 4;   // 1024 minutes
  r[109] = 55, r[110] = 0;
  r[111] = 4;
  put(125, "1");
  return r;
}

inline std::string configFor(const std::string& dropFile, const std::string& tune) {
  return dropFile + "\r\nHarbour BBS\r\nMorgan\r\nAshdown\r\n" + tune + "\r\n";
}

inline int countOf(const std::string& s, char c) { return static_cast<int>(std::count(s.begin(), s.end(), c)); }

// A text drop file as the door writes it back: `lines` lines, each ended by
// CR LF, and nothing after the last one. (A CR inside a line is the board's
// own byte, read and written back as it was.)
inline bool wholeTextDropFile(const std::string& file, int lines) {
  if (countOf(file, '\n') != lines) return false;
  for (size_t at = file.find('\n'); at != std::string::npos; at = file.find('\n', at + 1))
    if (at == 0 || file[at - 1] != '\r') return false;
  return file.size() >= 2 && file.substr(file.size() - 2) == "\r\n";
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Temporary files the door's rewrite may have left next to the drop file.
inline std::vector<std::string> strayFiles(const std::string& folder, const std::vector<std::string>& expected) {
  std::vector<std::string> stray;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) stray.push_back(name);
  }
  return stray;
}

// Processes of a session that are still running (zombies are gone in all but
// name: they hold nothing and only wait for their parent).
inline std::vector<pid_t> liveProcessesOfSession(pid_t session) {
  std::vector<pid_t> live;
  DIR* proc = opendir("/proc");
  if (!proc) return live;
  while (dirent* e = readdir(proc)) {
    pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::string stat = readFile(std::string("/proc/") + e->d_name + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    long ppid = 0, group = 0, sid = 0;
    fields >> state >> ppid >> group >> sid;
    if (sid == session && state != 'Z' && state != 'X') live.push_back(pid);
  }
  closedir(proc);
  return live;
}

// Waits a little for processes that were told to go; whatever is still
// running after that was left behind. Those are ended here so that no test
// leaks them.
inline std::vector<pid_t> processesLeftBehind(pid_t session) {
  std::vector<pid_t> live;
  // A machine under load may take a while to run the exits it was told to.
  for (int i = 0; i < 300; ++i) {
    live = liveProcessesOfSession(session);
    if (live.empty()) break;
    usleep(10'000);
  }
  for (pid_t pid : live) kill(pid, SIGKILL);
  return live;
}

// The settings a new pseudo-terminal starts with: what a console must leave
// behind when the door ends.
inline termios freshPtySettings() {
  int master = -1, slave = -1;
  termios t{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &t);
    close(master);
    close(slave);
  }
  return t;
}

inline bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] && a.c_cc[VINTR] == b.c_cc[VINTR] &&
         a.c_cc[VERASE] == b.c_cc[VERASE];
}

// The settings of the slave side of a pseudo-terminal whose master is `master`.
inline bool slaveSettings(int master, termios& t) {
  const char* name = ptsname(master);
  if (!name) return false;
  int fd = open(name, O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  bool ok = tcgetattr(fd, &t) == 0;
  close(fd);
  return ok;
}

// Mounts made by the tests live in a mount namespace of this test process
// alone, so that none outlives it whatever happens. Needs root.
inline bool privateMounts() {
  static int state = 0;  // 0 not tried, 1 ready, -1 not possible here
  if (state == 0) {
    state = (geteuid() == 0 && unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
                ? 1
                : -1;
  }
  return state == 1;
}

// A mount over a test folder, taken away at the end of the scope.
struct MountGuard {
  std::string path;
  bool mounted = false;
  MountGuard() = default;
  MountGuard(const MountGuard&) = delete;
  MountGuard& operator=(const MountGuard&) = delete;
  ~MountGuard() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  // A small file system of its own: `bytes` in all.
  bool tmpfs(const std::string& at, size_t bytes) {
    path = at;
    std::string options = "size=" + std::to_string(bytes);
    mounted = privateMounts() && mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    return mounted;
  }
  // The folder as it is, but read-only: even root cannot write into it.
  bool readOnly(const std::string& at) {
    path = at;
    mounted = privateMounts() && mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (mounted && mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) return false;
    return mounted;
  }
};

// Fills the file system that holds `folder` until it has no room left.
inline void fillUp(const std::string& folder) {
  std::ofstream filler(folder + "/filler", std::ios::binary);
  std::string block(4096, 'F');
  for (int i = 0; i < 100000 && filler; ++i) filler.write(block.data(), static_cast<std::streamsize>(block.size()));
  filler.close();
  // Whatever page is left is taken byte by byte.
  for (int i = 0; i < 4096; ++i) {
    std::ofstream more(folder + "/filler", std::ios::binary | std::ios::app);
    more.put('F');
    more.flush();
    if (!more) break;
  }
}

// A sanitizer's report or a signal means the door crashed, whatever it printed.
inline bool crashed(int exitCode, const std::string& standardError) {
  return exitCode < 0 || exitCode > 1 || standardError.find("Sanitizer") != std::string::npos ||
         standardError.find("runtime error") != std::string::npos;
}

}  // namespace fault
