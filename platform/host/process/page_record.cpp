/*
 * Reads the log back and prints its latest pages as a table for the sysop. Lines of the file pass
 * a cheap text search, then parseLogLine, then pageRecordLine, and what survives enters a queue of
 * the newest records. Printing starts only after the whole file is read, so a read error gives a
 * message and status 1 without a partial table.
 */
#include "platform/host/process/page_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

namespace host {

namespace {

constexpr size_t LINE_COLUMNS = 80;
constexpr size_t CALLER_COLUMNS = 18;

// Columns of a UTF-8 text: one for each character (the log's texts come from
// code page 437, whose glyphs are all one column wide).
size_t columns(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The text cut to at most width columns, with an ellipsis where it was cut.
std::string fitted(std::string_view text, size_t width) {
  if (columns(text) <= width) return std::string(text);
  std::string out;
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so the cut falls only before a new one. At
    // width 5, abcdefg stops at e and gives abcd plus the ellipsis, five columns in all.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++n == width) break;
    out += text[i];
  }
  return out + "\u2026";
}

std::string padded(std::string_view text, size_t width) {
  std::string out = fitted(text, width);
  for (size_t n = columns(out); n < width; ++n) out += ' ';
  return out;
}

}  // namespace

std::string pageRecordLine(const LogLine& line) {
  if (line.field("event") != "page") return {};
  const std::string result = line.field("result");
  const std::string outcome = result == "answered" ? "answered" : result == "away" ? "away" : "not answered";
  // 2026-12-25T23:11:51+01:00 -> 2026-12-25 23:11
  std::string when = line.time.substr(0, 16);
  if (when.size() > 10) when[10] = ' ';
  std::string node = line.field("node");
  if (node.size() < 3) node.insert(0, 3 - node.size(), ' ');
  std::string out = padded(when, 16) + ' ' + fitted(node, 3) + "  " + padded(line.field("caller"), CALLER_COLUMNS) +
                    ' ' + padded(outcome, 12) + ' ';
  // With an ASCII node the fixed part takes 16+1+3+2+18+1+12+1 = 54 columns, which leaves 26 for
  // the reason.
  out += fitted(line.field("reason"), LINE_COLUMNS - columns(out));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

int printPages(const std::string& path, size_t count, std::FILE* out, std::FILE* err) {
  if (path.empty()) {
    std::fprintf(err, "beckonary: no log is kept (BECKONARY_LOG=none, or neither XDG_STATE_HOME nor HOME is set)\n");
    return 0;
  }
  // Opened without waiting: a named pipe in the log's place must not hold
  // the sysop's command until something writes to it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      std::fprintf(err, "beckonary: no log at %s yet: no page has been recorded\n", path.c_str());
      return 0;
    }
    std::fprintf(err, "beckonary: cannot read the log %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  struct stat st {};
  // Asked of the open descriptor, so the answer is about the very file read below; a directory
  // also opens read-only and is turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(err, "beckonary: cannot read the log %s: it is not a plain file\n", path.c_str());
    ::close(fd);
    return 1;
  }
  std::FILE* in = ::fdopen(fd, "r");
  if (!in) {
    std::fprintf(err, "beckonary: cannot read the log %s: %s\n", path.c_str(), std::strerror(errno));
    ::close(fd);
    return 1;
  }
  std::deque<std::string> last;
  char* buffer = nullptr;
  size_t capacity = 0;
  ssize_t length;
  while ((length = ::getline(&buffer, &capacity, in)) >= 0) {
    std::string_view text(buffer, static_cast<size_t>(length));
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // Only a page's line is parsed whole.
    if (text.find(" event=page ") == std::string_view::npos) continue;
    const auto parsed = parseLogLine(text);
    if (!parsed) continue;
    // A quoted value may hold the words event=page too, so the parsed event field decides.
    std::string record = pageRecordLine(*parsed);
    if (record.empty()) continue;
    last.push_back(std::move(record));
    // With count 2 and pages A, B, C, the arrival of C drops A; memory grows with count, not with
    // the log.
    if (last.size() > count) last.pop_front();
  }
  // getline returns -1 at the end and on an error alike; the stream's error flag tells them apart
  // and must be read before fclose.
  const bool failed = std::ferror(in) != 0;
  std::free(buffer);
  std::fclose(in);
  if (failed) {
    std::fprintf(err, "beckonary: cannot read the log %s\n", path.c_str());
    return 1;
  }
  if (last.empty()) std::fprintf(err, "beckonary: no page in the log %s\n", path.c_str());
  for (const std::string& record : last) std::fprintf(out, "%s\n", record.c_str());
  return 0;
}

}  // namespace host
