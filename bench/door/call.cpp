/*
 * Runs a program as a child process on one end of a socket pair and plays the caller on the other
 * end, while taking the child's timings, memory use and processor time. The constructor writes the
 * drop files and spawns the child; send() writes to it, and readSome() is the one place that reads
 * from it. waitFor(), drain() and waitExit() are loops around readSome(), so received text and its
 * arrival times build up in the same buffers whichever of them runs. The /proc figures are looked
 * up by process id, so they have to be taken before waitExit() reaps the child.
 */
#include "bench/door/call.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace measure {

namespace {

// A DOOR.SYS as a board writes it: COM1 at 38400 bps, an ANSI caller with
// an hour left.
const char* const DOOR_SYS_LINES[] = {"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "JOHN SMITH",
                                      "Leeds", "555-1234", "555-9876", "secret", "10", "5", "12-21-26", "3600",
                                      "60", "GR", "23", "Y", "", "", "", "1", "0", "0", "0", "0", "2048"};

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The socket end kept out of the low descriptors, so that the door's
// descriptor 3 is always a copy made for the child.
int highDescriptor(int fd) {
  // F_DUPFD_CLOEXEC picks the lowest free descriptor from 10 up. Close-on-exec keeps both socket
  // ends out of the child except for the copies that the spawn actions make.
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return moved;
}

}  // namespace

// Sets up a scratch directory, the socket pair and the child, in that order, since the arguments
// and environment name files in the directory. The leading words go before the configuration path,
// which only a Door gets.
Call::Call(const std::string& program, const std::vector<std::string>& leadingWords, Kind kind,
           const std::string& boardName) {
  char pattern[] = "/tmp/beckonary-measure-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  std::string doorSys;
  for (const char* line : DOOR_SYS_LINES) doorSys += std::string(line) + "\r\n";
  writeFile(dir_ + "/DOOR.SYS", doorSys);
  // Tune 1, the shorter of the two.
  writeFile(dir_ + "/door.cfg", dir_ + "/DOOR.SYS\r\n" + boardName + "\r\nMorgan\r\nAshdown\r\n1\r\n");

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair failed");
  caller_ = highDescriptor(fds[0]);
  int doorEnd = highDescriptor(fds[1]);

  std::vector<std::string> args = {program};
  args.insert(args.end(), leadingWords.begin(), leadingWords.end());
  if (kind == Kind::Door) args.push_back(dir_ + "/door.cfg");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // This is the child's whole environment; nothing is inherited from the calling process. fd:3
  // matches the descriptor that the spawn actions put the socket on.
  std::vector<std::string> env = {"BECKONARY_COM1=fd:3", "BECKONARY_CONSOLE=none", "BECKONARY_SPEAKER=none",
                                  "PATH=/usr/bin:/bin", "HOME=" + dir_};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, doorEnd, 3);
  // A Filter talks over standard input and output, so both become the socket; for other kinds they
  // go to /dev/null.
  if (kind == Kind::Filter) {
    posix_spawn_file_actions_adddup2(&actions, doorEnd, 0);
    posix_spawn_file_actions_adddup2(&actions, doorEnd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Taken before the spawn, so that times measured from it include process start-up.
  started_ = Clock::now();
  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child now has its own copies. If this one stayed open, the caller's end would never see
  // end of file when the child exits.
  close(doorEnd);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  // Non-blocking mode applies to the caller's end alone; the child's end of the pair keeps its own
  // flags.
  fcntl(caller_, F_SETFL, fcntl(caller_, F_GETFL) | O_NONBLOCK);
}

Call::~Call() {
  // A child already reaped by waitExit() is left alone, because its process id may since belong to
  // another process.
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (caller_ >= 0) close(caller_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void Call::send(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::write(caller_, bytes.data() + at, bytes.size() - at);
    if (n > 0) {
      at += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{caller_, POLLOUT, 0};
      poll(&p, 1, 100);
    } else if (n < 0 && errno != EINTR) {
      return;  // the door has gone
    }
  }
}

// Waits for at most one chunk and returns true only if bytes were added. Each read is logged with
// the total length received so far, which lets waitFor() date any position in the text.
bool Call::readSome(int timeoutMs) {
  if (endOfLine_) {
    // Nothing more can come: just let the time pass.
    poll(nullptr, 0, timeoutMs);
    return false;
  }
  // Sampled on each call because the figure is gone once the process ends. A failed lookup gives
  // -1, which max() keeps from lowering an earlier peak.
  if (watchingPeak_ && !exited_) peakSeen_ = std::max(peakSeen_, peakResidentKilobytes());
  pollfd p{caller_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buffer[65536];
  ssize_t n = ::read(caller_, buffer, sizeof buffer);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) endOfLine_ = true;
  if (n <= 0) return false;
  received_.append(buffer, static_cast<size_t>(n));
  reads_.emplace_back(received_.size(), Clock::now());
  return true;
}

// Returns the offset just past the needle, which can serve as the from of the next search, or npos
// on timeout. Text already received is searched before any waiting.
size_t Call::waitFor(std::string_view needle, std::chrono::milliseconds timeout, size_t from,
                     Clock::time_point* arrived) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    size_t at = received_.find(needle, from);
    if (at != std::string::npos) {
      const size_t end = at + needle.size();
      if (arrived) {
        // Finds the first read that brought the total up to the needle's end: with reads ending at
        // 100 and 250 bytes, a needle ending at 180 gets the second one's time.
        auto read = std::lower_bound(reads_.begin(), reads_.end(), end,
                                     [](const auto& r, size_t size) { return r.first < size; });
        if (read != reads_.end()) *arrived = read->second;
      }
      return end;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return std::string::npos;
    // The remaining time was rounded down to whole milliseconds; adding one avoids spinning on
    // zero-length polls during the last fraction.
    readSome(static_cast<int>(left) + 1);
  }
}

void Call::drain(std::chrono::milliseconds time) {
  const auto end = Clock::now() + time;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return;
    readSome(static_cast<int>(left));
  }
}

