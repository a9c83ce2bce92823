// The PLAY notation on its own: pitches, lengths and what malformed strings
// leave over.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/play_notation.h"

namespace {

// The caller's settings are updated in place, so a test can inspect what one string left behind or
// carry it into the next.
std::vector<pc::PlayTone> interpret(const std::string& text, pc::PlaySettings& settings) {
  std::vector<pc::PlayTone> tones;
  pc::interpretPlayString(text, settings, tones);
  return tones;
}

std::vector<pc::PlayTone> interpret(const std::string& text) {
  pc::PlaySettings settings;
  return interpret(text, settings);
}

// A rest shows up as 0, so silence keeps its place in the sequence.
std::vector<int> pitches(const std::vector<pc::PlayTone>& tones) {
  std::vector<int> hz;
  for (const auto& t : tones) hz.push_back(t.frequencyHz);
  return hz;
}

TEST(NoteFrequency, EachOctaveHalvesOctaveSixRoundingToTheNearestHertz) {
  struct Case {
    int octave, semitone, hz;
  };
  // Expected values are the whole-hertz pitch of octave six divided once by 2^(6 - octave), then
  // rounded. Octave 4, semitone 0 is 4186 / 4 = 1046.5, which gives 1046.
  const Case cases[] = {
      {6, 0, 4186}, {6, 11, 7902}, {5, 9, 3520},
      {4, 0, 1046},  // 1046.5: a half goes to the even neighbour
      {4, 3, 1244},  // 1244.5
      {4, 1, 1109},  // 1108.75
      {3, 2, 587},   // 587.375, not 588 as halving a rounded 1175 would give
      {0, 0, 65},    // 65.41
      {0, 2, 73},    // 73.42
      {0, 11, 123},  // 123.47
  };
  for (const auto& c : cases) EXPECT_EQ(pc::noteFrequency(c.octave, c.semitone), c.hz) << c.octave << "/" << c.semitone;
  // An octave outside 0-6 or a semitone outside 0-11 gives 0 instead of a pitch.
  EXPECT_EQ(pc::noteFrequency(7, 0), 0);
  EXPECT_EQ(pc::noteFrequency(-1, 0), 0);
  EXPECT_EQ(pc::noteFrequency(4, 12), 0);
}

// A note lasts 240 / (length * tempo) seconds, so a quarter note at tempo 120 takes 240 / 480 =
// 0.5. Each dot adds half of what the previous one added: three dots give 1 + 0.5 + 0.25 + 0.125 =
// 1.875.
TEST(NoteSeconds, LengthTempoAndDots) {
  EXPECT_DOUBLE_EQ(pc::noteSeconds(4, 0, 120), 0.5);
  EXPECT_DOUBLE_EQ(pc::noteSeconds(1, 0, 32), 7.5);
  EXPECT_DOUBLE_EQ(pc::noteSeconds(64, 0, 255), 240.0 / (64 * 255));
  EXPECT_DOUBLE_EQ(pc::noteSeconds(4, 1, 120), 0.75);
  EXPECT_DOUBLE_EQ(pc::noteSeconds(4, 3, 120), 0.5 * 1.875);
}

TEST(PlayString, SettingsChangeAsTheStringGoesAndStay) {
  pc::PlaySettings s;
  EXPECT_TRUE(interpret("o2 l16 t200 ms mb", s).empty());
  EXPECT_EQ(s.octave, 2);
  EXPECT_EQ(s.length, 16);
  EXPECT_EQ(s.tempo, 200);
  EXPECT_EQ(s.articulation, pc::Articulation::STACCATO);
  EXPECT_TRUE(s.background);
  interpret("MF ML >>", s);
  EXPECT_FALSE(s.background);
  EXPECT_EQ(s.articulation, pc::Articulation::LEGATO);
  EXPECT_EQ(s.octave, 4);
  interpret(">>>>>> <", s);  // stops at the top octave
  EXPECT_EQ(s.octave, 5);
}

TEST(PlayString, SharpOnBAndFlatOnCCrossIntoTheNeighbouringOctave) {
  // B# in octave 3 is the C of octave 4, 1046 Hz. C- in octave 4 is the B of octave 3: 7902 / 8 =
  // 987.75, rounded to 988.
  EXPECT_EQ(pitches(interpret("O3 B# O4 C-")), (std::vector<int>{1046, 988}));
  // Beyond the seven octaves nothing can sound: the note is skipped.
  EXPECT_EQ(pitches(interpret("O6 B# O0 C- D")), (std::vector<int>{73}));
}

struct MalformedCase {
  const char* name;
  std::string text;
  std::vector<int> pitches;  // what still plays, 0 for a rest
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

// Each string starts from default settings, where C sounds at 1046 Hz in octave 4. A valid note
// after the bad part shows that reading carries on. N counts from 1 with twelve notes to an
// octave, so N49 is that same C, while N0 is a rest.
const std::vector<MalformedCase> MALFORMED = {
    {"unknown_letters", "HIJKQRSUVWXYZ!?;= C", {1046}},
    {"note_lengths_0_and_above_64", "C0 C65 C99999999999999 D", {1175}},
    {"default_length_out_of_range_keeps_the_old", "L0 C L65 C L", {1046, 1046}},
    {"rests_out_of_range_or_without_length", "P0 P65 P P. C", {1046}},
    {"octave_above_6_or_missing", "O7 C O99 C O C", {1046, 1046, 1046}},
    {"tempo_out_of_range", "T31 T256 T0 T", {}},
    {"only_blanks", "     \t  ", {}},
    {"empty", "", {}},
    {"m_without_a_mode_letter", "MX MC", {1046}},
    {"doubled_accidental_skips_the_extra_sign", "C## D", {1109, 1175}},
    {"note_number_above_84", "N85 N0 N49", {0, 1046}},
};

class MalformedTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTest, PlaysWhatIsValidAndSkipsTheRest) {
  EXPECT_EQ(pitches(interpret(GetParam().text)), GetParam().pitches);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Strings, MalformedTest, testing::ValuesIn(MALFORMED),
                         [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

TEST(PlayString, OutOfRangeValuesLeaveTheSettingsAlone) {
  pc::PlaySettings s;
  interpret("T31 T256 O7 L0 L65", s);
  EXPECT_EQ(s.tempo, 120);
  EXPECT_EQ(s.octave, 4);
  EXPECT_EQ(s.length, 4);
  auto tones = interpret("C", s);
  ASSERT_EQ(tones.size(), 1u);
  // Sound and silence together make up the note's full length, here a quarter note at the
  // untouched tempo of 120.
  EXPECT_DOUBLE_EQ(tones[0].soundSeconds + tones[0].silenceSeconds, 0.5);
}

// Ten thousand characters of anything, and endless dots: every note stays
// within the longest one the notation allows (a dotted whole note at T32).
TEST(PlayString, TenThousandCharactersNeverMakeANoteLongerThanTheLongestValidOne) {
  // With 64 dots the factor has practically reached its limit of 2, so the bound is about 2 * 7.5
  // = 15 s.
  const double longest = pc::noteSeconds(1, 64, 32);
  std::vector<std::string> inputs;
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 10'000; ++i) {
    // A fixed seed and wrapping 32-bit arithmetic give the same noise on every run. The bytes come
    // from the upper half because the low bits of such a generator repeat quickly.
    x = x * 1'103'515'245u + 12'345u;
    noise += static_cast<char>(x >> 16);
  }
  inputs.push_back(noise);
  inputs.push_back("L1 T32 C" + std::string(10'000, '.'));
  inputs.push_back("P1" + std::string(9'998, '.'));
  // A length of 9,999 digits is far beyond any integer type, so reading it must not wrap round to
  // a valid length.
  inputs.push_back("C" + std::string(9'999, '9'));
  std::string manyNotes;
  while (manyNotes.size() < 10'000) manyNotes += "a#64.";
  inputs.push_back(manyNotes);
  for (const auto& text : inputs) {
    pc::PlaySettings s;
    auto tones = interpret(text, s);
    for (const auto& t : tones) {
      EXPECT_GT(t.soundSeconds + t.silenceSeconds, 0);
      EXPECT_LE(t.soundSeconds + t.silenceSeconds, longest);
    }
    EXPECT_GE(s.tempo, 32);
    EXPECT_LE(s.tempo, 255);
  }
  // Each repeat is five characters, so 10,000 characters hold exactly 2000 notes, and none may be
  // dropped or split.
  EXPECT_EQ(interpret(manyNotes).size(), 2000u);
}

}  // namespace
