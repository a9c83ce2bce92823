#include "platform/pc/dos_find.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace pc {

namespace {

// `*` matches any run of characters, `?` exactly one; everything else itself.
bool wildMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A DOS habit sysops keep: NAME.* also finds NAME, and *.* finds everything.
bool dosMatch(std::string_view pattern, std::string_view name) {
  if (wildMatch(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.ends_with(".*") && wildMatch(pattern.substr(0, pattern.size() - 2), name);
}

bool hasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

uint16_t packTime(const tm& t) {
  return static_cast<uint16_t>(t.tm_hour << 11 | t.tm_min << 5 | std::min(t.tm_sec, 59) / 2);
}

uint16_t packDate(const tm& t) {
  int year = std::clamp(t.tm_year + 1900, 1980, 2107);
  if (t.tm_year + 1900 < 1980) return 1 << 5 | 1;  // 1980-01-01, the first date DOS can hold
  return static_cast<uint16_t>((year - 1980) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
}

// The entry at path as DOS would list it; false when it cannot be examined
// (gone meanwhile, a dangling link).
bool describe(const std::string& path, std::string_view name, DosFindResult& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out = DosFindResult{};
  out.name = std::string(name);
  if (S_ISDIR(st.st_mode)) out.attribute |= ATTR_DIRECTORY;
  else out.attribute |= ATTR_ARCHIVE;
  if (name.size() > 1 && name[0] == '.' && name != "..") out.attribute |= ATTR_HIDDEN;
  if ((st.st_mode & 0222) == 0) out.attribute |= ATTR_READ_ONLY;
  if (!S_ISDIR(st.st_mode)) out.size = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), UINT32_MAX));
  tm local{};
  localtime_r(&st.st_mtime, &local);
  out.time = packTime(local);
  out.date = packDate(local);
  return true;
}

// Hidden, system and directory entries are found only when the mask names
// every one of those attributes the entry has; normal, read-only and archive
// entries always are.
bool admitted(uint8_t attribute, uint8_t mask) {
  return (attribute & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~mask) == 0;
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int dosFindAll(std::string_view pattern, uint8_t attributeMask, std::deque<DosFindResult>& out) {
  out.clear();
  // A DOS path ends at its first NUL; the file system must not see the rest
  // as a different name.
  pattern = pattern.substr(0, pattern.find('\0'));
  size_t slash = pattern.rfind('/');
  std::string folder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(pattern.substr(0, slash));
  std::string prefix = slash == std::string_view::npos ? "" : std::string(pattern.substr(0, slash + 1));
  std::string_view last = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);

  if (!isFolder(folder)) return DOS_PATH_NOT_FOUND;
  if (last.empty()) return DOS_FILE_NOT_FOUND;

  if (!hasWildcard(last)) {
    DosFindResult entry;
    std::string path = prefix + std::string(last);
    if (!describe(path, last, entry)) return errno == EACCES ? DOS_PATH_NOT_FOUND : DOS_FILE_NOT_FOUND;
    if (!admitted(entry.attribute, attributeMask)) return DOS_FILE_NOT_FOUND;
    out.push_back(std::move(entry));
    return 0;
  }

  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return DOS_PATH_NOT_FOUND;
  while (dirent* e = ::readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !dosMatch(last, name)) continue;
    DosFindResult entry;
    if (describe(prefix + std::string(name), name, entry) && admitted(entry.attribute, attributeMask))
      out.push_back(std::move(entry));
  }
  if (out.empty()) return DOS_NO_MORE_FILES;
  std::sort(out.begin(), out.end(), [](const DosFindResult& a, const DosFindResult& b) { return a.name < b.name; });
  return 0;
}

int dosFindFirst(std::string_view pattern, uint8_t attributeMask, DosFindResult& out) {
  std::deque<DosFindResult> all;
  int rc = dosFindAll(pattern, attributeMask, all);
  if (rc == 0) out = std::move(all.front());
  return rc;
}

}  // namespace pc
