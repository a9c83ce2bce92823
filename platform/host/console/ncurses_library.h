// ncursesw, opened when the first terminal console starts. The console calls
// it through these pointers only; the program itself is not linked with it.
#pragma once

#include <string>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
// The functions only: the library's macros of the same names would replace
// the calls through the pointers below.
#define NCURSES_NOMACROS
#include <ncursesw/curses.h>

namespace host {

// Every function the console calls, by its name in the library.
#define BECKONARY_NCURSES_FUNCTIONS(X)                                                                        \
  X(newterm) X(set_term) X(delscreen) X(endwin) X(reset_shell_mode) X(tigetstr) X(cbreak) X(noecho) X(nonl)    \
  X(intrflush) X(keypad) X(nodelay) X(notimeout) X(set_escdelay) X(has_colors) X(start_color) X(init_pair)     \
  X(werase) X(setcchar) X(mvwadd_wch) X(mvwaddnstr) X(wmove) X(curs_set) X(leaveok) X(clearok) X(wnoutrefresh) \
  X(doupdate) X(wget_wch)

struct NcursesLibrary {
#define BECKONARY_NCURSES_POINTER(name) decltype(&::name) name = nullptr;
  BECKONARY_NCURSES_FUNCTIONS(BECKONARY_NCURSES_POINTER)
#undef BECKONARY_NCURSES_POINTER

  // The library's variables, which follow the screen chosen with set_term.
  WINDOW* standardWindow() const { return *stdscrVariable; }
  WINDOW* currentWindow() const { return *curscrVariable; }
  int lines() const { return *linesVariable; }
  int columns() const { return *columnsVariable; }
  int colours() const { return *coloursVariable; }
  int colourPairs() const { return *colourPairsVariable; }

  WINDOW** stdscrVariable = nullptr;
  WINDOW** curscrVariable = nullptr;
  int* linesVariable = nullptr;
  int* columnsVariable = nullptr;
  int* coloursVariable = nullptr;
  int* colourPairsVariable = nullptr;
};

// The library, opened on the first call. nullptr, with the reason in error,
// when it or anything the console uses is missing; later calls give the same
// answer without trying again.
const NcursesLibrary* ncursesLibrary(std::string& error);

}  // namespace host
