/*
 * Loads the ALSA library at run time and fills a table with its functions on the first request;
 * later requests get that same table, or the same error.
 */
#include "platform/host/alsa_library.h"

#include "platform/host/shared_library.h"

namespace host {

namespace {

constexpr const char* SONAME = "libasound.so.2";

struct Loaded {
  AlsaLibrary library;
  bool ok = false;
  std::string error;
};

Loaded load() {
  Loaded loaded;
  SharedLibrary library;
  if (!library.open(SONAME, loaded.error)) return loaded;
#define BECKONARY_ALSA_BIND(name) &&library.bind(#name, loaded.library.name, loaded.error)
  // Each bind is joined with &&, so the first failure ends the chain.
  loaded.ok = true BECKONARY_ALSA_FUNCTIONS(BECKONARY_ALSA_BIND);
#undef BECKONARY_ALSA_BIND
  return loaded;
}

}  // namespace

const AlsaLibrary* alsaLibrary(std::string& error) {
  static const Loaded loaded = load();
  if (!loaded.ok) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.library;
}

}  // namespace host
