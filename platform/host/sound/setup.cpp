#include "platform/host/sound/setup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/host/process/setup.h"
#include "platform/host/process/standard_error.h"
#include "platform/host/sound/alsa.h"
#include "platform/host/sound/wav.h"
#include "platform/pc/speaker.h"

namespace host {

namespace {

constexpr const char* VARIABLE = "BECKONARY_SPEAKER";

// A sound device, or silence when it will not open. An explicit request says
// so on standard error; auto stays quiet, since most boards have no sound.
std::unique_ptr<pc::AudioSink> openAlsa(ProcessRegistry& process, const std::string& name, const std::string& device,
                                        bool quiet) {
  AlsaSink::quietLibraryMessages();
  std::string error;
  auto sink = AlsaSink::open(device, error);
  if (!sink && !quiet)
    process.report(EventLog::Severity::INFO,
                   name + ": cannot open sound device " + device + ": " + error + "; the speaker stays silent");
  return sink;
}

}  // namespace

bool setupSpeaker(LinuxHost& linuxHost, pc::Machine& machine) { return setupSoundSink(machine.speaker(), linuxHost); }

bool setupSoundSink(pc::ToneQueue& speaker, ProcessRegistry& process) {
  const char* raw = std::getenv(VARIABLE);
  std::string value = raw && *raw ? raw : "auto";
  std::string_view v = value;
  const std::string name = process.settingNames().nameOf(VARIABLE);

  if (v == "auto") {
    auto sink = openAlsa(process, name, "default", true);
    // Most boards have no sound, and their logs need not say so at every
    // call; a sysop trying the door at a terminal expects to hear the tune,
    // and is told once why it stays silent.
    if (!sink && isatty(STDERR_FILENO))
      sayOnStandardError(name + ": no sound device could be opened; the paging tune is silent here (" + name +
                         "=none says nothing)");
    speaker.setSink(std::move(sink));
  } else if (v == "none") {
    speaker.setSink(nullptr);
  } else if (v == "alsa" || v.starts_with("alsa:")) {
    std::string device = v == "alsa" ? "default" : value.substr(5);
    if (device.empty()) device = "default";
    speaker.setSink(openAlsa(process, name, device, false));
  } else if (v.starts_with("wav:")) {
    std::string path = value.substr(4);
    std::string error;
    auto sink = WavSink::create(path, error);
    if (!sink) {
      process.report(EventLog::Severity::ERROR, name + ": cannot write the sound file '" + path + "': " + error);
      return false;
    }
    // A program that ends in the middle of a tune leaves a file whose header
    // matches what was written.
    process.onRestore(sink->restorer());
    speaker.setSink(std::move(sink));
  } else {
    process.report(EventLog::Severity::ERROR,
                   name + ": unknown value '" + value + "' (use auto, alsa[:DEVICE], wav:PATH or none)");
    return false;
  }
  return true;
}

}  // namespace host
