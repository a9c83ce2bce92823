// Libraries only some calls use are opened when one of those calls first needs
// them, not by the program loader at every start: a door with no console and
// no sound neither maps nor relocates them.
#pragma once

#include <string>

namespace host {

// Opens the shared object name (a soname such as "libasound.so.2"), binding
// all its symbols at once so that nothing is looked up later, not even from
// the fatal-signal path. nullptr with the loader's reason in error. The
// library stays loaded for the rest of the process.
void* openSharedLibrary(const char* name, std::string& error);

// The address of symbol name in library, or nullptr with the reason in error.
void* findSharedSymbol(void* library, const char* name, std::string& error);

// Sets pointer to the function name in library; false with the reason in
// error if it has none.
template <typename Pointer>
bool bindSharedFunction(void* library, const char* name, Pointer& pointer, std::string& error) {
  void* address = findSharedSymbol(library, name, error);
  pointer = reinterpret_cast<Pointer>(address);
  return address != nullptr;
}

}  // namespace host
