// The log's host side: one line per event appended to a file that doors of
// many nodes may share, and the same event to the system log.
//
// A line is the local time (RFC 3339 with its offset), then NAME=VALUE
// fields: node, caller, event and the event's details. A value is UTF-8
// with control characters and escape sequences left out, in double quotes
// (with \" and \\) when it is empty or holds a blank, a quote, a backslash
// or an equals sign:
//
//   2026-12-25T23:11:51+01:00 node=1 caller="JOHN SMITH" event=page result=answered where=terminal reason=help
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Where the log is kept under the settings: BECKONARY_LOG, else
// $XDG_STATE_HOME/beckonary/beckonary.log, else
// $HOME/.local/state/beckonary/beckonary.log. Empty for `none`, and when
// neither XDG_STATE_HOME nor HOME says where a default log would go.
std::string logPath();

// The time as the log writes it: 2026-12-25T23:11:51+01:00.
std::string logTime(std::time_t when);
// A text of the door (code page 437) as a log value, quoted where needed.
std::string logValue(std::string_view cp437);

// A line of the log read back: its time and its fields by name. Empty when
// the line is not one the log writes.
struct LogLine {
  std::string time;
  std::map<std::string, std::string, std::less<>> fields;
  std::string field(std::string_view name) const {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
  }
};
std::optional<LogLine> parseLogLine(std::string_view line);

// The system log: syslog(3) with ident "beckonary" for real; tests hand in
// their own.
class SystemLog {
 public:
  virtual ~SystemLog() = default;
  virtual void send(bool error, const std::string& message) = 0;
};
std::unique_ptr<SystemLog> makeSyslog();

class LogFile {
 public:
  // complain gets one line for the sysop the first time the file cannot be
  // opened or written; the log says so once and never again.
  LogFile(std::string path, std::unique_ptr<SystemLog> system, std::function<void(const std::string&)> complain);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens the file for appending, making its folder (0700) and the file
  // (0600) where they are not there yet. False when it cannot; the events
  // still go to the system log.
  bool open();
  // One event: the fields, already made log values ("node=1 event=start
  // ..."). A single write of the whole line on a descriptor opened with
  // O_APPEND, so lines of doors sharing the file never interleave.
  void append(bool error, const std::string& fields, std::time_t when);
  const std::string& path() const { return path_; }

  // From now on events are kept in memory, each with its time, until
  // release() opens the file (where it is not open yet) and writes them in
  // their order, to the file and the system log; later events go straight
  // through. The door holds the log while it starts, so that the caller's
  // first screen does not wait for the log's folder, file and the system
  // log's connection. The destructor releases what is still held.
  void hold() { holding_ = true; }
  void release();
  bool holding() const { return holding_; }

 private:
  struct HeldEvent {
    bool error;
    std::string fields;
    std::time_t when;
  };
  void write(bool error, const std::string& fields, std::time_t when);
  void complainOnce(const std::string& what, int error);
  std::string path_;
  std::unique_ptr<SystemLog> system_;
  std::function<void(const std::string&)> complain_;
  int fd_ = -1;
  bool complained_ = false;
  bool holding_ = false;
  std::vector<HeldEvent> held_;
};

}  // namespace host
