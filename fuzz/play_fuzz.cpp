// PLAY strings: the notation read on its own, then the same string through
// the machine's speaker (no sound device: the queue keeps time alone). The
// settings stay in their ranges and every tone is one a speaker can sound.
#include <cmath>

#include "fuzz/fuzz_door.h"
#include "platform/pc/play_notation.h"
#include "platform/pc/speaker.h"

namespace {

void checkSettings(const pc::PlaySettings& s) {
  using S = pc::PlaySettings;
  if (s.octave < S::MIN_OCTAVE || s.octave > S::MAX_OCTAVE) std::abort();
  if (s.length < S::MIN_LENGTH || s.length > S::MAX_LENGTH) std::abort();
  if (s.tempo < S::MIN_TEMPO || s.tempo > S::MAX_TEMPO) std::abort();
}

void checkTone(const pc::PlayTone& t) {
  if (t.frequencyHz < 0 || t.frequencyHz > pc::OCTAVE6_HZ.back()) std::abort();
  if (!std::isfinite(t.soundSeconds) || !std::isfinite(t.silenceSeconds)) std::abort();
  if (t.soundSeconds < 0 || t.silenceSeconds < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::bytesOf(data, size);
  pc::PlaySettings settings;
  std::vector<pc::PlayTone> tones;
  pc::interpretPlayString(text, settings, tones);
  checkSettings(settings);
  for (const pc::PlayTone& t : tones) checkTone(t);

  // The speaker queue: a foreground string returns when it has sounded, a
  // background one (MB) leaves its notes queued.
  // No note lasts longer than a dotted whole at the slowest tempo (under 15 s)
  // and each takes at least one character.
  fuzz::freshDoor(60 + 15 * static_cast<int64_t>(size));
  pc::Speaker& speaker = pc::machine().speaker();
  bool ended = fuzz::endsProgram([&] { pc::playMusicString(text); });
  checkSettings(speaker.settings());
  if (!ended && !speaker.settings().background && speaker.busy()) std::abort();
  return 0;
}
