/*
 * Moves one 128-byte record between disk and memory and converts the fields inside it. An update
 * reads the record, changes fields with the put functions and writes the whole array back, so
 * bytes that no put function touched return to disk as they were read. The functions share no
 * state beyond the caller's array. No field function checks its offset: offset plus field width
 * must stay within 128.
 */
#include "startup/drop_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/board_file.h"
#include "common/door_state.h"
#include "common/number_text.h"

pc::Result readPcbRecord(const std::string& path, PcbRecord& record, size_t* bytesRead) {
  // Reset before the open, so a failed open leaves zeros and a count of 0. After a read error the
  // count is still 0, though the record may hold the bytes that arrived before it.
  record.fill(0);
  if (bytesRead) *bytesRead = 0;
  pc::ErrorOr<int> opened = openBoardFile(path);
  if (!opened) return opened.error();
  const int fd = *opened;
  size_t have = 0;
  while (have < record.size()) {
    ssize_t n = ::read(fd, record.data() + have, record.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The reason is taken before the close, which may change errno.
      pc::Failure failed = pc::failure(std::strerror(errno));
      ::close(fd);
      return failed;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  if (bytesRead) *bytesRead = have;
  return {};
}

bool looksLikeLinesOfText(const PcbRecord& record, size_t bytesRead) {
  const size_t size = std::min(bytesRead, record.size());
  int lineEnds = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = record[i];
    // CR LF is one line end, as are LF and CR alone.
    if (c == '\n' || (c == '\r' && (i + 1 == size || record[i + 1] != '\n'))) ++lineEnds;
    else if (c < 0x20 && c != '\t' && c != '\r' && c != 0x1A) return false;
  }
  return lineEnds >= 3;
}

// Opens without O_CREAT or O_TRUNC: a missing file is an error, and whatever follows the first 128
// bytes is kept.
pc::Result writePcbRecord(const std::string& path, const PcbRecord& record) {
  // Without waiting: a named pipe put in the file's place would hold the
  // closing until someone reads it.
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return pc::failure(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    pc::Failure failed = pc::failure(std::strerror(errno));
    ::close(fd);
    return failed;
  }
  if (std::string kind = fileKindName(st.st_mode); !kind.empty()) {
    ::close(fd);
    return pc::failure("it is " + kind + ", not a file");
  }
  size_t done = 0;
  int error = 0;
  while (done < record.size() && error == 0) {
    // A short write resumes at byte `done` of both the record and the file.
    ssize_t n = ::pwrite(fd, record.data() + done, record.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    else if (n == 0) error = ENOSPC;
    else done += static_cast<size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // A failing close counts too, but an earlier error keeps its place as the reported reason.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return pc::failure(std::strerror(error));
  return {};
}

std::string recordText(const PcbRecord& r, size_t offset, size_t width) {
  return std::string(reinterpret_cast<const char*>(r.data()) + offset, width);
}

void putRecordText(PcbRecord& r, size_t offset, size_t width, std::string_view text) {
  // The copy below takes exactly `width` bytes, so this text must be at least that long.
  std::string field = fixedText(text, width);
  std::memcpy(r.data() + offset, field.data(), width);
}

double recordNumber(const PcbRecord& r, size_t offset, size_t width) { return numberValue(recordText(r, offset, width)); }

int16_t recordInt16(const PcbRecord& r, size_t offset) {
  // Low byte first: FEh, FFh gives FFFEh, which the cast turns into -2.
  return static_cast<int16_t>(r[offset] | r[offset + 1] << 8);
}

void putRecordInt16(PcbRecord& r, size_t offset, int16_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  r[offset] = v & 0xFF;
  r[offset + 1] = v >> 8;
}

int32_t recordInt32(const PcbRecord& r, size_t offset) {
  uint32_t v = 0;
  // Starts at the highest byte: 78h 56h 34h 12h becomes 12345678h.
  for (int i = 3; i >= 0; --i) v = v << 8 | r[offset + i];
  return static_cast<int32_t>(v);
}

void putRecordInt32(PcbRecord& r, size_t offset, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) r[offset + i] = (v >> (8 * i)) & 0xFF;
}

float recordSingle(const PcbRecord& r, size_t offset) {
  uint32_t bits = static_cast<uint32_t>(recordInt32(r, offset));
  float f;
  // Copies the bit pattern; a cast would convert the integer's value instead.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

void putRecordSingle(PcbRecord& r, size_t offset, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  putRecordInt32(r, offset, static_cast<int32_t>(bits));
}

std::string flagText(int32_t flag) {
  std::string text = numberText(flag);
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  return fixedText(text, 2);
}

std::string sysopLetter(int32_t sysopNextFlag, int32_t exitToDosFlag) {
  std::string letter = " ";
  // Only -1 counts as set; 1 leaves the blank.
  if (sysopNextFlag == -1) letter = "N";
  if (exitToDosFlag == -1) letter = "X";
  return letter;
}
