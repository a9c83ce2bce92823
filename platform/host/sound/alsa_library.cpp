/*
 * Fills the function table on first use and keeps the outcome in a static.
 */
#include "platform/host/sound/alsa_library.h"

#include "platform/host/process/shared_library.h"

namespace host {

namespace {

constexpr const char* SONAME = "libasound.so.2";

[[nodiscard]] bool bindAll(const SharedLibrary& library, AlsaLibrary& l, std::string& e) {
#define BECKONARY_ALSA_BIND(name) &&library.bind(#name, l.name, e)
  // Expands to true && bind(...) && ..., so the first missing name ends the chain with its reason
  // in e.
  return true BECKONARY_ALSA_FUNCTIONS(BECKONARY_ALSA_BIND);
#undef BECKONARY_ALSA_BIND
}

}  // namespace

const AlsaLibrary* alsaLibrary(std::string& error) {
  static const auto loaded = LoadedLibrary<AlsaLibrary>::load(SONAME, bindAll);
  return loaded.get(error);
}

}  // namespace host
