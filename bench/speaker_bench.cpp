// The speaker's costs: seconds of audio rendered per second of CPU for the
// PLAY interpreter plus the square-wave synthesizer, and for the whole tone
// queue on a machine whose clock jumps ahead as it waits.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_host.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker.h"

namespace {

const std::vector<std::string> TUNE_1 = {
    "o2 l4", "f#8 p8 a8. f#16 f#16 f#16 b8 f#8 e8", "f#8 p8 o3 c#8 o2 f#16 F#16 F#16 o3 d8 c#8 o2 a8",
    "F#8 O3 C#8 F#8 O2 F#16 e16 E16 E16 C#8 G#8 F#8 F# P2"};
const std::vector<std::string> TUNE_2 = {"MBL16T155", "p8mso1bbb8bbb8bbo2e8f#8g#8o1bb",
                                         "b8bbo2e8g#g#f#8d#8o1b8bbb8bb", "b8bbo2e8f#8g#8eg#mlb4bmsag#f#",
                                         "e8g#8e8o3bbb8bbb8bbo4e8f#8"};

// Interprets both paging tunes and renders every note and rest to PCM.
void BM_InterpretAndRenderTunes(benchmark::State& state) {
  std::vector<pc::PlayTone> tones;
  std::vector<int16_t> pcm;
  double audioSeconds = 0;
  for (auto _ : state) {
    pcm.clear();
    for (const auto* tune : {&TUNE_1, &TUNE_2}) {
      pc::PlaySettings settings;
      for (const auto& s : *tune) {
        tones.clear();
        pc::interpretPlayString(s, settings, tones);
        for (const auto& t : tones) {
          pc::renderSquareWave(t.frequencyHz, std::llround(t.soundSeconds * pc::AudioSink::SAMPLE_RATE), pcm);
          pc::renderSquareWave(0, std::llround(t.silenceSeconds * pc::AudioSink::SAMPLE_RATE), pcm);
        }
      }
    }
    benchmark::DoNotOptimize(pcm.data());
    audioSeconds = static_cast<double>(pcm.size()) / pc::AudioSink::SAMPLE_RATE;
  }
  state.counters["audio_s_per_cpu_s"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_InterpretAndRenderTunes);

// One second of a square wave at the lowest, a middle and the highest pitch.
void BM_SquareWaveSecond(benchmark::State& state) {
  const int hz = static_cast<int>(state.range(0));
  std::vector<int16_t> pcm;
  pcm.reserve(pc::AudioSink::SAMPLE_RATE);
  for (auto _ : state) {
    pcm.clear();
    pc::renderSquareWave(hz, pc::AudioSink::SAMPLE_RATE, pcm);
    benchmark::DoNotOptimize(pcm.data());
  }
  state.counters["audio_s_per_cpu_s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SquareWaveSecond)->Arg(65)->Arg(1046)->Arg(7902);

class CountingSink : public pc::AudioSink {
 public:
  void write(std::span<const int16_t> samples) override { count += static_cast<int64_t>(samples.size()); }
  int64_t count = 0;
};

// Tune 1 in the foreground through the queue: interpretation, hand-over at
// each note boundary, idle() with its timer ticks, synthesis.
void BM_SpeakerQueueTuneOne(benchmark::State& state) {
  bench::JumpHost host;
  pc::installMachine(std::make_unique<pc::Machine>(host));
  auto sink = std::make_unique<CountingSink>();
  CountingSink* counter = sink.get();
  pc::machine().speaker().setSink(std::move(sink));
  for (auto _ : state) {
    for (const auto& s : TUNE_1) pc::playMusicString(s);
  }
  const double audioSeconds = static_cast<double>(counter->count) / pc::AudioSink::SAMPLE_RATE;
  state.counters["audio_s_per_cpu_s"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
  pc::installMachine(nullptr);
}
BENCHMARK(BM_SpeakerQueueTuneOne);

}  // namespace
