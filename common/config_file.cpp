/*
 * Serves the configuration a line at a time, either from an open file or from a text held in
 * memory; a null file_ selects the text. Both go through readLine, which hands out a pushed-back
 * line before anything else. The object owns the stream and getdelim's buffer until it is
 * destroyed.
 */
#include "common/config_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/board_file.h"

std::unique_ptr<ConfigFile> ConfigFile::open(const std::string& path) {
  // Without waiting: the open of a named pipe would wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  std::string kind = ::fstat(fd, &st) == 0 ? fileKindName(st.st_mode) : std::string();
  // Anything known not to be a plain file stays non-blocking, so reading a named pipe does not
  // wait for data.
  if (kind.empty()) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  // fdopen takes the descriptor over only when it succeeds, so a failure must close it here.
  if (!file) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<ConfigFile> config(new ConfigFile);
  config->file_ = file;
  config->kind_ = kind;
  return config;
}

std::unique_ptr<ConfigFile> ConfigFile::ofText(std::string_view text) {
  std::unique_ptr<ConfigFile> config(new ConfigFile);
  config->text_ = text;
  return config;
}

ConfigFile::~ConfigFile() {
  if (file_) std::fclose(file_);
  ::free(lineBuffer_);
}

// There is one slot: a second line given back before a read replaces the first.
void ConfigFile::pushBack(std::string line) {
  pushedBack_ = std::move(line);
  hasPushedBack_ = true;
}

bool ConfigFile::readLine(std::string& line) {
  if (hasPushedBack_) {
    hasPushedBack_ = false;
    line = std::move(pushedBack_);
    return true;
  }
  line.clear();
  if (failed_) return false;
  if (!file_) {
    if (at_ >= text_.size()) return false;
    const size_t end = text_.find('\n', at_);
    const size_t stop = end == std::string::npos ? text_.size() : end;
    line.assign(text_, at_, stop - at_);
    // For A, line feed, B, the first call moves at_ to 2 and the second to 3. A final line feed
    // adds no empty line.
    at_ = end == std::string::npos ? text_.size() : end + 1;
    return true;
  }
  // A line at a time, however long (a board name can be megabytes), and
  // with any NUL in it kept.
  const ssize_t n = ::getdelim(&lineBuffer_, &lineCapacity_, '\n', file_);
  if (n < 0) {
    if (std::ferror(file_)) failed_ = true;
    return false;
  }
  size_t length = static_cast<size_t>(n);
  if (length > 0 && lineBuffer_[length - 1] == '\n') --length;
  line.assign(lineBuffer_, length);
  return true;
}

size_t ConfigFile::controlCharacterAt(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    // Where char is signed, bytes from 80h up would be negative and pass for control characters.
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F) return i;
  }
  return std::string_view::npos;
}
