#include "platform/pc/speaker.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

namespace pc {

void playMusicString(std::string_view playString) { machine().speaker().play(playString); }

void beep() { machine().speaker().beep(); }

Speaker& Machine::speaker() {
  if (!speaker_) speaker_ = std::make_shared<Speaker>(*this);
  return *speaker_;
}

void renderSquareWave(int frequencyHz, int64_t sampleCount, std::vector<int16_t>& out) {
  if (sampleCount <= 0) return;
  const size_t first = out.size();
  out.resize(first + static_cast<size_t>(sampleCount));
  int16_t* samples = out.data() + first;
  if (frequencyHz <= 0) {
    for (int64_t i = 0; i < sampleCount; ++i) samples[i] = 0;
    return;
  }
  // The half period a sample falls in, counted exactly in integers so that a
  // long note keeps its pitch to the last sample.
  const int64_t halvesPerSecond = int64_t{2} * frequencyHz;
  for (int64_t i = 0; i < sampleCount; ++i) {
    int64_t half = i * halvesPerSecond / AudioSink::SAMPLE_RATE;
    samples[i] = static_cast<int16_t>((half & 1) ? -Speaker::AMPLITUDE : Speaker::AMPLITUDE);
  }
}

Speaker::Speaker(Machine& machine) : machine_(machine) { machine_.addIdleClient(*this); }

Speaker::~Speaker() { machine_.removeIdleClient(*this); }

void Speaker::setSink(std::unique_ptr<AudioSink> sink) { sink_ = std::move(sink); }

void Speaker::play(std::string_view playString) {
  ++counts_.strings;
  tones_.clear();
  interpretPlayString(playString, settings_, tones_);
  for (const PlayTone& tone : tones_) {
    if (tone.frequencyHz > 0) {
      ++counts_.notes;
      queueTone(tone.frequencyHz, tone.soundSeconds);
    }
    queueTone(0, tone.silenceSeconds);
  }
  poll();
  if (!settings_.background) waitUntilSounded();
}

void Speaker::beep() {
  ++counts_.beeps;
  queueTone(BEEP_HZ, BEEP_SECONDS);
  queueTone(0, BEEP_GAP_SECONDS);
  poll();
  waitUntilSounded();
}

void Speaker::queueTone(int frequencyHz, double seconds) {
  if (!(seconds > 0)) return;
  if (toneObserver_) toneObserver_(frequencyHz, seconds);
  // Nothing left to sound: the new note starts now, on a fresh timeline.
  if (pending_.empty() && now() >= endMicros()) {
    originMicros_ = now();
    queuedSeconds_ = 0;
    queuedSamples_ = 0;
    handedSamples_ = 0;
  }
  queuedSeconds_ += seconds;
  const int64_t end = std::llround(queuedSeconds_ * AudioSink::SAMPLE_RATE);
  const int64_t samples = end - queuedSamples_;
  queuedSamples_ = end;
  if (samples <= 0) return;
  const int hz = frequencyHz > 0 ? frequencyHz : 0;
  int64_t left = samples;
  // Rests in a row become one silence, but no stretch grows past a second:
  // a string of long rests must not be rendered in one piece. A whole
  // second of a whole number of hertz ends on a full period, so a note cut
  // there goes on seamlessly.
  if (hz == 0 && !pending_.empty() && pending_.back().frequencyHz == 0) {
    const int64_t take = std::min(left, MAX_STRETCH_SAMPLES - pending_.back().samples);
    pending_.back().samples += take;
    left -= take;
  }
  while (left > 0) {
    const int64_t take = std::min(left, MAX_STRETCH_SAMPLES);
    pending_.push_back(Stretch{hz, take});
    left -= take;
  }
}

void Speaker::waitUntilSounded() {
  for (;;) {
    const int64_t end = endMicros();
    const int64_t t = now();
    // A program told to end at once does not wait for its notes.
    if (t >= end || machine_.hurryRequested()) return;
    machine_.idle(std::chrono::microseconds(end - t));
    if (interrupted_ && interrupted_()) return;
  }
}

bool Speaker::busy() const { return now() < endMicros(); }

int64_t Speaker::sampleMicros(int64_t sample) const {
  return originMicros_ + sample * 1'000'000 / AudioSink::SAMPLE_RATE;
}

int64_t Speaker::endMicros() const {
  return originMicros_ + (queuedSamples_ * 1'000'000 + AudioSink::SAMPLE_RATE - 1) / AudioSink::SAMPLE_RATE;
}

void Speaker::handOver(const Stretch& stretch) {
  if (!sink_) return;
  buffer_.clear();
  renderSquareWave(stretch.frequencyHz, stretch.samples, buffer_);
  sink_->write(buffer_);
}

bool Speaker::poll() {
  if (sink_ && !sink_->working()) sink_.reset();
  const int64_t horizon = now() + LEAD_MICROS;
  while (!pending_.empty() && sampleMicros(handedSamples_) <= horizon) {
    const Stretch stretch = pending_.front();
    pending_.pop_front();
    handOver(stretch);
    handedSamples_ += stretch.samples;
  }
  return false;  // sound is nothing the door waits for
}

int64_t Speaker::deadlineMicros() const {
  if (pending_.empty()) return INT64_MAX;
  return sampleMicros(handedSamples_) - LEAD_MICROS;
}

}  // namespace pc
