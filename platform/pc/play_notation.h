// The PLAY music notation: note letters, lengths, dots, octaves, tempo,
// articulation and foreground/background play, turned into timed tones.
#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace pc {

enum class Articulation {
  NORMAL,    // MN: sounds seven eighths of the length
  LEGATO,    // ML: the full length
  STACCATO,  // MS: three quarters
};

// What a PLAY string may change; it carries over to the next string.
struct PlaySettings {
  static constexpr int MIN_OCTAVE = 0, MAX_OCTAVE = 6;
  static constexpr int MIN_LENGTH = 1, MAX_LENGTH = 64;
  static constexpr int MIN_TEMPO = 32, MAX_TEMPO = 255;

  int octave = 4;
  int length = 4;    // L: 1 whole, 2 half, 4 quarter ...
  int tempo = 120;   // quarter notes per minute
  Articulation articulation = Articulation::NORMAL;
  bool background = false;  // MB: queue the notes and go on
};

// One note or rest: frequencyHz is 0 for a rest. A note sounds for
// soundSeconds and is silent for silenceSeconds after it.
struct PlayTone {
  int frequencyHz = 0;
  double soundSeconds = 0;
  double silenceSeconds = 0;
};

// The twelve semitones C to B of octave 6; each octave below halves them.
inline constexpr std::array<int, 12> OCTAVE6_HZ = {4186, 4435, 4699, 4978, 5274, 5588,
                                                   5920, 6272, 6645, 7040, 7459, 7902};

// The frequency of a semitone (0 = C .. 11 = B) in an octave of 0..6: the
// octave-6 value halved once per octave below, rounded to the nearest hertz
// with halves going to the even neighbour (so the C of octave 4 is 1046).
// Returns 0 outside those ranges.
int noteFrequency(int octave, int semitone);

// Seconds of a note of length n (1..64) with the given dots at a tempo:
// 240 / (n x tempo), each dot adding half of what the one before added.
double noteSeconds(int length, int dots, int tempo);

// Interprets one string. Letters may be in either case and blanks are
// skipped; anything malformed (an unknown letter, a length, octave or tempo
// out of range, a missing number) is skipped and the rest still plays.
// Updates the settings as the string goes and appends its notes and rests.
void interpretPlayString(std::string_view text, PlaySettings& settings, std::vector<PlayTone>& tones);

}  // namespace pc
