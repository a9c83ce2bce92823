// Standard error held back while the console draws on the same terminal. A
// message written there meanwhile would be overwritten by the next redraw, or
// vanish with the terminal's alternate screen when the door ends: the one
// line that tells the sysop why the door failed would never be seen. It is
// kept in memory and written out once the terminal is given back.
#pragma once

#include <unistd.h>

namespace host {

class HeldStandardError {
 public:
  HeldStandardError() = default;
  ~HeldStandardError() { release(); }
  HeldStandardError(const HeldStandardError&) = delete;
  HeldStandardError& operator=(const HeldStandardError&) = delete;

  // Holds the stream (standard error unless told otherwise) when it is a
  // terminal and the same one as terminal: what is written to it from now on
  // is kept until release(). False, and the stream left as it is, otherwise.
  bool hold(int terminal, int stream = STDERR_FILENO);
  // Points the stream back at the terminal and writes out what was kept.
  // Only system calls: this also runs from the fatal-signal path. Does
  // nothing when nothing is held.
  void release();
  bool holding() const { return saved_ >= 0; }

 private:
  int stream_ = -1;
  int saved_ = -1;  // the stream as it was, put back by release()
  int held_ = -1;   // where the stream writes meanwhile
};

}  // namespace host
