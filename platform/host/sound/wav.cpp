#include "platform/host/sound/wav.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace host {

namespace {

void putLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void putLe32(uint8_t* p, uint32_t v) {
  putLe16(p, v & 0xFFFF);
  putLe16(p + 2, v >> 16);
}

// Writes all of the bytes at the offset, retrying short writes and signals.
[[nodiscard]] bool writeAllAt(int fd, const uint8_t* data, size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

void headerFor(uint8_t* h, uint32_t dataBytes) {
  const uint32_t rate = pc::AudioSink::SAMPLE_RATE;
  std::memcpy(h, "RIFF", 4);
  putLe32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  putLe32(h + 16, 16);        // size of the format chunk
  putLe16(h + 20, 1);         // PCM
  putLe16(h + 22, 1);         // mono
  putLe32(h + 24, rate);
  putLe32(h + 28, rate * 2);  // bytes a second
  putLe16(h + 32, 2);         // bytes a frame
  putLe16(h + 34, 16);        // bits a sample
  std::memcpy(h + 36, "data", 4);
  putLe32(h + 40, dataBytes);
}

}  // namespace

void WavSink::File::patchHeader() const {
  if (fd < 0) return;
  const uint32_t bytes = static_cast<uint32_t>(dataBytes.load());
  uint8_t size[4];
  // A header that cannot be patched leaves the sizes of the last patch: the
  // recording is never a reason to change the call.
  putLe32(size, 36 + bytes);
  (void)writeAllAt(fd, size, 4, 4);
  putLe32(size, bytes);
  (void)writeAllAt(fd, size, 4, 40);
}

WavSink::File::~File() {
  if (fd < 0) return;
  patchHeader();
  ::close(fd);
}

std::unique_ptr<WavSink> WavSink::create(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "no file name";
    return nullptr;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  auto file = std::make_shared<File>();
  file->fd = fd;
  uint8_t header[HEADER_BYTES];
  headerFor(header, 0);
  if (!writeAllAt(fd, header, sizeof header, 0)) {
    error = std::strerror(errno ? errno : EIO);
    return nullptr;
  }
  return std::unique_ptr<WavSink>(new WavSink(std::move(file)));
}

WavSink::~WavSink() = default;

void WavSink::write(std::span<const int16_t> samples) {
  File& f = *file_;
  if (f.failed || samples.empty()) return;
  int64_t room = (MAX_DATA_BYTES - f.dataBytes.load()) / 2;
  size_t count = samples.size();
  if (static_cast<int64_t>(count) > room) count = static_cast<size_t>(room < 0 ? 0 : room);
  if (count == 0) return;
  std::vector<uint8_t> bytes(count * 2);
  for (size_t i = 0; i < count; ++i) putLe16(&bytes[i * 2], static_cast<uint16_t>(samples[i]));
  if (!writeAllAt(f.fd, bytes.data(), bytes.size(), HEADER_BYTES + f.dataBytes.load())) {
    // A full disk or a vanished file: the door goes on in silence.
    f.failed = true;
    return;
  }
  f.dataBytes.fetch_add(static_cast<int64_t>(bytes.size()));
  f.patchHeader();
}

bool WavSink::working() const { return !file_->failed; }

int64_t WavSink::samplesWritten() const { return file_->dataBytes.load() / 2; }

std::function<void()> WavSink::restorer() const {
  return [file = file_] { file->patchHeader(); };
}

}  // namespace host
