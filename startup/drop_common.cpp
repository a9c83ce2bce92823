#include "startup/drop_common.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/board_file.h"
#include "common/clock.h"
#include "common/door_state.h"
#include "common/event_log.h"
#include "common/number_text.h"
#include "startup/drop_files.h"
#include "startup/startup.h"

namespace {

std::string systemReason(int error) { return std::strerror(error); }

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a rename must replace: the target of a link, so that a board that
// links its drop file into the door's folder keeps its link.
std::string resolvedPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string s(real);
  std::free(real);
  return s;
}

[[nodiscard]] bool writeAll(int fd, std::string_view content, int& error) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (n == 0) {
      error = ENOSPC;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string textItem(std::string_view line) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  if (line[0] == '"') {
    line.remove_prefix(1);
    return std::string(line.substr(0, line.find('"')));
  }
  size_t end = line.find_last_not_of(' ');
  return std::string(line.substr(0, end + 1));
}

double numberItem(std::string_view line) { return numberValue(line); }

pc::Result readDropLines(const std::string& path, size_t count, std::vector<std::string>& lines,
                         size_t* linesInFile) {
  lines.assign(count, std::string());
  if (linesInFile) *linesInFile = 0;
  pc::ErrorOr<int> opened = openBoardFile(path);
  if (!opened) return opened.error();
  const int fd = *opened;
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    pc::Failure failed = pc::failure(systemReason(errno));
    ::close(fd);
    return failed;
  }
  size_t line = 0;
  // Whether a byte of the current line (or its line end) has been read.
  bool lineStarted = false;
  // A CR ends its line at once; an LF straight after it belongs to the same
  // line end, even when the two fall into different reads.
  bool afterCarriageReturn = false;
  char buffer[1 << 16];
  pc::Result result;
  while (line < count) {
    size_t n = std::fread(buffer, 1, sizeof buffer, file);
    if (n == 0) {
      if (std::ferror(file)) result = pc::failure(systemReason(errno));
      break;
    }
    for (size_t i = 0; i < n && line < count; ++i) {
      const char c = buffer[i];
      const bool lineFeedOfCrLf = c == '\n' && afterCarriageReturn;
      afterCarriageReturn = c == '\r';
      if (lineFeedOfCrLf) continue;
      lineStarted = true;
      if (c == '\r' || c == '\n') ++line, lineStarted = false;
      else if (lines[line].size() < MAX_LINE_BYTES) lines[line] += c;
    }
  }
  std::fclose(file);
  if (linesInFile) *linesInFile = line + (lineStarted ? 1 : 0);
  return result;
}

size_t readDropFileText(size_t count, std::vector<std::string>& lines) {
  const std::string& path = door.dropFilePath;
  size_t linesInFile = 0;
  if (pc::Result read = readDropLines(path, count, lines, &linesInFile); !read) failDropFileRead(path, read.reason());
  if (linesInFile == 0) failDropFileRead(path, "the file is empty");
  bool anyText = false;
  size_t bytes = 0, controls = 0;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (size_t nul = line.find('\0'); nul != std::string::npos)
      failDropFileRead(path, "line " + std::to_string(n + 1) + " holds a NUL byte at column " +
                                 std::to_string(nul + 1) + "; it is not a text file");
    // A board may let a control character into a name, and the door shows
    // it as its glyph; a file that is thick with them is binary. Tabs are
    // text, and a DOS end-of-file mark may end the file.
    for (char ch : line) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (c < 0x20 && c != '\t' && c != 0x1A) ++controls;
    }
    bytes += line.size();
    if (line.find_first_not_of(" \t\x1a") != std::string::npos) anyText = true;
  }
  if (!anyText) failDropFileRead(path, "the file holds no line of text");
  if (controls * 16 > bytes)
    failDropFileRead(path, "it holds " + std::to_string(controls) + " control characters in " +
                               std::to_string(bytes) + " bytes; it is not a text file");
  return linesInFile;
}

std::string joinDropLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "\r\n";
  return s;
}

