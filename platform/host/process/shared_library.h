// Libraries only some calls use are opened when one of those calls first needs
// them, not by the program loader at every start: a door with no console and
// no sound neither maps nor relocates them.
#pragma once

#include <string>

namespace host {

class SharedLibrary {
 public:
  // Opens the shared object soname ("libasound.so.2"), binding all its
  // symbols at once so that nothing is looked up later, not even from the
  // fatal-signal path. False with the loader's reason in error. The library
  // stays loaded for the rest of the process.
  [[nodiscard]] bool open(const char* soname, std::string& error);

  // The address of symbol name, or nullptr with the reason in error.
  void* symbol(const char* name, std::string& error) const;

  // Sets pointer to the function name; false with the reason in error if the
  // library has none.
  template <typename Pointer>
  [[nodiscard]] bool bind(const char* name, Pointer& pointer, std::string& error) const {
    void* address = symbol(name, error);
    pointer = reinterpret_cast<Pointer>(address);
    return address != nullptr;
  }

 private:
  void* handle_ = nullptr;
  std::string soname_;
};

// A library's table of functions, opened and bound by its first user and
// kept, with the reason when that failed, so later users get the same answer
// without trying again.
template <typename Table>
struct LoadedLibrary {
  Table table;
  bool ok = false;
  std::string error;

  // Opens soname and fills the table with bindAll(library, table, error).
  template <typename BindAll>
  static LoadedLibrary load(const char* soname, BindAll bindAll) {
    LoadedLibrary loaded;
    SharedLibrary library;
    if (library.open(soname, loaded.error)) loaded.ok = bindAll(library, loaded.table, loaded.error);
    return loaded;
  }

  // The table, or nullptr with the reason in error.
  const Table* get(std::string& error) const {
    if (!ok) error = this->error;
    return ok ? &table : nullptr;
  }
};

}  // namespace host
