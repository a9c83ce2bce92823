// The ALSA library, opened when a sound device is first asked for. The sink
// calls it through these pointers only; the program itself is not linked
// with it.
#pragma once

#include <alsa/asoundlib.h>

#include <string>

namespace host {

// Every function the sink calls, by its name in the library.
#define BECKONARY_ALSA_FUNCTIONS(X)                                                                          \
  X(snd_pcm_open) X(snd_pcm_nonblock) X(snd_pcm_set_params) X(snd_pcm_writei) X(snd_pcm_recover) X(snd_pcm_drop) \
  X(snd_pcm_close) X(snd_strerror) X(snd_lib_error_set_handler)

struct AlsaLibrary {
#define BECKONARY_ALSA_POINTER(name) decltype(&::name) name = nullptr;
  BECKONARY_ALSA_FUNCTIONS(BECKONARY_ALSA_POINTER)
#undef BECKONARY_ALSA_POINTER
};

// The library, opened on the first call. nullptr, with the reason in error,
// when it or a function the sink uses is missing; later calls give the same
// answer without trying again.
const AlsaLibrary* alsaLibrary(std::string& error);

}  // namespace host
