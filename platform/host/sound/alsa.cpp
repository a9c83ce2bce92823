#include "platform/host/sound/alsa.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/sound/alsa_library.h"

namespace host {

namespace {

constexpr unsigned LATENCY_MICROS = 100'000;
constexpr snd_pcm_uframes_t WRITE_FRAMES = 2048;

void ignoreLibraryMessage(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// The only thread of the program: it takes queued samples and writes them to
// the device, which paces it. The door side only appends under the lock.
struct AlsaSink::Feeder {
  const AlsaLibrary* alsa = nullptr;
  snd_pcm_t* pcm = nullptr;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<int16_t> queue;  // guarded by mutex
  std::atomic<bool> stop{false};  // set under mutex so the wait sees it
  std::atomic<bool> failed{false};
  std::thread thread;

  void run() {
    std::vector<int16_t> chunk;
    for (;;) {
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stop || !queue.empty(); });
        if (stop) return;
        size_t n = std::min<size_t>(queue.size(), WRITE_FRAMES);
        chunk.assign(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
      }
      if (!writeChunk(chunk)) {
        failed = true;
        std::lock_guard lock(mutex);
        queue.clear();
        return;
      }
    }
  }

  // Blocks while the device plays. An underrun between tunes is recovered;
  // anything the library cannot recover from ends the sound for good.
  [[nodiscard]] bool writeChunk(const std::vector<int16_t>& chunk) {
    size_t done = 0;
    while (done < chunk.size() && !stop) {
      snd_pcm_sframes_t n = alsa->snd_pcm_writei(pcm, chunk.data() + done, chunk.size() - done);
      if (n < 0) {
        if (alsa->snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return false;
        continue;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }
};

AlsaSink::AlsaSink(std::unique_ptr<Feeder> feeder) : feeder_(std::move(feeder)) {}

void AlsaSink::quietLibraryMessages() {
  std::string error;
  if (const AlsaLibrary* alsa = alsaLibrary(error)) alsa->snd_lib_error_set_handler(ignoreLibraryMessage);
}

std::unique_ptr<AlsaSink> AlsaSink::open(const std::string& device, std::string& error) {
  auto feeder = std::make_unique<Feeder>();
  // A machine without the library has no sound device either.
  const AlsaLibrary* alsa = alsaLibrary(error);
  if (!alsa) return nullptr;
  feeder->alsa = alsa;
  // Non-blocking open: a device held by another program fails at once
  // instead of stalling the door; writes then block as the thread needs.
  int rc = alsa->snd_pcm_open(&feeder->pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (rc < 0) {
    error = alsa->snd_strerror(rc);
    return nullptr;
  }
  rc = alsa->snd_pcm_nonblock(feeder->pcm, 0);
  if (rc >= 0)
    rc = alsa->snd_pcm_set_params(feeder->pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, SAMPLE_RATE,
                                  1, LATENCY_MICROS);
  if (rc < 0) {
    error = alsa->snd_strerror(rc);
    alsa->snd_pcm_close(feeder->pcm);
    return nullptr;
  }
  Feeder* f = feeder.get();
  f->thread = std::thread([f] { f->run(); });
  return std::unique_ptr<AlsaSink>(new AlsaSink(std::move(feeder)));
}

AlsaSink::~AlsaSink() {
  {
    std::lock_guard lock(feeder_->mutex);
    feeder_->stop = true;
  }
  feeder_->wake.notify_all();
  if (feeder_->thread.joinable()) feeder_->thread.join();
  feeder_->alsa->snd_pcm_drop(feeder_->pcm);
  feeder_->alsa->snd_pcm_close(feeder_->pcm);
}

void AlsaSink::write(std::span<const int16_t> samples) {
  if (feeder_->failed) return;
  {
    std::lock_guard lock(feeder_->mutex);
    size_t room = MAX_QUEUED_SAMPLES > feeder_->queue.size() ? MAX_QUEUED_SAMPLES - feeder_->queue.size() : 0;
    size_t n = std::min(room, samples.size());
    feeder_->queue.insert(feeder_->queue.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(n));
  }
  feeder_->wake.notify_one();
}

bool AlsaSink::working() const { return !feeder_->failed; }

}  // namespace host
