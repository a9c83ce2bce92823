// An in-memory sink: keeps what the speaker handed over, for tests and for
// checking a tune without a sound device.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/pc/speaker.h"

namespace host {

struct AudioRecording {
  std::vector<int16_t> samples;  // at most keepLimit of them
  size_t keepLimit = SIZE_MAX;
  int64_t totalSamples = 0;      // all samples handed over, kept or not
  int64_t writes = 0;
  int64_t largestWrite = 0;      // samples in the largest single write
  // The sink stops working after this many writes (a device that vanishes).
  int64_t failAfterWrites = INT64_MAX;
};

class RecordingSink : public pc::AudioSink {
 public:
  explicit RecordingSink(std::shared_ptr<AudioRecording> recording) : recording_(std::move(recording)) {}
  void write(std::span<const int16_t> samples) override;
  bool working() const override { return recording_->writes < recording_->failAfterWrites; }

 private:
  std::shared_ptr<AudioRecording> recording_;
};

}  // namespace host