pc::Result replaceDropFile(const std::string& path, std::string_view content) {
  std::string target = resolvedPath(path);
  struct stat old {};
  bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed) {
    // A file the board made read-only is not replaced behind its back: the
    // same test an in-place write would meet. (Without waiting, should a
    // named pipe have taken the file's place.)
    int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return pc::failure(systemReason(errno));
    ::close(probe);
  }
  std::string folder = folderOf(target);
  std::string name = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  std::string temporary = folder + "/." + name + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return pc::failure(systemReason(errno));
  int error = 0;
  bool ok = true;
  if (existed) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) { /* not ours to give away: keep ours */ }
    ok = ::fchmod(fd, old.st_mode & 07777) == 0 || (error = errno, false);
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ok = ::fchmod(fd, 0666 & ~mask) == 0 || (error = errno, false);
  }
  ok = ok && writeAll(fd, content, error);
  ok = ok && (::fsync(fd) == 0 || (error = errno, false));
  if (::close(fd) != 0 && ok) ok = false, error = errno;
  ok = ok && (::rename(temporary.c_str(), target.c_str()) == 0 || (error = errno, false));
  if (!ok) {
    ::unlink(temporary.c_str());
    return pc::failure(systemReason(error));
  }
  // The rename itself reaches the disk with the folder.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

void failDropFileWrite(const std::string& path, const std::string& reason) {
  logEvent("write-back", {{"result", "failed"}, {"file", path}, {"reason", reason}}, EventLog::Severity::ERROR);
  endWithError("Could not write back ( " + path + " ): " + reason);
}

void failDropFileRead(const std::string& path, const std::string& reason) {
  failStartUp("Could not read ( " + path + " ): " + reason);
}

std::vector<std::string> dropLinesToWriteBack(size_t count) {
  std::vector<std::string> lines;
  if (pc::Result read = readDropLines(door.dropFilePath, count, lines); !read)
    failDropFileWrite(door.dropFilePath, read.reason());
  return lines;
}

void writeBackDropLines(const std::vector<std::string>& lines) {
  if (pc::Result written = replaceDropFile(door.dropFilePath, joinDropLines(lines)); !written)
    failDropFileWrite(door.dropFilePath, written.reason());
}

void beginDropFileReader() {
  door.dataBits = 8;
  door.sysopFullName = door.sysopFirstName + " " + door.sysopLastName;
  if (!fileExists(door.dropFilePath))
    failStartUpBecause("Could not find ( " + door.dropFilePath + " )!", missingReason(door.dropFilePath));
}

void setEntryTimes() {
  // A file's minutes left can be any number; held here so that the minute of
  // the day added to it stays a number the door can compute with.
  constexpr int32_t LIMIT = 1 << 30;
  int32_t minutes = door.minutesAtEntry < -LIMIT ? -LIMIT : door.minutesAtEntry > LIMIT ? LIMIT : door.minutesAtEntry;
  door.timeUpMinute = minuteOfDayNow() + minutes;
  door.minutesLeft = computeMinutesLeft();
  door.timeEnteredDoor = hourMinuteNow();
}

void endReaderWithoutBoardFlags(std::string_view irqOption, std::string_view addressOption) {
  if (door.baudRate != 1) openCommPort(irqOption, addressOption);
  setEntryTimes();
  door.pageBell = 0;
  door.callerAlarm = 0;
  door.nodeNumber = 1;
  door.suppressLocalEcho = 0;
  door.currentForeground = 7;
}

void splitNameAtBlank(const std::string& fullName, std::string& firstName, std::string& lastName) {
  size_t blank = fullName.find(' ');
  if (blank == std::string::npos) {
    firstName = fullName;
    lastName.clear();
    return;
  }
  firstName = fullName.substr(0, blank);
  lastName = fullName.substr(blank + 1);
}

void splitNameKeepingBlank(const std::string& fullName, std::string& firstName, std::string& lastName) {
  size_t blank = fullName.find(' ');
  if (blank == std::string::npos) {
    firstName = fullName;
    lastName.clear();
    return;
  }
  firstName = fullName.substr(0, blank + 1);
  lastName = fullName.substr(blank);
}
