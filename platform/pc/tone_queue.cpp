#include "platform/pc/tone_queue.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/pc/whole_numbers.h"

namespace pc {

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
    samples[i] = static_cast<int16_t>((half & 1) ? -ToneQueue::AMPLITUDE : ToneQueue::AMPLITUDE);
  }
}

void ToneQueue::setSink(std::unique_ptr<AudioSink> sink) {
  sink_ = std::move(sink);
  // A sink is asked at each poll whether it still works.
  if (sink_) setQuiet(false);
}

void ToneQueue::queueTone(int frequencyHz, double seconds) {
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
  const int64_t end = roundedWhole(queuedSeconds_ * AudioSink::SAMPLE_RATE);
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
  setQuiet(false);
}

bool ToneQueue::busy() const { return now() < endMicros(); }

int64_t ToneQueue::sampleMicros(int64_t sample) const {
  return originMicros_ + sample * 1'000'000 / AudioSink::SAMPLE_RATE;
}

int64_t ToneQueue::endMicros() const {
  return originMicros_ + (queuedSamples_ * 1'000'000 + AudioSink::SAMPLE_RATE - 1) / AudioSink::SAMPLE_RATE;
}

void ToneQueue::handOver(const Stretch& stretch) {
  if (!sink_) return;
  buffer_.clear();
  renderSquareWave(stretch.frequencyHz, stretch.samples, buffer_);
  sink_->write(buffer_);
}

bool ToneQueue::poll() {
  if (sink_ && !sink_->working()) sink_.reset();
  if (!pending_.empty()) {
    const int64_t horizon = now() + LEAD_MICROS;
    while (!pending_.empty() && sampleMicros(handedSamples_) <= horizon) {
      const Stretch stretch = pending_.front();
      pending_.pop_front();
      handOver(stretch);
      handedSamples_ += stretch.samples;
    }
  }
  // With every note handed over and no sink to watch, nothing is left to
  // do until the next note is queued.
  setQuiet(pending_.empty() && !sink_);
  return false;  // sound is nothing the door waits for
}

int64_t ToneQueue::deadlineMicros() const {
  if (pending_.empty()) return INT64_MAX;
  return sampleMicros(handedSamples_) - LEAD_MICROS;
}

}  // namespace pc
