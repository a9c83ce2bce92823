#include "platform/host/ncurses_library.h"

#include "platform/host/shared_library.h"

namespace host {

namespace {

// Also brings in the terminal database library it is linked with, where
// tigetstr and the terminal's size live; dlsym looks there as well.
constexpr const char* SONAME = "libncursesw.so.6";

struct Loaded {
  NcursesLibrary library;
  bool ok = false;
  std::string error;
};

template <typename Variable>
bool bindVariable(void* handle, const char* name, Variable*& variable, std::string& error) {
  variable = static_cast<Variable*>(findSharedSymbol(handle, name, error));
  return variable != nullptr;
}

Loaded load() {
  Loaded loaded;
  void* handle = openSharedLibrary(SONAME, loaded.error);
  if (!handle) return loaded;
  NcursesLibrary& l = loaded.library;
  std::string& e = loaded.error;
#define BECKONARY_NCURSES_BIND(name) &&bindSharedFunction(handle, #name, l.name, e)
  loaded.ok = true BECKONARY_NCURSES_FUNCTIONS(BECKONARY_NCURSES_BIND) &&
              bindVariable(handle, "stdscr", l.stdscrVariable, e) &&
              bindVariable(handle, "curscr", l.curscrVariable, e) && bindVariable(handle, "LINES", l.linesVariable, e) &&
              bindVariable(handle, "COLS", l.columnsVariable, e) && bindVariable(handle, "COLORS", l.coloursVariable, e) &&
              bindVariable(handle, "COLOR_PAIRS", l.colourPairsVariable, e);
#undef BECKONARY_NCURSES_BIND
  return loaded;
}

}  // namespace

const NcursesLibrary* ncursesLibrary(std::string& error) {
  static const Loaded loaded = load();
  if (!loaded.ok) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.library;
}

}  // namespace host
