/*
 * Loads ncurses at run time and fills a table with the addresses of its functions and variables.
 * The first call to ncursesLibrary() runs load(); its outcome, good or bad, stays in a static, so
 * later callers get the same table or the same error text without another attempt.
 */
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

// The symbol is the variable's address, not its value, so the table follows later changes, such as
// LINES after a resize.
template <typename Variable>
bool bindVariable(const SharedLibrary& library, const char* name, Variable*& variable, std::string& error) {
  variable = static_cast<Variable*>(library.symbol(name, error));
  return variable != nullptr;
}

Loaded load() {
  Loaded loaded;
  SharedLibrary library;
  if (!library.open(SONAME, loaded.error)) return loaded;
  NcursesLibrary& l = loaded.library;
  std::string& e = loaded.error;
// Turns each listed name into one more && term: the chain stops at the first symbol that fails,
// and ok stays false.
#define BECKONARY_NCURSES_BIND(name) &&library.bind(#name, l.name, e)
  loaded.ok = true BECKONARY_NCURSES_FUNCTIONS(BECKONARY_NCURSES_BIND)     //
              && bindVariable(library, "stdscr", l.stdscrVariable, e)      //
              && bindVariable(library, "curscr", l.curscrVariable, e)      //
              && bindVariable(library, "LINES", l.linesVariable, e)        //
              && bindVariable(library, "COLS", l.columnsVariable, e)       //
              && bindVariable(library, "COLORS", l.coloursVariable, e)     //
              && bindVariable(library, "COLOR_PAIRS", l.colourPairsVariable, e);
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
