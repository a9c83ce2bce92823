// The tone queue in the machine's time: foreground play waits through idle(),
// background play goes on with the clock, the beep, failing sinks.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/host/sound/recording.h"
#include "platform/pc/speaker.h"
#include "tests/platform/pc/speaker_wav_reader.h"
#include "tests/support/test_machine.h"

namespace {

constexpr int RATE = pc::AudioSink::SAMPLE_RATE;

class SpeakerQueue : public testing::Test {
 protected:
  void SetUp() override {
    host_ = &test::freshMachine();
    recording_ = std::make_shared<host::AudioRecording>();
    speaker().setSink(std::make_unique<host::RecordingSink>(recording_));
  }
  pc::Speaker& speaker() { return pc::machine().speaker(); }
  int64_t now() const { return host_->fakeClock().monotonicMicros(); }
  // Lets the machine run for a while, as the door's wait loops do.
  void runFor(int64_t micros) {
    const int64_t end = now() + micros;
    while (now() < end) pc::machine().idle(std::chrono::microseconds(end - now()));
  }

  test::TestHost* host_ = nullptr;
  std::shared_ptr<host::AudioRecording> recording_;
};

TEST_F(SpeakerQueue, ForegroundPlayReturnsAfterItsNotesHaveSoundedCallingIdleMeanwhile) {
  const int64_t start = now();
  const uint64_t idlesBefore = pc::machine().idleCount();
  pc::playMusicString("T120 L4 C D");  // two quarter notes: one second
  EXPECT_NEAR(static_cast<double>(now() - start), 1'000'000.0, 1.0);
  // Each note's end is a deadline of the queue: at least one wait a note.
  EXPECT_GE(pc::machine().idleCount() - idlesBefore, 2u);
  EXPECT_FALSE(speaker().busy());
  EXPECT_EQ(recording_->totalSamples, RATE);
}

TEST_F(SpeakerQueue, KeysTypedDuringForegroundPlayWaitInTheKeyboard) {
  host_->typeTextAt(300'000, "y");
  pc::playMusicString("C");
  EXPECT_EQ(pc::machine().keyboard().readNoWait(), "y");
}

// Told to hurry, the program waits for no tune and no beep; the notes
// queued still sound on.
TEST_F(SpeakerQueue, ARequestToHurryEndsEveryForegroundWait) {
  const int64_t start = now();
  host_->actAt(300'000, [&] { host_->hurry = true; });
  pc::playMusicString("T120 L1 C D");  // four seconds
  EXPECT_LT(now() - start, 400'000);
  const int64_t afterTune = now();
  pc::beep();
  EXPECT_EQ(now(), afterTune);
  EXPECT_TRUE(speaker().busy());
}

TEST_F(SpeakerQueue, BackgroundPlayReturnsAtOnceAndTheNotesComeOutWithTheClock) {
  const int64_t start = now();
  pc::playMusicString("MB T120 L4 C D E");
  EXPECT_EQ(now(), start);
  EXPECT_TRUE(speaker().busy());
  // Only what is due within the lead has gone out so far: the first note.
  EXPECT_LT(recording_->totalSamples, RATE / 2 + 1);
  runFor(600'000);
  // C with its silence, and D's sounding part, which began at 0.5 s; D's
  // silence starts at 0.9375 s, beyond the lead.
  EXPECT_EQ(recording_->totalSamples, 22'050 + 19'294);
  runFor(1'000'000);
  EXPECT_FALSE(speaker().busy());
  EXPECT_EQ(recording_->totalSamples, RATE * 3 / 2);
  auto runs = speaker_test::runsOf(recording_->samples);
  ASSERT_EQ(runs.size(), 6u);
  EXPECT_NEAR(runs[4].hz, 1318, 0.5);  // E of octave 4: 5274/4 = 1318.5, to the even 1318
}

TEST_F(SpeakerQueue, IdleWakesForTheNextBackgroundNote) {
  // A deadline at each note boundary (less the lead) so a long idle() still
  // hands the next stretch over in time.
  const int64_t start = now();
  pc::playMusicString("MB L2 T120 C C");  // a second each, 7/8 sounding
  const double sample = 1e6 / RATE;
  EXPECT_NEAR(static_cast<double>(speaker().deadlineMicros()),
              static_cast<double>(start + 875'000 - pc::Speaker::LEAD_MICROS), sample);
  runFor(800'000);
  EXPECT_EQ(recording_->writes, 2);  // the first note and the silence after it
  EXPECT_NEAR(static_cast<double>(speaker().deadlineMicros()),
              static_cast<double>(start + 1'000'000 - pc::Speaker::LEAD_MICROS), sample);
  runFor(1'200'000);
  EXPECT_EQ(recording_->writes, 4);
  EXPECT_EQ(speaker().deadlineMicros(), INT64_MAX);  // nothing left to hand over
}

TEST_F(SpeakerQueue, ForegroundAfterBackgroundWaitsForTheWholeQueue) {
  const int64_t start = now();
  pc::playMusicString("MB C");
  pc::playMusicString("MF C");
  EXPECT_NEAR(static_cast<double>(now() - start), 1'000'000.0, 1.0);
}

TEST_F(SpeakerQueue, BackgroundModeCarriesToTheNextString) {
  pc::playMusicString("MB");
  const int64_t start = now();
  pc::playMusicString("C C C");
  EXPECT_EQ(now(), start);
  EXPECT_NEAR(static_cast<double>(speaker().endMicros() - start), 1'500'000.0, 1.0);
}

TEST_F(SpeakerQueue, NotesQueuedAfterTheQueueRanDryStartWhenQueued) {
  pc::playMusicString("C");
  runFor(2'000'000);  // the door goes on in silence
  const int64_t start = now();
  pc::playMusicString("C");
  EXPECT_NEAR(static_cast<double>(now() - start), 500'000.0, 1.0);
  EXPECT_EQ(recording_->totalSamples, RATE);  // the pause is not rendered
}

TEST_F(SpeakerQueue, BeepIsAQuarterSecondAt800HzHeardBeforeTheDoorGoesOn) {
  const int64_t start = now();
  pc::beep();
  pc::beep();
  EXPECT_NEAR(static_cast<double>(now() - start),
              2e6 * (pc::Speaker::BEEP_SECONDS + pc::Speaker::BEEP_GAP_SECONDS), 1.0);
  auto runs = speaker_test::runsOf(recording_->samples);
  // Two bells rung one after the other stay two tones.
  ASSERT_EQ(runs.size(), 4u);
  for (int i : {0, 2}) {
    EXPECT_NEAR(runs[i].hz, 800, 0.5);
    EXPECT_EQ(runs[i].length, RATE / 4);
  }
  EXPECT_EQ(speaker().counts().beeps, 2);
}

TEST_F(SpeakerQueue, NoSinkStillKeepsTheNotesTime) {
  speaker().setSink(nullptr);
  const int64_t start = now();
  pc::playMusicString("T240 C C C C");
  EXPECT_NEAR(static_cast<double>(now() - start), 1'000'000.0, 1.0);
  EXPECT_EQ(speaker().counts().notes, 4);
}

TEST_F(SpeakerQueue, AFailingDeviceFallsBackToSilenceAndKeepsTime) {
  recording_->failAfterWrites = 1;
  const int64_t start = now();
  pc::playMusicString("C D E");
  EXPECT_NEAR(static_cast<double>(now() - start), 1'500'000.0, 1.0);
  EXPECT_EQ(speaker().sink(), nullptr);
  EXPECT_EQ(recording_->writes, 1);
}

TEST_F(SpeakerQueue, TenThousandNotesInTheBackgroundDoNotHoldTheDoor) {
  recording_->keepLimit = 0;  // count only
  std::string many;
  while (many.size() < 10'000) many += "C64";
  pc::playMusicString("MB T255" + many);
  EXPECT_TRUE(speaker().busy());
  runFor(speaker().endMicros() - now());
  EXPECT_FALSE(speaker().busy());
  // Every sixty-fourth note at T255 lasts 240 / (64 x 255) s.
  const double notes = static_cast<double>(many.size() / 3);
  EXPECT_NEAR(static_cast<double>(recording_->totalSamples), notes * 240.0 / (64 * 255) * RATE, 1.0);
}

TEST_F(SpeakerQueue, LongRestsAndNotesGoOutInPiecesOfASecondAtMost) {
  // Thirty seconds of rests and a 7.5 s note, all queued at once.
  pc::playMusicString("MB T32 L1 P1 P1 P1 P1 ML C");
  EXPECT_NEAR(static_cast<double>(speaker().endMicros() - now()), 37.5e6, 1.0);
  runFor(speaker().endMicros() - now());
  EXPECT_EQ(recording_->totalSamples, int64_t{RATE} * 75 / 2);
  EXPECT_LE(recording_->largestWrite, RATE);
  // The note cut into pieces still sounds as one unbroken square wave.
  auto runs = speaker_test::runsOf(recording_->samples);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].length, RATE * 15 / 2);
  EXPECT_NEAR(runs[1].hz, 1046, 0.01);
}

TEST_F(SpeakerQueue, SettingsLastForTheMachinesLifeOnly) {
  pc::playMusicString("O1 T60 MB");
  EXPECT_EQ(speaker().settings().octave, 1);
  test::freshMachine();
  EXPECT_EQ(pc::machine().speaker().settings().octave, 4);
  EXPECT_FALSE(pc::machine().speaker().settings().background);
}

}  // namespace
