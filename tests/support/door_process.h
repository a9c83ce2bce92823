// Runs the built program as a board does: a caller on a socket (fd 3 in the
// door, named by BECKONARY_COM1=fd:3) or on the door's standard input and
// output and, if wanted, the sysop's console on a pseudo-terminal that is the
// door's controlling terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace test {

// Stands in an environment value for the device name of the console pty.
inline const std::string CONSOLE_PTY = "{console-pty}";

struct DoorOptions {
  std::vector<std::string> args;            // after the program name
  std::map<std::string, std::string> env;   // added to a minimal environment; see CONSOLE_PTY
  std::string workingDirectory;             // empty: the current one
  bool callerSocket = true;                 // a socketpair whose door end is fd 3
  bool consolePty = false;                  // a pty as controlling terminal and stdin/stdout/stderr
  // With a socket caller on fd 3: whether the environment names it
  // (BECKONARY_COM1=fd:3); without, the test gives the setting itself.
  bool callerSettingInEnvironment = true;
  // The caller on the door's fds 0 and 1 instead of fd 3, as a board that runs
  // doors on standard I/O wires it: one socketpair end on both, two pipes, or
  // a pseudo-terminal's slave that is also the door's controlling terminal.
  // Takes the place of callerSocket; not with consolePty.
  enum class Stdio { NONE, SOCKETPAIR, PIPES, PTY };
  Stdio callerOnStdio = Stdio::NONE;
  // The caller on a pseudo-terminal instead of a socket: its slave is the
  // door's fd 3 (not its controlling terminal), as a board hands over a
  // terminal by descriptor; the test is the far end. Takes the place of
  // callerSocket; not with callerOnStdio.
  bool callerPty = false;
  int ptyRows = 25, ptyColumns = 80;
  // Further descriptors the board passes, each a file opened for appending
  // (made when missing) under that number, as `7>>board.log` does; 2 takes
  // standard error's place (standardError() then stays empty).
  std::map<int, std::string> openFiles;
  // With consolePty: standard error on that terminal too, as when a sysop
  // runs the door in a terminal (standardError() then stays empty).
  bool standardErrorOnConsole = false;
  // With a socket caller (fd 3 or a socketpair on standard I/O): standard
  // error on that same socket, as a board that hands the door one socket for
  // everything wires it (standardError() then stays empty).
  bool standardErrorOnCaller = false;
  // Runs the door through this program (its absolute path, then its
  // arguments), as `strace -o FILE` does.
  std::vector<std::string> wrapper;
  // With a socket caller: the caller hangs up before the door starts, by
  // closing their end, or only by shutting down its sending side (the caller
  // then still reads what the door sends).
  enum class EarlyHangUp { NONE, CLOSED, SENDING_SHUT };
  EarlyHangUp callerHangsUpFirst = EarlyHangUp::NONE;
};

// A test parameterised on the early hang-up prints its name, not its bytes.
inline void PrintTo(DoorOptions::EarlyHangUp e, std::ostream* os) {
  switch (e) {
    case DoorOptions::EarlyHangUp::NONE: *os << "NONE"; return;
    case DoorOptions::EarlyHangUp::CLOSED: *os << "CLOSED"; return;
    case DoorOptions::EarlyHangUp::SENDING_SHUT: *os << "SENDING_SHUT"; return;
  }
}

class DoorProcess {
 public:
  explicit DoorProcess(const DoorOptions& options);
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  pid_t pid() const { return pid_; }
  int callerFd() const { return caller_; }
  int consoleFd() const { return pty_; }

  // Caller side: everything received so far, and waiting for a text.
  void sendCaller(std::string_view bytes);
  const std::string& callerReceived() const { return received_; }
  // Reads until needle appears after position from (or the timeout). Returns
  // the position just past it, or npos.
  size_t waitForCaller(std::string_view needle, std::chrono::milliseconds timeout, size_t from = 0);
  // The same for a text the call must bring: when it never comes, the test
  // fails (naming `who`, with the door's standard error) and `from` comes
  // back. The call is lost then, so this door's later waits give up at once.
  size_t expectCaller(std::string_view text, size_t from = 0,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10),
                      std::string_view who = "the caller");
  bool missedCaller() const { return missedCaller_; }
  void hangUp();  // the caller's side of the line closes

  // Console side: raw bytes the console wrote (terminal output).
  void sendConsole(std::string_view bytes);
  std::string readConsole(std::chrono::milliseconds timeout);
  // The sysop's terminal hangs up: the console pty's master closes.
  void hangUpConsole();

  // Waits for the process; -1 on timeout (then it is killed). Keeps reading
  // the caller and console meanwhile so the door never blocks on them.
  int waitExit(std::chrono::milliseconds timeout);
  std::string standardError() const { return stderr_; }
  // Reads on until the door's standard error holds the text (or the
  // timeout); true when it does.
  bool waitForStandardError(std::string_view needle, std::chrono::milliseconds timeout);

 private:
  void pump(int timeoutMs);
  pid_t pid_ = -1;
  int caller_ = -1;       // the caller's side: read from here
  int callerWrite_ = -1;  // and written here (the same socket, or a pipe)
  bool callerIsPipe_ = false;
  int pty_ = -1;
  int errPipe_ = -1;
  std::string received_;
  std::string console_;
  std::string stderr_;
  int exitCode_ = -2;
  bool missedCaller_ = false;
};

// A temporary folder removed with everything in it at the end of the scope.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string file(const std::string& name) const { return path + "/" + name; }
  void write(const std::string& name, std::string_view content) const;
  std::string read(const std::string& name) const;
};

// A loopback TCP port nobody listens on just now, for a door's listen: or
// connect: line.
int freeLoopbackPort();

}  // namespace test
