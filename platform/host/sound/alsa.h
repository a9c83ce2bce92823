// A sound device through ALSA, whose library is loaded at the first open. The
// door hands over samples without waiting; one audio thread feeds the device. A device that fails or vanishes turns
// the sink silent and the door goes on.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/pc/speaker.h"

namespace host {

class AlsaSink : public pc::AudioSink {
 public:
  // Sound waiting for the device beyond this is dropped (a device that
  // stopped taking samples must not make the queue grow without end).
  static constexpr size_t MAX_QUEUED_SAMPLES = 30 * SAMPLE_RATE;

  // Opens the PCM device ("default", "hw:0", "null", ...) without blocking
  // on a busy device. On failure (the library missing as well) returns
  // nullptr and says why in error.
  static std::unique_ptr<AlsaSink> open(const std::string& device, std::string& error);
  // Stops the audio thread, drops what was not yet heard, closes the device.
  ~AlsaSink() override;

  void write(std::span<const int16_t> samples) override;
  bool working() const override;

  // Quiets the library's own messages on standard error, so a machine
  // without sound says nothing when the speaker falls back to silence.
  static void quietLibraryMessages();

  struct Feeder;  // the audio thread's side

 private:
  explicit AlsaSink(std::unique_ptr<Feeder> feeder);
  std::unique_ptr<Feeder> feeder_;
};

}  // namespace host
