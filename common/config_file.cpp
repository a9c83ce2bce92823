#include "common/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/board_file.h"

std::unique_ptr<ConfigFile> ConfigFile::open(const std::string& path) {
  // Without waiting: the open of a named pipe would wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  std::string kind = ::fstat(fd, &st) == 0 ? fileKindName(st.st_mode) : std::string();
  if (kind.empty()) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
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
}

int ConfigFile::nextCharacter() {
  if (!file_) return at_ < text_.size() ? static_cast<unsigned char>(text_[at_++]) : EOF;
  const int c = std::getc(file_);
  if (c == EOF && std::ferror(file_)) failed_ = true;
  return c;
}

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
  bool any = false;
  for (int c = nextCharacter(); c != EOF; c = nextCharacter()) {
    any = true;
    if (c == '\n') return true;
    line += static_cast<char>(c);
  }
  if (failed_) line.clear();
  return any && !failed_;
}

size_t ConfigFile::controlCharacterAt(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F) return i;
  }
  return std::string_view::npos;
}
