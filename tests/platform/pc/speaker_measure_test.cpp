// Strings played into a WAV file and measured back: pitch from zero
// crossings, lengths of notes and rests in samples.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/host/sound/wav.h"
#include "platform/pc/speaker.h"
#include "tests/platform/pc/speaker_wav_reader.h"
#include "tests/support/test_machine.h"

namespace {

using speaker_test::Run;

constexpr int RATE = pc::AudioSink::SAMPLE_RATE;
constexpr double ANY_PITCH = -2;

struct Expected {
  double hz;  // 0: silence
  double seconds;
};

std::string wavPath(const std::string& name) {
  return testing::TempDir() + "speaker_" + std::to_string(::getpid()) + "_" + name + ".wav";
}

// Plays the strings on a fresh machine into a WAV file, lets every note
// sound, and reads the file back.
speaker_test::Wav playIntoWav(const std::vector<std::string>& strings, const std::string& name) {
  test::freshMachine();
  const std::string path = wavPath(name);
  std::string error;
  auto sink = host::WavSink::create(path, error);
  EXPECT_TRUE(sink) << error;
  pc::Speaker& speaker = pc::machine().speaker();
  speaker.setSink(std::move(sink));
  for (const auto& s : strings) pc::playMusicString(s);
  speaker.waitUntilSounded();
  speaker.setSink(nullptr);
  speaker_test::Wav wav = speaker_test::readWav(path);
  ::unlink(path.c_str());
  return wav;
}

int64_t samplesOf(double seconds) { return std::llround(seconds * RATE); }

void expectRuns(const std::vector<Run>& runs, const std::vector<Expected>& expected) {
  ASSERT_EQ(runs.size(), expected.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    if (expected[i].hz == 0) {
      EXPECT_EQ(runs[i].hz, 0) << "expected silence";
    } else if (expected[i].hz != ANY_PITCH) {
      EXPECT_NEAR(runs[i].hz, expected[i].hz, 0.5);
    }
    // Each end is rounded to the nearest sample, so a length is within one.
    EXPECT_NEAR(static_cast<double>(runs[i].length), static_cast<double>(samplesOf(expected[i].seconds)), 1.0);
  }
}

struct MeasureCase {
  const char* name;
  std::vector<std::string> strings;
  std::vector<Expected> runs;
};

void PrintTo(const MeasureCase& c, std::ostream* os) { *os << c.name; }

// T120 L4: a quarter note is half a second and sounds 7/8 of it by default.
const std::vector<MeasureCase> MEASURE_CASES = {
    {"default_quarter_note_at_octave_4", {"C"}, {{1046, 0.4375}, {0, 0.0625}}},
    {"sharps_and_flats",
     {"L8 C# D+ E- C-"},
     // 4435/4 = 1108.75; 4978/4 = 1244.5 goes to the even 1244; C- is B of octave 3: 7902/8 = 987.75.
     {{1109, 0.21875}, {0, 0.03125}, {1244, 0.21875}, {0, 0.03125}, {1244, 0.21875}, {0, 0.03125},
      {988, 0.21875}, {0, 0.03125}}},
    {"octave_changes",
     {"O0 C O6 B O3 A > A < < A"},
     {{65, 0.4375}, {0, 0.0625}, {7902, 0.4375}, {0, 0.0625}, {880, 0.4375}, {0, 0.0625}, {1760, 0.4375},
      {0, 0.0625}, {440, 0.4375}, {0, 0.0625}}},
    {"dotted_lengths",
     {"C4. C4.. C8."},
     // 0.5 x 1.5, 0.5 x 1.75, 0.25 x 1.5
     {{1046, 0.65625}, {0, 0.09375}, {1046, 0.765625}, {0, 0.109375}, {1046, 0.328125}, {0, 0.046875}}},
    {"tempo_changes",
     {"T60 C T255 C16"},
     {{1046, 0.875}, {0, 0.125}, {1046, 240.0 / (16 * 255) * 0.875}, {0, 240.0 / (16 * 255) * 0.125}}},
    {"three_articulations",
     {"MN C MS C ML C P4"},
     {{1046, 0.4375}, {0, 0.0625}, {1046, 0.375}, {0, 0.125}, {1046, 0.5}, {0, 0.5}}},
    {"rest_joins_the_silence_after_a_note", {"C P2 C"}, {{1046, 0.4375}, {0, 1.0625}, {1046, 0.4375}, {0, 0.0625}}},
    {"settings_carried_to_the_next_strings",
     {"O2 L8 T200 MS", "C", "D"},
     // 240 / (8 x 200) = 0.15 s, three quarters sounding; 4186/16 = 261.6, 4699/16 = 293.7.
     {{262, 0.1125}, {0, 0.0375}, {294, 0.1125}, {0, 0.0375}}},
    {"lower_case_blanks_and_note_numbers",
     {"o 5 l 2 c", "N1 N84"},
     {{2093, 0.875}, {0, 0.125}, {65, 0.875}, {0, 0.125}, {7902, 0.875}, {0, 0.125}}},
    {"legato_notes_run_together", {"ML C C P4"}, {{ANY_PITCH, 1.0}, {0, 0.5}}},
};

class MeasureTest : public testing::TestWithParam<MeasureCase> {};

TEST_P(MeasureTest, PitchAndLengthOfEveryRun) {
  const MeasureCase& c = GetParam();
  speaker_test::Wav wav = playIntoWav(c.strings, c.name);
  ASSERT_TRUE(wav.valid);
  expectRuns(speaker_test::runsOf(wav.samples), c.runs);
}

INSTANTIATE_TEST_SUITE_P(Strings, MeasureTest, testing::ValuesIn(MEASURE_CASES),
                         [](const testing::TestParamInfo<MeasureCase>& info) { return info.param.name; });

// The door's two paging tunes.
const std::vector<std::string> TUNE_1_HEAD = {
    "o2 l4", "f#8 p8 a8. f#16 f#16 f#16 b8 f#8 e8", "f#8 p8 o3 c#8 o2 f#16 F#16 F#16 o3 d8 c#8 o2 a8",
    "F#8 O3 C#8 F#8 O2 F#16 e16 E16 E16 C#8 G#8 F#8 F# P2"};
const std::vector<std::string> TUNE_2 = {"MBL16T155", "p8mso1bbb8bbb8bbo2e8f#8g#8o1bb",
                                         "b8bbo2e8g#g#f#8d#8o1b8bbb8bb", "b8bbo2e8f#8g#8eg#mlb4bmsag#f#",
                                         "e8g#8e8o3bbb8bbb8bbo4e8f#8"};

int soundRuns(const std::vector<Run>& runs) {
  int n = 0;
  for (const Run& r : runs) n += r.hz != 0;
  return n;
}

TEST(PagingTunes, TuneOneLengthAndFirstNotes) {
  std::vector<std::string> tune = TUNE_1_HEAD;
  tune.insert(tune.end(), TUNE_1_HEAD.begin() + 1, TUNE_1_HEAD.end());
  speaker_test::Wav wav = playIntoWav(tune, "tune1");
  ASSERT_TRUE(wav.valid);
  // Strings 2-4 last 2.0 + 1.875 + 3.5 s at T120, and are played twice.
  EXPECT_NEAR(static_cast<double>(wav.samples.size()), 14.75 * RATE, 1.0);
  auto runs = speaker_test::runsOf(wav.samples);
  EXPECT_EQ(soundRuns(runs), 54);
  ASSERT_GE(runs.size(), 3u);
  // F#2 (5920/16) as an eighth, its silent eighth plus the rest, then A2 dotted.
  expectRuns({runs.begin(), runs.begin() + 3}, {{370, 0.21875}, {0, 0.03125 + 0.25}, {440, 0.328125}});
}

TEST(PagingTunes, TuneTwoPlaysInTheBackgroundToItsFullLength) {
  test::TestHost& host = test::freshMachine();
  const std::string path = wavPath("tune2");
  std::string error;
  pc::Speaker& speaker = pc::machine().speaker();
  speaker.setSink(host::WavSink::create(path, error));
  const int64_t before = host.fakeClock().monotonicMicros();
  for (const auto& s : TUNE_2) pc::playMusicString(s);
  EXPECT_EQ(host.fakeClock().monotonicMicros(), before) << "background play must not wait";
  EXPECT_TRUE(speaker.busy());
  speaker.waitUntilSounded();
  speaker.setSink(nullptr);
  speaker_test::Wav wav = speaker_test::readWav(path);
  ::unlink(path.c_str());
  ASSERT_TRUE(wav.valid);

  // Eighty sixteenths at T155.
  const double sixteenth = 240.0 / (16 * 155);
  EXPECT_NEAR(static_cast<double>(wav.samples.size()), 80 * sixteenth * RATE, 1.0);
  auto runs = speaker_test::runsOf(wav.samples);
  // 53 notes; the two legato Bs leave no gap, so they and the A after them
  // sound as one run.
  EXPECT_EQ(soundRuns(runs), 51);
  ASSERT_GE(runs.size(), 3u);
  // The opening eighth rest, then B of octave 1 (7902/32) staccato.
  expectRuns({runs.begin(), runs.begin() + 3}, {{0, 2 * sixteenth}, {247, 0.75 * sixteenth}, {0, 0.25 * sixteenth}});
}

}  // namespace
