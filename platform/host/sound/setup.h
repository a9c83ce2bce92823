// The sound sink BECKONARY_SPEAKER chooses, behind any queue of tones.
#pragma once

#include <functional>

#include "platform/host/process/registry.h"
#include "platform/pc/tone_queue.h"

namespace host {

// Puts the sink the setting names behind tones: a sound device (auto, alsa),
// a WAV file or none. A WAV file's routine that makes its header whole goes
// to the process's restorers, so that a program ended in the middle of a
// tune leaves a file that plays. A bad setting or a file that cannot be
// written is reported and returns false; a device that will not open leaves
// the tones silent.
bool setupSoundSink(pc::ToneQueue& tones, ProcessRegistry& process);

}  // namespace host
