// What a caller's line, once open, tells the process it runs in. The lines
// know the process by this alone; the Linux host is one.
#pragma once

#include <functional>

namespace host {

class LineRegistry {
 public:
  virtual ~LineRegistry() = default;
  // A routine that gives the line's terminal or descriptors back when the
  // program ends, however it ends: it may run from the fatal-signal handler,
  // so it does no more than the resource needs (tcsetattr, close).
  virtual void onRestore(std::function<void()> restore) = 0;
  // The descriptor of a caller line just opened, so that one on the
  // controlling terminal is known before a console would draw there.
  virtual void noteCallerLine(int fd) = 0;
};

}  // namespace host
