// The configuration file, read a line at a time: its first four lines at the
// start, the tune selector once the caller has been greeted.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

class ConfigFile {
 public:
  // The file at the path, or null when it cannot be opened. Opening never
  // waits, so a named pipe opens too: kind() tells it apart.
  static std::unique_ptr<ConfigFile> open(const std::string& path);
  // A file holding the text.
  static std::unique_ptr<ConfigFile> ofText(std::string_view text);

  ~ConfigFile();
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

  // The next line, up to the line feed and without it; the last line needs
  // none. False, with the line empty, once nothing is left or a read fails.
  [[nodiscard]] bool readLine(std::string& line);
  // Gives a line read back: the next readLine returns it again.
  void pushBack(std::string line);
  // Whether a read failed (as against the file having ended).
  bool failed() const { return failed_; }
  // Empty for a plain file; else what it is ("a named pipe", "a directory").
  const std::string& kind() const { return kind_; }
  // Where the first control character of a line is (any byte below 20h and
  // DEL; a line is read without its line end); npos when it holds none.
  static size_t controlCharacterAt(std::string_view line);

 private:
  ConfigFile() = default;

  std::FILE* file_ = nullptr;
  char* lineBuffer_ = nullptr;  // getdelim's, kept from line to line
  size_t lineCapacity_ = 0;
  std::string text_;
  size_t at_ = 0;
  bool failed_ = false;
  std::string kind_;
  std::string pushedBack_;
  bool hasPushedBack_ = false;
};
