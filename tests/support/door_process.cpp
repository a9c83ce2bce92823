/*
 * Starts the program under test as a child process with chosen descriptors, environment and
 * terminal, and plays the caller and the sysop from the test's side. The constructor makes the
 * sockets, pipes and ptys before the fork, puts them on fixed numbers in the child and keeps the
 * non-blocking far ends in the parent. The waits search the text gathered so far and call pump
 * between looks, which moves new output into one string per channel. Blocked writes pump as well,
 * so the two processes do not wait on each other. A scratch folder and a port finder complete the
 * support.
 */
#include "tests/support/door_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test {

namespace {

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Needs a non-blocking descriptor: the loop ends at the first read that brings nothing. End of
// file, an error and "no data yet" all look alike to the caller.
bool drain(int fd, std::string& into) {
  if (fd < 0) return false;
  char buffer[65536];
  bool any = false;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
      any = true;
      continue;
    }
    break;
  }
  return any;
}

// The steady clock keeps deadlines right when the system's time is set during a test.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

DoorProcess::DoorProcess(const DoorOptions& options) {
  using Stdio = DoorOptions::Stdio;
  const bool onStdio = options.callerOnStdio != Stdio::NONE;
  if (onStdio && options.consolePty) throw std::runtime_error("a stdio caller leaves no room for a console pty");
  if (onStdio && options.callerPty) throw std::runtime_error("the caller is on standard I/O or on a pty, not both");
  // callerSocket is true by default, so the other two ways of wiring the caller override it
  // without the test having to clear it.
  const bool fd3Socket = options.callerSocket && !onStdio && !options.callerPty;
  int pair[2] = {-1, -1};
  if ((fd3Socket || options.callerOnStdio == Stdio::SOCKETPAIR) &&
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    throw std::runtime_error("socketpair");
  // Pipes: the door reads toDoor[0] as fd 0 and writes fromDoor[1] as fd 1.
  int toDoor[2] = {-1, -1}, fromDoor[2] = {-1, -1};
  if (options.callerOnStdio == Stdio::PIPES) {
    if (pipe2(toDoor, O_CLOEXEC) != 0 || pipe2(fromDoor, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    signal(SIGPIPE, SIG_IGN);  // a write after the door has gone must fail, not end the test
  }
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Before the fork, so that the door never sees the caller's end open.
  using EarlyHangUp = DoorOptions::EarlyHangUp;
  if (pair[0] >= 0 && options.callerHangsUpFirst == EarlyHangUp::CLOSED) {
    close(pair[0]);
    // With -1 here caller_ stays -1 too, and pump, hangUp and the destructor pass over it.
    pair[0] = -1;
  } else if (pair[0] >= 0 && options.callerHangsUpFirst == EarlyHangUp::SENDING_SHUT) {
    shutdown(pair[0], SHUT_WR);
  }

  int callerMaster = -1, callerSlave = -1;
  if (options.callerPty || options.callerOnStdio == Stdio::PTY) {
    if (openpty(&callerMaster, &callerSlave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    // openpty takes no close-on-exec flag, so it is set afterwards. A master left open in the door
    // would keep the terminal alive after the test closes its own.
    fcntl(callerMaster, F_SETFD, FD_CLOEXEC);
  }

  int master = -1, slave = -1;
  if (options.consolePty) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options.ptyRows);
    ws.ws_col = static_cast<unsigned short>(options.ptyColumns);
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    fcntl(master, F_SETFD, FD_CLOEXEC);
  }

  // No log unless a test asks for one: the doors of every test would
  // otherwise share one file under HOME.
  std::vector<std::string> envStrings = {"PATH=/usr/bin:/bin", "HOME=/tmp", "TERM=xterm-256color",
                                         "BECKONARY_SPEAKER=none", "BECKONARY_LOG=none"};
  if (fd3Socket && options.callerSettingInEnvironment) envStrings.push_back("BECKONARY_COM1=fd:3");
  if (!options.consolePty) envStrings.push_back("BECKONARY_CONSOLE=none");
  for (const auto& [k, value] : options.env) {
    // A test's value replaces the default instead of standing beside it. The "=" in the match
    // keeps a key HOME from also removing a longer name such as HOMEDIR.
    std::erase_if(envStrings, [&](const std::string& s) { return s.rfind(k + "=", 0) == 0; });
    // "{console-pty}" in a value names the console pty's device.
    std::string v = value;
    // The slave is still open in the parent at this point, so its device name can be looked up
    // before the fork.
    if (size_t at = v.find(CONSOLE_PTY); at != std::string::npos && slave >= 0)
      v.replace(at, CONSOLE_PTY.size(), ttyname(slave));
    envStrings.push_back(k + "=" + v);
  }
  std::vector<std::string> argStrings = options.wrapper;
  argStrings.push_back(BECKONARY_BINARY);
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());

  pid_ = fork();
  if (pid_ == 0) {
    if (options.consolePty) {
      // Only a session leader without a controlling terminal can acquire one, so setsid comes
      // before TIOCSCTTY.
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      if (slave > 2) close(slave);
    } else if (options.callerOnStdio == Stdio::SOCKETPAIR) {
      dup2(pair[1], 0);
      dup2(pair[1], 1);
      setsid();
    } else if (options.callerOnStdio == Stdio::PIPES) {
      dup2(toDoor[0], 0);
      dup2(fromDoor[1], 1);
      setsid();
    } else if (options.callerOnStdio == Stdio::PTY) {
      setsid();
      ioctl(callerSlave, TIOCSCTTY, 0);
      dup2(callerSlave, 0);
      dup2(callerSlave, 1);
    } else {
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      setsid();  // no controlling terminal: the console stays headless
    }
    // Descriptor 0 is already the console's slave here, so copying it puts standard error on the
    // same terminal.
    if (options.consolePty && options.standardErrorOnConsole) dup2(0, 2);
    else if (options.standardErrorOnCaller && pair[1] >= 0) dup2(pair[1], 2);
    else dup2(errPipe[1], 2);
    if (fd3Socket) dup2(pair[1], 3);
    if (options.callerPty) dup2(callerSlave, 3);
    // The door gets what a board hands over and nothing the test runner had
    // open: a descriptor the options do not name is closed in the door.
    const int firstUnnamed = fd3Socket || options.callerPty ? 4 : 3;
    // Marks the descriptors instead of closing them, so they go at execve. Where the call is
    // refused, the loop does the same for numbers below 1024. The files opened next come after the
    // marking and are not caught by it.
    if (close_range(firstUnnamed, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = firstUnnamed; fd < 1024; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    for (const auto& [number, path] : options.openFiles) {
      int fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd < 0) _exit(126);
      // When open already gave the wanted number, dup2 onto itself would leave close-on-exec set
      // and the door would lose the file, so the flag is cleared. Otherwise the copy carries no
      // flag and the original closes at execve.
      if (fd == number) fcntl(fd, F_SETFD, 0);
      else dup2(fd, number);
    }
    // Comes after the files are opened, so relative paths in openFiles count from the test
    // runner's directory. Exit code 126 tells a failed set-up from 127, a failed execve.
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    std::vector<char*> argv, envp;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    // execve does not search PATH, so the first string, the wrapper if there is one, must be a
    // path.
    execve(argv[0], argv.data(), envp.data());
    // _exit skips the exit handlers and the buffered output that the child inherited from the test
    // runner.
    _exit(127);
  }
  // The parent must drop its copy of the write end, or the pipe would never reach end of file.
  close(errPipe[1]);
  errPipe_ = errPipe[0];
  setNonBlocking(errPipe_);
  if ((options.consolePty && options.standardErrorOnConsole) || (options.standardErrorOnCaller && pair[1] >= 0) ||
      options.openFiles.count(STDERR_FILENO)) {
    close(errPipe_);  // nothing comes: polling its end of file would spin
    errPipe_ = -1;
  }
  if (pair[1] >= 0) {
    close(pair[1]);
    caller_ = callerWrite_ = pair[0];
    if (caller_ >= 0) setNonBlocking(caller_);
  }
  if (callerMaster >= 0) {
    close(callerSlave);
    caller_ = callerWrite_ = callerMaster;
    callerIsPipe_ = true;  // written with write(), not send()
    setNonBlocking(caller_);
  }
  // Here reading and writing use two descriptors, where the other callers have one. Closing code
  // compares them for that reason.
  if (options.callerOnStdio == Stdio::PIPES) {
    close(toDoor[0]);
    close(fromDoor[1]);
    caller_ = fromDoor[0];
    callerWrite_ = toDoor[1];
    callerIsPipe_ = true;
    setNonBlocking(caller_);
    setNonBlocking(callerWrite_);
  }
  if (options.consolePty) {
    close(slave);
    pty_ = master;
    setNonBlocking(pty_);
  }
}

DoorProcess::~DoorProcess() {
  // An exitCode_ of -2 means the child has not been reaped. After waitExit has reaped it, the pid
  // may belong to another process and must not be killed.
  if (pid_ > 0 && exitCode_ == -2) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (caller_ >= 0) close(caller_);
  if (callerWrite_ >= 0 && callerWrite_ != caller_) close(callerWrite_);
  if (pty_ >= 0) close(pty_);
  if (errPipe_ >= 0) close(errPipe_);
}

// Waits until one of the open ends has something or the time is up, then drains all three whatever
// poll reported. With no end open, it just sleeps for the timeout.
void DoorProcess::pump(int timeoutMs) {
  std::vector<pollfd> fds;
  for (int fd : {caller_, pty_, errPipe_})
    if (fd >= 0) fds.push_back({fd, POLLIN, 0});
  ::poll(fds.data(), fds.size(), timeoutMs);
  drain(caller_, received_);
  drain(pty_, console_);
  drain(errPipe_, stderr_);
}

void DoorProcess::sendCaller(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = callerIsPipe_ ? write(callerWrite_, bytes.data() + done, bytes.size() - done)
                              : send(callerWrite_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno == EAGAIN) pump(10);
    else return;
  }
}

size_t DoorProcess::waitForCaller(std::string_view needle, std::chrono::milliseconds timeout, size_t from) {
  int64_t end = nowMs() + timeout.count();
  for (;;) {
    // Searches before looking at the clock, so text already received is found even with a zero
    // timeout. With "Hello\r\nName:" received, "Name:" is found at 7 and 12 comes back, ready to
    // be the next call's from.
    size_t at = received_.find(needle, from);
    if (at != std::string::npos) return at + needle.size();
    int64_t left = end - nowMs();
    if (left <= 0) return std::string::npos;
    pump(static_cast<int>(std::min<int64_t>(left, 50)));
  }
}

size_t DoorProcess::expectCaller(std::string_view text, size_t from, std::chrono::milliseconds timeout,
                                 std::string_view who) {
  // Only this method honours the flag; a direct waitForCaller still waits its full time.
  if (missedCaller_) return from;
  size_t at = waitForCaller(text, timeout, from);
  if (at != std::string::npos) return at;
  missedCaller_ = true;
  ADD_FAILURE() << who << " never got: " << ::testing::PrintToString(std::string(text)) << "\n"
                << "standard error: " << stderr_;
  return from;
}

bool DoorProcess::waitForStandardError(std::string_view needle, std::chrono::milliseconds timeout) {
  int64_t end = nowMs() + timeout.count();
  // Searches from the beginning each time, so text that came before the call counts too.
  while (stderr_.find(needle) == std::string::npos) {
    int64_t left = end - nowMs();
    if (left <= 0) return false;
    pump(static_cast<int>(std::min<int64_t>(left, 50)));
  }
  return true;
}

void DoorProcess::hangUp() {
  if (caller_ >= 0) {
    // Collects what the door had sent before the descriptor is closed and the bytes are lost.
    drain(caller_, received_);
    if (callerWrite_ != caller_) close(callerWrite_);
    close(caller_);
    caller_ = callerWrite_ = -1;
  }
}

void DoorProcess::sendConsole(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(pty_, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno == EAGAIN) pump(10);
    else return;
  }
}

// Closing the master hangs up the terminal, and the kernel sends SIGHUP to the session leader that
// has it as controlling terminal.
void DoorProcess::hangUpConsole() {
  if (pty_ < 0) return;
  drain(pty_, console_);
  close(pty_);
  pty_ = -1;
}

std::string DoorProcess::readConsole(std::chrono::milliseconds timeout) {
  // Returns at the first activity on any end, so the result can be empty before the timeout when
  // only the caller's side had news.
  pump(static_cast<int>(timeout.count()));
  std::string out = std::move(console_);
  // A moved-from string has no promised content, so it is emptied. Each piece of output is thus
  // returned once.
  console_.clear();
  return out;
}

int DoorProcess::waitExit(std::chrono::milliseconds timeout) {
  // The child can be reaped only once, so later calls answer from the stored code.
  if (exitCode_ != -2) return exitCode_;
  int64_t end = nowMs() + timeout.count();
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Picks up the last output, written between the previous pump and the exit.
      pump(0);
      // Death by a signal is reported as a shell does: SIGSEGV, 11, gives 139.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitCode_;
    }
    if (nowMs() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      exitCode_ = -1;
      return -1;
    }
    pump(20);
  }
}

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/beckonary-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken permissions away from the folder, which would stop its removal. Errors
  // go into ec because a destructor must not throw.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path, ec);
}

void TempDir::write(const std::string& name, std::string_view content) const {
  std::ofstream out(file(name), std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A file that cannot be opened reads as an empty string.
std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int freeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left zero, so the kernel picks a free one; getsockname must ask for it before the
  // socket closes.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace test
