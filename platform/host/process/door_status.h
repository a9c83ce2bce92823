// What the process knows of the door for a sysop looking for the doors that
// run.
#pragma once

#include <string>

namespace host {

// The node, the caller's name and the board's name (code page 437, as the
// door has them), the time the caller entered the door ("HH:MM"), and whether
// a page rings (from the start of the tune until the sysop answers).
struct DoorStatus {
  int node = 0;
  std::string caller, board, entered;
  bool ringing = false;
  bool operator==(const DoorStatus&) const = default;
};

}  // namespace host
