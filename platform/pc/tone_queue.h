// The speaker's sound as a queue of tones in the time of a clock, and where
// it goes. The machine's speaker plays through one; the attach client plays a
// door's tunes through one of its own, with no machine.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/pc/idle_client.h"

namespace pc {

// Where the sound goes: mono signed 16-bit PCM at SAMPLE_RATE.
// Implementations live on the host side (a sound device, a WAV file, memory).
class AudioSink {
 public:
  static constexpr int SAMPLE_RATE = 44'100;

  virtual ~AudioSink() = default;
  // The next stretch of sound, handed over in playing order shortly before
  // it is due to sound.
  virtual void write(std::span<const int16_t> samples) = 0;
  // False once the device failed for good; the speaker then drops the sink
  // and keeps time in silence.
  virtual bool working() const { return true; }
};

// Square-wave samples for a tone (0 Hz gives silence), appended to out. The
// wave starts at the top of its first half period.
void renderSquareWave(int frequencyHz, int64_t sampleCount, std::vector<int16_t>& out);

// The tone queue in the time of a clock. Notes are laid end to end on a
// timeline that starts when a note is queued with nothing left to sound; each
// stretch goes to the sink when its start comes within a short lead of the
// clock, so a sound device never runs dry between notes. With no sink the
// queue still keeps the notes' time. Whoever owns it polls it (the machine
// from idle(), the attach client from its own loop).
class ToneQueue : public IdleClient {
 public:
  static constexpr int AMPLITUDE = 8'000;  // a quarter of full scale: loud enough, not harsh
  static constexpr int64_t LEAD_MICROS = 150'000;
  static constexpr int64_t MAX_STRETCH_SAMPLES = AudioSink::SAMPLE_RATE;  // one second

  explicit ToneQueue(const Clock& clock) : clock_(clock) {}
  ToneQueue(const ToneQueue&) = delete;
  ToneQueue& operator=(const ToneQueue&) = delete;

  // nullptr: silent. Stretches not yet handed over go to the new sink.
  void setSink(std::unique_ptr<AudioSink> sink);
  AudioSink* sink() const { return sink_.get(); }

  // Queues a tone (0 Hz: silence) of the given length after what is queued.
  void queueTone(int frequencyHz, double seconds);
  // Told of every tone as it is queued (an attached sysop's terminal plays
  // them too).
  void setToneObserver(std::function<void(int frequencyHz, double seconds)> observer) {
    toneObserver_ = std::move(observer);
  }
  // True while queued notes are still to sound.
  bool busy() const;
  // The clock's time at which the last queued note ends.
  int64_t endMicros() const;

  bool poll() override;
  int64_t deadlineMicros() const override;

 protected:
  int64_t now() const { return clock_.monotonicMicros(); }

 private:
  struct Stretch {
    int frequencyHz;
    int64_t samples;
  };
  int64_t sampleMicros(int64_t sample) const;
  void handOver(const Stretch& stretch);

  const Clock& clock_;
  std::unique_ptr<AudioSink> sink_;
  std::deque<Stretch> pending_;  // queued, not yet handed to the sink
  int64_t originMicros_ = 0;     // clock time of sample 0 of the timeline
  double queuedSeconds_ = 0;     // exact end of the timeline, so no rounding accumulates
  int64_t queuedSamples_ = 0;    // the same end, in samples
  int64_t handedSamples_ = 0;    // samples already given to the sink
  std::vector<int16_t> buffer_;
  std::function<void(int, double)> toneObserver_;
};

}  // namespace pc
