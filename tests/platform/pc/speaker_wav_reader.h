// Reads back what the speaker wrote and measures it the way an ear with a
// stopwatch would: runs of sound and silence, and each sound's pitch from its
// zero crossings.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace speaker_test {

struct Wav {
  bool valid = false;
  uint32_t riffSize = 0, dataSize = 0, sampleRate = 0;
  uint16_t format = 0, channels = 0, bitsPerSample = 0;
  size_t fileSize = 0;
  std::vector<int16_t> samples;
};

inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}
inline uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

inline Wav readWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wav w;
  w.fileSize = b.size();
  if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " || std::string(b.begin() + 36, b.begin() + 40) != "data")
    return w;
  w.riffSize = le32(b, 4);
  w.format = le16(b, 20);
  w.channels = le16(b, 22);
  w.sampleRate = le32(b, 24);
  w.bitsPerSample = le16(b, 34);
  w.dataSize = le32(b, 40);
  w.valid = w.riffSize == 36 + w.dataSize && w.dataSize + 44 <= b.size() && w.format == 1;
  for (size_t i = 44; i + 1 < b.size() && i < 44 + size_t{w.dataSize}; i += 2)
    w.samples.push_back(static_cast<int16_t>(le16(b, i)));
  return w;
}

// A stretch of sound (hz > 0) or of silence (hz = 0).
struct Run {
  double hz = 0;
  int64_t start = 0;
  int64_t length = 0;
};

// Pitch from the sign changes: half periods between the first and the last.
inline double pitchOf(const std::vector<int16_t>& s, int64_t start, int64_t length, int rate) {
  int64_t first = -1, last = -1, changes = 0;
  for (int64_t i = start + 1; i < start + length; ++i) {
    if ((s[i] > 0) != (s[i - 1] > 0)) {
      if (first < 0) first = i;
      last = i;
      ++changes;
    }
  }
  if (changes < 2) return 0;
  return (changes - 1) / 2.0 * rate / static_cast<double>(last - first);
}

inline std::vector<Run> runsOf(const std::vector<int16_t>& s, int rate = 44'100) {
  std::vector<Run> runs;
  int64_t n = static_cast<int64_t>(s.size());
  int64_t i = 0;
  while (i < n) {
    bool sound = s[i] != 0;
    int64_t j = i;
    while (j < n && (s[j] != 0) == sound) ++j;
    Run r;
    r.start = i;
    r.length = j - i;
    r.hz = sound ? pitchOf(s, i, j - i, rate) : 0;
    if (sound && r.hz == 0) r.hz = -1;  // sound too short to measure
    runs.push_back(r);
    i = j;
  }
  return runs;
}

}  // namespace speaker_test
