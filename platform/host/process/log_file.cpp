#include "platform/host/process/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "platform/host/text/cp437.h"
#include "platform/host/process/settings.h"

namespace host {

namespace {

bool needsQuotes(std::string_view text) {
  if (text.empty()) return true;
  for (char c : text)
    if (c == ' ' || c == '"' || c == '\\' || c == '=') return true;
  return false;
}

// The folders of path up to its file, each made (0700) where it is missing.
void makeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;  // open() then says why
  }
}

class Syslog : public SystemLog {
 public:
  // Opened at the first message, as syslog(3) does by itself; the process
  // id tells the doors of several nodes apart in the journal.
  Syslog() { ::openlog("beckonary", LOG_PID, LOG_USER); }
  ~Syslog() override { ::closelog(); }
  void send(bool error, const std::string& message) override {
    ::syslog(error ? LOG_ERR : LOG_INFO, "%s", message.c_str());
  }
};

}  // namespace

std::string logPath() {
  const std::string asked = setting("BECKONARY_LOG", "");
  if (asked == "none") return {};
  if (!asked.empty()) return asked;
  // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules have it.
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/beckonary/beckonary.log";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/beckonary/beckonary.log";
  return {};
}

std::string logTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[40];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return std::string(text) + zone;
}

std::string logValue(std::string_view cp437) {
  const std::string text = printableUtf8(cp437);
  if (!needsQuotes(text)) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::optional<LogLine> parseLogLine(std::string_view line) {
  LogLine parsed;
  size_t at = line.find(' ');
  if (at == std::string_view::npos || at < 25) return std::nullopt;
  parsed.time = std::string(line.substr(0, at));
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size()) break;
    const size_t equals = line.find('=', at);
    if (equals == std::string_view::npos) return std::nullopt;
    std::string name(line.substr(at, equals - at));
    if (name.empty() || name.find(' ') != std::string::npos) return std::nullopt;
    at = equals + 1;
    std::string value;
    if (at < line.size() && line[at] == '"') {
      ++at;
      bool closed = false;
      while (at < line.size()) {
        char c = line[at++];
        if (c == '\\' && at < line.size()) {
          value += line[at++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          value += c;
        }
      }
      if (!closed) return std::nullopt;
    } else {
      const size_t end = std::min(line.find(' ', at), line.size());
      value = std::string(line.substr(at, end - at));
      at = end;
    }
    parsed.fields[std::move(name)] = std::move(value);
  }
  if (parsed.fields.find("event") == parsed.fields.end()) return std::nullopt;
  return parsed;
}

std::unique_ptr<SystemLog> makeSyslog() { return std::make_unique<Syslog>(); }

LogFile::LogFile(std::string path, std::unique_ptr<SystemLog> system, std::function<void(const std::string&)> complain)
    : path_(std::move(path)), system_(std::move(system)), complain_(std::move(complain)) {}

LogFile::~LogFile() {
  release();
  if (fd_ >= 0) ::close(fd_);
}

void LogFile::complainOnce(const std::string& what, int error) {
  if (complained_) return;
  complained_ = true;
  if (complain_) complain_("cannot " + what + " the log " + path_ + ": " + std::strerror(error) + "; going on without it");
}

bool LogFile::open() {
  if (fd_ >= 0) return true;
  if (path_.empty()) return false;
  // Non-blocking, so that a FIFO nobody reads fails here instead of holding
  // the call up; a regular file ignores the flag. The folders are made only
  // when they are missing, which is seldom: most calls find the log there.
  constexpr int FLAGS = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  fd_ = ::open(path_.c_str(), FLAGS, 0600);
  if (fd_ < 0 && errno == ENOENT) {
    makeFolders(path_);
    fd_ = ::open(path_.c_str(), FLAGS, 0600);
  }
  if (fd_ < 0) {
    complainOnce("open", errno);
    return false;
  }
  return true;
}

void LogFile::release() {
  if (!holding_) return;
  holding_ = false;
  (void)open();
  std::vector<HeldEvent> events = std::move(held_);
  held_.clear();
  for (const HeldEvent& event : events) write(event.error, event.fields, event.when);
}

void LogFile::append(bool error, const std::string& fields, std::time_t when) {
  if (holding_) {
    held_.push_back(HeldEvent{error, fields, when});
    return;
  }
  write(error, fields, when);
}

void LogFile::write(bool error, const std::string& fields, std::time_t when) {
  if (system_) system_->send(error, fields);
  if (fd_ < 0) return;
  const std::string line = logTime(when) + ' ' + fields + '\n';
  // One write: a short one is not finished with a second, which could land
  // after another door's line.
  ssize_t written = ::write(fd_, line.data(), line.size());
  if (written < 0 && errno == EINTR) written = ::write(fd_, line.data(), line.size());
  if (written < 0) complainOnce("write", errno);
  else if (static_cast<size_t>(written) != line.size()) complainOnce("write", ENOSPC);
}

}  // namespace host
