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
#include "platform/pc/tone_queue.h"

namespace pc {

// Plays a PLAY string. In the foreground (MF, the default) it returns when the
// notes have sounded, calling the machine's idle() meanwhile; in the
// background (MB) it queues them and returns at once.
void playMusicString(std::string_view playString);
// A short tone on the same queue. Like the PC's own bell it is heard before
// the program goes on, so bells rung one after another stay apart.
void beep();

// The machine's speaker: the tone queue in the machine's time, polled from
// its idle(), with the PLAY notation and the bell on top.
class Speaker : public ToneQueue {
 public:
  static constexpr int BEEP_HZ = 800;
  static constexpr double BEEP_SECONDS = 0.25;
  static constexpr double BEEP_GAP_SECONDS = 0.05;

  explicit Speaker(Machine& machine);
  ~Speaker() override;

  // The notation's settings, kept from one string to the next.
  PlaySettings& settings() { return settings_; }

  // playMusicString and beep, on this speaker.
  void play(std::string_view playString);
  void beep();

  // Calls idle() until everything queued has sounded, or until the wait's
  // interruption (if set) says the program must not wait any longer, or the
  // host asks the program to hurry.
  void waitUntilSounded();
  // Asked after every idle() of a foreground wait; true ends the wait early
  // (the door uses it for a caller who hangs up during a tune).
  void setWaitInterruption(std::function<bool()> interrupted) { interrupted_ = std::move(interrupted); }

  // What has been asked of the speaker so far, for the sysop's diagnostics
  // and for tests of the door.
  struct Counts {
    int64_t strings = 0;  // PLAY strings interpreted
    int64_t notes = 0;    // notes queued (rests not counted)
    int64_t beeps = 0;
  };
  const Counts& counts() const { return counts_; }

 private:
  Machine& machine_;
  PlaySettings settings_;
  Counts counts_;
  std::vector<PlayTone> tones_;
  std::function<bool()> interrupted_;
};

}  // namespace pc
