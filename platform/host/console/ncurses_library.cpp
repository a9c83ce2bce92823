/*
 * Fills one table with the addresses of the ncurses functions and variables the console uses,
 * looked up by name at run time, and hands that table to callers.
 */
#include "platform/host/console/ncurses_library.h"

#include "platform/host/process/shared_library.h"

namespace host {

namespace {

// Also brings in the terminal database library it is linked with, where
// tigetstr and the terminal's size live; dlsym looks there as well.
constexpr const char* SONAME = "libncursesw.so.6";

// For stdscr, Variable is WINDOW* and the result a WINDOW**: the variable's address is kept, not
// its value, so later reads see what the library has since stored there.
template <typename Variable>
[[nodiscard]] bool bindVariable(const SharedLibrary& library, const char* name, Variable*& variable, std::string& error) {
  variable = static_cast<Variable*>(library.symbol(name, error));
  return variable != nullptr;
}

[[nodiscard]] bool bindAll(const SharedLibrary& library, NcursesLibrary& l, std::string& e) {
// X(newterm) becomes && library.bind("newterm", l.newterm, e), so the chain stops at the first
// name that fails.
#define BECKONARY_NCURSES_BIND(name) &&library.bind(#name, l.name, e)
  return true BECKONARY_NCURSES_FUNCTIONS(BECKONARY_NCURSES_BIND)     //
         && bindVariable(library, "stdscr", l.stdscrVariable, e)      //
         && bindVariable(library, "curscr", l.curscrVariable, e)      //
         && bindVariable(library, "LINES", l.linesVariable, e)        //
         && bindVariable(library, "COLS", l.columnsVariable, e)       //
         && bindVariable(library, "COLORS", l.coloursVariable, e)     //
         && bindVariable(library, "COLOR_PAIRS", l.colourPairsVariable, e);
#undef BECKONARY_NCURSES_BIND
}

}  // namespace

const NcursesLibrary* ncursesLibrary(std::string& error) {
  // A local static: simultaneous first callers wait for one load.
  static const auto loaded = LoadedLibrary<NcursesLibrary>::load(SONAME, bindAll);
  return loaded.get(error);
}

}  // namespace host
