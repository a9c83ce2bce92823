// One call of a door process as a board makes it: a folder with a DOOR.SYS
// and the five-line configuration file, the caller on a socket that is the
// door's descriptor 3, no console and no speaker. The measuring side plays
// the caller.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace measure {

using Clock = std::chrono::steady_clock;

class Call {
 public:
  // program and the words before the configuration file (for the reference
  // door: the measuring program and its switch). A filter (the `cat` the
  // figures are set against) gets only those words, and the caller on its
  // standard input and output as well.
  enum class Kind { Door, Filter };
  // boardName is the configuration file's second item, which the door's
  // goodbye line shows ("Returning to ..."): a long one is a long text to
  // the caller.
  Call(const std::string& program, const std::vector<std::string>& leadingWords, Kind kind = Kind::Door,
       const std::string& boardName = "Harbour BBS");
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  pid_t pid() const { return pid_; }
  Clock::time_point started() const { return started_; }

  void send(std::string_view bytes);
  // Reads until needle appears at or after `from`; the position just past
  // it, or npos after the timeout. arrived, when given, is when the read
  // that brought its end returned.
  size_t waitFor(std::string_view needle, std::chrono::milliseconds timeout, size_t from = 0,
                 Clock::time_point* arrived = nullptr);
  // Reads what is there within the time, without waiting for anything.
  void drain(std::chrono::milliseconds time);
  const std::string& received() const { return received_; }
  // The caller's side of the line closes: the door sees the carrier drop.
  void hangUp();

  // CPU seconds the door has used so far (user and system).
  double cpuSeconds() const;
  // Times the door has gone to sleep and been woken so far: the voluntary
  // context switches of all its threads.
  long wakeUps() const;
  // Memory the door holds for itself alone (Private_Clean + Private_Dirty of
  // its mappings), in kilobytes.
  long privateKilobytes() const;
  // The largest resident memory the program has had since its exec, in
  // kilobytes (VmHWM); -1 once it has gone. wait4's ru_maxrss is no use
  // for this: a spawned child's counts the spawning process's memory too.
  long peakResidentKilobytes() const;
  // From now on every read also notes the peak, so that the last one seen
  // before the exit is kept (peakSeen).
  void watchPeak() { watchingPeak_ = true; }
  long peakSeen() const { return peakSeen_; }
  // Waits for the exit; false on timeout (the process is then killed).
  bool waitExit(std::chrono::milliseconds timeout);
  int exitStatus() const { return status_; }
  const rusage& usage() const { return usage_; }

 private:
  bool readSome(int timeoutMs);
  std::string dir_;
  pid_t pid_ = -1;
  int caller_ = -1;
  Clock::time_point started_;
  // The length of what had come after each read, and when it returned.
  std::vector<std::pair<size_t, Clock::time_point>> reads_;
  std::string received_;
  int status_ = -1;
  rusage usage_{};
  bool exited_ = false;
  bool watchingPeak_ = false;
  long peakSeen_ = -1;
  bool endOfLine_ = false;  // the door closed its end, or the caller hung up
};

}  // namespace measure
