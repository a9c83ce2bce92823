#include "platform/host/process/shared_library.h"

#include <dlfcn.h>

namespace host {

bool SharedLibrary::open(const char* soname, std::string& error) {
  soname_ = soname;
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* said = ::dlerror();
    error = said ? said : soname_ + ": cannot be loaded";
  }
  return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name, std::string& error) const {
  // The loader's own message names the file the soname led to, which may be
  // another library entirely; the soname is what the sysop can look up.
  void* address = handle_ ? ::dlsym(handle_, name) : nullptr;
  if (!address) error = soname_ + " has no " + name;
  return address;
}

}  // namespace host
