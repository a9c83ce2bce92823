// BECKONARY_PAGE_COMMAND: a program run when the page starts, to tell the
// sysop wherever they are. It gets the page's details in its environment only,
// as UTF-8 without control characters or escape sequences, with /dev/null as
// standard input and output and no other descriptor of the door's; it is never
// run through a shell, is not waited for, and is ended with the door.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace host {

struct PageDetails {
  std::string caller, node, board, reason;
};

class PageCommand {
 public:
  explicit PageCommand(std::string program) : program_(std::move(program)) {}
  ~PageCommand() { endAll(); }

  // Starts the program with BECKONARY_CALLER, _NODE, _BOARD and _REASON set.
  // Returns false (with one line on standard error) when it cannot start.
  [[nodiscard]] bool run(const PageDetails& details);
  // Ends every started program that still runs, and reaps them.
  void endAll();
  // Reaps programs that have ended by themselves.
  void reap();
  // Where the line about a program that cannot start goes (standard error
  // unless told otherwise); it comes without the program's name in front.
  void setSay(std::function<void(const std::string&)> say) { say_ = std::move(say); }

 private:
  std::string program_;
  std::vector<pid_t> children_;
  std::function<void(const std::string&)> say_;
};

}  // namespace host
