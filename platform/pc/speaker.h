// The PC speaker: a beep and a player for the PLAY music notation.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/play_notation.h"

namespace pc {

// Plays a PLAY string. In the foreground (MF, the default) it returns when the
// notes have sounded, calling the machine's idle() meanwhile; in the
// background (MB) it queues them and returns at once.
void playMusicString(std::string_view playString);
// A short tone on the same queue. Like the PC's own bell it is heard before
// the program goes on, so bells rung one after another stay apart.
void beep();

// Where the speaker's sound goes: mono signed 16-bit PCM at SAMPLE_RATE.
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

// The tone queue in the machine's time. Notes are laid end to end on a
// timeline that starts when a note is queued with nothing left to sound; each
// stretch goes to the sink when its start comes within a short lead of the
// clock, so a sound device never runs dry between notes. With no sink the
// queue still keeps the notes' time.
class Speaker : public IdleClient {
 public:
  static constexpr int AMPLITUDE = 8'000;  // a quarter of full scale: loud enough, not harsh
  static constexpr int BEEP_HZ = 800;
  static constexpr double BEEP_SECONDS = 0.25;
  static constexpr double BEEP_GAP_SECONDS = 0.05;
  static constexpr int64_t LEAD_MICROS = 150'000;
  static constexpr int64_t MAX_STRETCH_SAMPLES = AudioSink::SAMPLE_RATE;  // one second

  explicit Speaker(Machine& machine);
  ~Speaker() override;
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // nullptr: silent. Stretches not yet handed over go to the new sink.
  void setSink(std::unique_ptr<AudioSink> sink);
  AudioSink* sink() const { return sink_.get(); }

  // The notation's settings, kept from one string to the next.
  PlaySettings& settings() { return settings_; }

  // playMusicString and beep, on this speaker.
  void play(std::string_view playString);
  void beep();

  // Queues a tone (0 Hz: silence) of the given length after what is queued.
  void queueTone(int frequencyHz, double seconds);
  // Calls idle() until everything queued has sounded, or until the wait's
  // interruption (if set) says the program must not wait any longer, or the
  // host asks the program to hurry.
  void waitUntilSounded();
  // Asked after every idle() of a foreground wait; true ends the wait early
  // (the door uses it for a caller who hangs up during a tune).
  void setWaitInterruption(std::function<bool()> interrupted) { interrupted_ = std::move(interrupted); }
  // Told of every tone as it is queued (an attached sysop's terminal plays
  // them too).
  void setToneObserver(std::function<void(int frequencyHz, double seconds)> observer) {
    toneObserver_ = std::move(observer);
  }
  // True while queued notes are still to sound.
  bool busy() const;
  // The machine time at which the last queued note ends.
  int64_t endMicros() const;

  // What has been asked of the speaker so far, for the sysop's diagnostics
  // and for tests of the door.
  struct Counts {
    int64_t strings = 0;  // PLAY strings interpreted
    int64_t notes = 0;    // notes queued (rests not counted)
    int64_t beeps = 0;
  };
  const Counts& counts() const { return counts_; }

  bool poll() override;
  int64_t deadlineMicros() const override;

 private:
  struct Stretch {
    int frequencyHz;
    int64_t samples;
  };
  int64_t now() const { return machine_.clock().monotonicMicros(); }
  int64_t sampleMicros(int64_t sample) const;
  void handOver(const Stretch& stretch);

  Machine& machine_;
  std::unique_ptr<AudioSink> sink_;
  PlaySettings settings_;
  Counts counts_;
  std::deque<Stretch> pending_;  // queued, not yet handed to the sink
  int64_t originMicros_ = 0;     // machine time of sample 0 of the timeline
  double queuedSeconds_ = 0;     // exact end of the timeline, so no rounding accumulates
  int64_t queuedSamples_ = 0;    // the same end, in samples
  int64_t handedSamples_ = 0;    // samples already given to the sink
  std::vector<int16_t> buffer_;
  std::vector<PlayTone> tones_;
  std::function<bool()> interrupted_;
  std::function<void(int, double)> toneObserver_;
};

}  // namespace pc
