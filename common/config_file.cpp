#include "common/config_file.h"

std::unique_ptr<ConfigFile> ConfigFile::open(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  std::unique_ptr<ConfigFile> config(new ConfigFile);
  config->file_ = file;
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

bool ConfigFile::readLine(std::string& line) {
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
