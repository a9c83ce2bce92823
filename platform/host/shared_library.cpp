#include "platform/host/shared_library.h"

#include <dlfcn.h>

namespace host {

namespace {

std::string loaderError(const std::string& fallback) {
  const char* said = ::dlerror();
  return said ? said : fallback;
}

}  // namespace

void* openSharedLibrary(const char* name, std::string& error) {
  void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!library) error = loaderError(name);
  return library;
}

void* findSharedSymbol(void* library, const char* name, std::string& error) {
  ::dlerror();  // a null symbol is told from a missing one by dlerror
  void* address = ::dlsym(library, name);
  if (!address) error = loaderError(std::string("no symbol ") + name);
  return address;
}

}  // namespace host
