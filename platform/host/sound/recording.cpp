/*
 * Tallies writes until the failure limit, storing only the samples that fit.
 */
#include "platform/host/sound/recording.h"

#include <algorithm>

namespace host {

void RecordingSink::write(std::span<const int16_t> samples) {
  AudioRecording& r = *recording_;
  if (r.writes >= r.failAfterWrites) return;
  ++r.writes;
  r.totalSamples += static_cast<int64_t>(samples.size());
  r.largestWrite = std::max(r.largestWrite, static_cast<int64_t>(samples.size()));
  // The test keeps the unsigned subtraction from wrapping; with keepLimit 10 and 8 stored, a write
  // of 5 keeps 2.
  size_t room = r.keepLimit > r.samples.size() ? r.keepLimit - r.samples.size() : 0;
  size_t n = std::min(room, samples.size());
  r.samples.insert(r.samples.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace host
