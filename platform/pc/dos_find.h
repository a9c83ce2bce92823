// DOS find-first over the Linux file system: the directory entry lookup the
// door uses to test whether a file exists.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace pc {

// DOS file attributes.
constexpr uint8_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t ATTR_HIDDEN = 0x02;
constexpr uint8_t ATTR_SYSTEM = 0x04;
constexpr uint8_t ATTR_VOLUME = 0x08;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;

// DOS error codes of find-first and find-next.
constexpr int DOS_FILE_NOT_FOUND = 2;
constexpr int DOS_PATH_NOT_FOUND = 3;
constexpr int DOS_NO_MORE_FILES = 18;

struct DosFindResult {
  std::string name;  // the entry's name as Linux spells it (no folder)
  uint8_t attribute = 0;
  uint32_t size = 0;  // clamped to 4 GiB - 1
  uint16_t time = 0;  // DOS packed time and date of the last change
  uint16_t date = 0;
};

// Finds the first entry matching the pattern. The last path component may
// hold the wildcards `*` (any run of characters) and `?` (exactly one); as on
// DOS, a pattern ending in ".*" also matches the name without an extension.
// Names compare case-sensitively. An entry whose name starts with a dot is
// hidden; hidden entries and directories are found only when the attribute
// mask admits them. Returns 0, DOS_FILE_NOT_FOUND (a plain name that is not
// there), DOS_PATH_NOT_FOUND (the folder does not exist or cannot be read) or
// DOS_NO_MORE_FILES (a wildcard that matches nothing).
[[nodiscard]] int dosFindFirst(std::string_view pattern, uint8_t attributeMask, DosFindResult& out);

// As dosFindFirst, but gives every match in name order.
[[nodiscard]] int dosFindAll(std::string_view pattern, uint8_t attributeMask, std::deque<DosFindResult>& out);

}  // namespace pc
