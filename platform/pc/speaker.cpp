/*
 * Turns PLAY strings and bells into timed tones on the inherited queue, then idles the machine
 * until the queue's end time passes, unless the music plays in the background.
 */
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

Speaker::Speaker(Machine& machine) : ToneQueue(machine.clock()), machine_(machine) { machine_.addIdleClient(*this); }

Speaker::~Speaker() { machine_.removeIdleClient(*this); }

void Speaker::play(std::string_view playString) {
  ++counts_.strings;
  tones_.clear();
  interpretPlayString(playString, settings_, tones_);
  for (const PlayTone& tone : tones_) {
    if (tone.frequencyHz > 0) {
      ++counts_.notes;
      queueTone(tone.frequencyHz, tone.soundSeconds);
    }
    // A rest queues this part alone; a length of zero adds nothing, as queueTone ignores it.
    queueTone(0, tone.silenceSeconds);
  }
  poll();
  // Tested after interpretation, so an MB or MF in this very string already decides the wait.
  if (!settings_.background) waitUntilSounded();
}

void Speaker::beep() {
  ++counts_.beeps;
  queueTone(BEEP_HZ, BEEP_SECONDS);
  queueTone(0, BEEP_GAP_SECONDS);
  poll();
  waitUntilSounded();
}

void Speaker::waitUntilSounded() {
  for (;;) {
    // Read again on each pass, since tones queued during idle() push the end back.
    const int64_t end = endMicros();
    const int64_t t = now();
    // A program told to end at once does not wait for its notes.
    if (t >= end || machine_.hurryRequested()) return;
    machine_.idle(std::chrono::microseconds(end - t));
    if (interrupted_ && interrupted_()) return;
  }
}

}  // namespace pc
