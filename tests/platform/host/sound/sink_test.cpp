// The host's audio sinks and the BECKONARY_SPEAKER setting.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/process/linux_host.h"
#include "platform/host/process/setup.h"
#include "platform/host/sound/alsa.h"
#include "platform/host/sound/wav.h"
#include "platform/pc/speaker.h"
#include "tests/platform/pc/speaker_wav_reader.h"
#include "tests/support/test_machine.h"

namespace {

// The process id keeps test programs running at the same time from writing to each other's files.
std::string tempPath(const std::string& name) {
  return testing::TempDir() + "audio_" + std::to_string(::getpid()) + "_" + name;
}

TEST(WavSink, HeaderMatchesTheDataAfterEveryWrite) {
  const std::string path = tempPath("header.wav");
  std::string error;
  auto sink = host::WavSink::create(path, error);
  ASSERT_TRUE(sink) << error;

  // Read before any sample is written: create() alone must already leave a complete header that
  // announces no data.
  speaker_test::Wav empty = speaker_test::readWav(path);
  EXPECT_TRUE(empty.valid);
  EXPECT_EQ(empty.dataSize, 0u);
  EXPECT_EQ(empty.channels, 1);
  EXPECT_EQ(empty.sampleRate, 44'100u);
  EXPECT_EQ(empty.bitsPerSample, 16);

  // The two ends of the 16-bit range and the values around zero would show a mistake in sign, byte
  // order or clipping.
  const std::vector<int16_t> first = {1, -1, 32767, -32768};
  sink->write(first);
  speaker_test::Wav one = speaker_test::readWav(path);  // the sink is still open
  EXPECT_TRUE(one.valid);
  EXPECT_EQ(one.samples, first);

  sink->write(std::vector<int16_t>(1000, 7));
  speaker_test::Wav two = speaker_test::readWav(path);
  EXPECT_TRUE(two.valid);
  // Both writes count: 4 + 1000 = 1004 samples of 2 bytes are 2008 bytes of data, and the 44-byte
  // header makes the file 2052 bytes long.
  EXPECT_EQ(two.dataSize, 2u * 1004);
  EXPECT_EQ(two.fileSize, 44u + 2 * 1004);
  EXPECT_EQ(sink->samplesWritten(), 1004);
  sink.reset();
  ::unlink(path.c_str());
}

TEST(WavSink, CreateSaysWhyItCannot) {
  struct Case {
    std::string path;
    std::string reason;
  };
  // /dev/full can be opened but refuses every write for lack of space. That case passes only if
  // create() writes the header itself and checks the result, not just the opening.
  const Case cases[] = {
      {"", "no file name"},
      {"/nonexistent-dir-for-speaker/x.wav", "No such file or directory"},
      {"/dev/full", "No space left on device"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(host::WavSink::create(c.path, error), nullptr) << c.path;
    EXPECT_EQ(error, c.reason) << c.path;
  }
}

// The program may end at any moment: a child plays a background tune and
// leaves in the middle of it without running a destructor.
TEST(WavSink, FileIsValidWhenTheProgramEndsInTheMiddleOfATune) {
  const std::string path = tempPath("cut.wav");
  // The child gets a copy of the test program. It must leave through _exit, which skips
  // destructors and exit handlers; a plain return would carry on with the remaining tests in a
  // second process.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    test::freshMachine();
    std::string error;
    auto sink = host::WavSink::create(path, error);
    // Status 2 lets the parent tell a sink that could not be created from a child that got through
    // the tune.
    if (!sink) ::_exit(2);
    pc::machine().speaker().setSink(std::move(sink));
    // MB plays in the background, so the call returns while the tune still sounds. At T120 an L4
    // note lasts half a second and the seven notes 3.5 seconds; idling for 1.2 seconds ends the
    // child during the third.
    pc::playMusicString("MB T120 L4 C D E F G A B");
    pc::machine().idle(std::chrono::milliseconds(1200));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The exit status means something only if the child exited by itself and was not killed by a
  // signal, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  speaker_test::Wav wav = speaker_test::readWav(path);
  ::unlink(path.c_str());
  EXPECT_TRUE(wav.valid);
  EXPECT_EQ(wav.fileSize, 44u + wav.dataSize);
  EXPECT_GT(wav.samples.size(), 0u);
  // The whole tune would be 44,100 * 3.5 = 154,350 samples.
  EXPECT_LT(wav.samples.size(), 44'100u * 7 / 2);  // not the whole tune
}

TEST(WavSink, RestorerRewritesTheSizesEvenAfterTheSinkIsGone) {
  const std::string path = tempPath("restore.wav");
  std::string error;
  auto sink = host::WavSink::create(path, error);
  ASSERT_TRUE(sink);
  // Taken while the file is still empty and run after ten more samples and the sink's end. It must
  // therefore neither touch the sink object nor put back the size known at this point.
  auto restore = sink->restorer();
  sink->write(std::vector<int16_t>(10, 5));
  sink.reset();
  restore();  // LinuxHost runs it at exit, after the sink may have gone
  speaker_test::Wav wav = speaker_test::readWav(path);
  EXPECT_TRUE(wav.valid);
  EXPECT_EQ(wav.samples.size(), 10u);
  ::unlink(path.c_str());
}

// Runs host::setupSpeaker with a chosen BECKONARY_SPEAKER on a fresh machine for each test. The
// variable belongs to the whole process, so its earlier state is put back afterwards; the optional
// keeps "not set" apart from "set but empty".
class SpeakerSetting : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("BECKONARY_SPEAKER");
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    test::freshMachine();
  }
  void TearDown() override {
    if (saved_) ::setenv("BECKONARY_SPEAKER", saved_->c_str(), 1);
    else ::unsetenv("BECKONARY_SPEAKER");
  }
  // Not the googletest hook SetUp, from which it differs only in case: tests call this one to set
  // the variable and apply it.
  bool setUp(const std::string& value) {
    ::setenv("BECKONARY_SPEAKER", value.c_str(), 1);
    return host::setupSpeaker(linuxHost_, pc::machine());
  }
  pc::AudioSink* sink() { return pc::machine().speaker().sink(); }

  host::LinuxHost linuxHost_;
  std::optional<std::string> saved_;
};

TEST_F(SpeakerSetting, BadValuesAreRefused) {
  // "ALSA" shows that case matters and "wav" that the colon is required. A wav path that cannot be
  // created is refused as well, unlike an ALSA device that will not open.
  for (const std::string value : {"bogus", "wav:", "wav:/nonexistent-dir-for-speaker/x.wav", "ALSA", "wav"}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(setUp(value)) << value;
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("BECKONARY_SPEAKER"), std::string::npos) << value;
    EXPECT_EQ(sink(), nullptr) << value;
  }
}

TEST_F(SpeakerSetting, NoneIsSilentAndStillKeepsTime) {
  ASSERT_TRUE(setUp("none"));
  EXPECT_EQ(sink(), nullptr);
  // The cast is unchecked and relies on the test machine running on a TestHost, whose clock is
  // moved by the program and not by real time.
  test::TestHost& host = static_cast<test::TestHost&>(pc::machine().host());
  const int64_t start = host.fakeClock().monotonicMicros();
  pc::playMusicString("C");
  // Without T or L a note is a quarter at 120 beats a minute: 60 / 120 = 0.5 seconds, or 500,000
  // microseconds. Silence must take as long as sound.
  EXPECT_NEAR(static_cast<double>(host.fakeClock().monotonicMicros() - start), 500'000.0, 1.0);
}

TEST_F(SpeakerSetting, WavWritesTheFileNamed) {
  const std::string path = tempPath("setting.wav");
  ASSERT_TRUE(setUp("wav:" + path));
  ASSERT_NE(dynamic_cast<host::WavSink*>(sink()), nullptr);
  pc::playMusicString("T240 C");
  pc::machine().speaker().setSink(nullptr);
  speaker_test::Wav wav = speaker_test::readWav(path);
  EXPECT_TRUE(wav.valid);
  // A quarter note at T240 lasts 60 / 240 = 0.25 seconds, which is 44,100 / 4 = 11,025 samples.
  EXPECT_EQ(wav.samples.size(), 44'100u / 4);
  ::unlink(path.c_str());
}

TEST_F(SpeakerSetting, AnAlsaDeviceThatWillNotOpenFallsBackToSilence) {
  testing::internal::CaptureStderr();
  // True although no device was opened: the setting is well formed, so the door may start, and the
  // user is only told about the silence.
  EXPECT_TRUE(setUp("alsa:no_such_device_for_the_speaker"));
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sink(), nullptr);
  EXPECT_NE(said.find("stays silent"), std::string::npos);
  EXPECT_EQ(said.find("ALSA lib"), std::string::npos) << "the library's own chatter is kept off the terminal";
}

TEST_F(SpeakerSetting, AutoNeverFailsAndSaysNothing) {
  for (const std::string value : {"auto", ""}) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(setUp(value));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Whether a sound card was found depends on the computer, so the sink is not checked, only
    // removed before the next value is tried.
    pc::machine().speaker().setSink(nullptr);
  }
}

// ALSA's null device takes samples like a sound card but plays them nowhere.
TEST(AlsaSink, FeedsTheDeviceFromItsThreadAndStopsCleanly) {
  host::AlsaSink::quietLibraryMessages();
  std::string error;
  auto sink = host::AlsaSink::open("null", error);
  // A computer without ALSA's null device proves nothing about the sink, so the test is skipped
  // and not failed.
  if (!sink) GTEST_SKIP() << "no ALSA null device here: " << error;
  std::vector<int16_t> tone;
  pc::renderSquareWave(800, 4410, tone);
  for (int i = 0; i < 5; ++i) sink->write(tone);
  EXPECT_TRUE(sink->working());
  sink.reset();  // joins the audio thread with sound still queued
}

TEST(AlsaSink, OpeningAMissingDeviceSaysWhy) {
  host::AlsaSink::quietLibraryMessages();
  std::string error;
  EXPECT_EQ(host::AlsaSink::open("no_such_device_for_the_speaker", error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