void Call::hangUp() {
  shutdown(caller_, SHUT_RDWR);
  // From here on readSome() only sleeps, so drain() and waitExit() still pace themselves by time.
  endOfLine_ = true;
}

long Call::wakeUps() const {
  namespace fs = std::filesystem;
  const fs::path tasks = "/proc/" + std::to_string(pid_) + "/task";
  std::error_code error;
  long total = 0;
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "status");
    std::string line;
    while (std::getline(in, line)) {
      // Matching at the start of the line leaves out nonvoluntary_ctxt_switches; the label is 24
      // characters long, and stol skips the blank after it.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
    }
  }
  return total;
}

long Call::privateKilobytes() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/smaps_rollup");
  std::string line;
  long total = 0;
  while (std::getline(in, line)) {
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
      total += std::stol(line.substr(line.find(':') + 1));
  }
  return total;
}

long Call::peakResidentKilobytes() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

double Call::cpuSeconds() const {
  // Every thread's run time in nanoseconds (the first field of its
  // schedstat): finer than the clock ticks of /proc/PID/stat, which a door
  // that sleeps well hardly moves in 30 s.
  namespace fs = std::filesystem;
  const fs::path tasks = "/proc/" + std::to_string(pid_) + "/task";
  std::error_code error;
  double total = 0;
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "schedstat");
    double nanoseconds = 0;
    if (in >> nanoseconds) total += nanoseconds;
  }
  // For example, threads totalling 1,500,000,000 ns give 1.5; -1 means the task directory could
  // not be read.
  return error ? -1 : total / 1e9;
}

// True if the child ended by itself, false if it had to be killed at the timeout. Either way it is
// reaped, with its status and resource usage stored.
bool Call::waitExit(std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!exited_) {
    pid_t r = wait4(pid_, &status_, WNOHANG, &usage_);
    if (r == pid_) {
      exited_ = true;
      break;
    }
    if (Clock::now() > end) {
      kill(pid_, SIGKILL);
      wait4(pid_, &status_, 0, &usage_);
      exited_ = true;
      return false;
    }
    // Reading while waiting keeps the socket from filling up, which could block the child in a
    // write and stop it from exiting.
    drain(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace measure
