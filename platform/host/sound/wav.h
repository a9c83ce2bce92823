// A WAV file behind the speaker: mono 16-bit PCM, the header's sizes kept
// right after every write so the file is complete whenever the program ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/pc/speaker.h"

namespace host {

class WavSink : public pc::AudioSink {
 public:
  static constexpr int HEADER_BYTES = 44;
  // The RIFF sizes are 32-bit; sound past this is dropped, the file stays valid.
  static constexpr int64_t MAX_DATA_BYTES = 0xFFFFFFFFLL - 36 - 1;

  // Creates (or empties) the file with the header of an empty sound. On
  // failure returns nullptr and says why in error.
  static std::unique_ptr<WavSink> create(const std::string& path, std::string& error);
  ~WavSink() override;

  void write(std::span<const int16_t> samples) override;
  bool working() const override;
  int64_t samplesWritten() const;

  // For the process's restorers (onRestore): writes the header's sizes
  // again. Uses only pwrite, so it may run from a fatal-signal handler, and
  // it keeps the file alive until it has run.
  std::function<void()> restorer() const;

 private:
  struct File {
    int fd = -1;
    std::atomic<int64_t> dataBytes{0};
    bool failed = false;
    void patchHeader() const;
    ~File();
  };
  explicit WavSink(std::shared_ptr<File> file) : file_(std::move(file)) {}
  std::shared_ptr<File> file_;
};

}  // namespace host
