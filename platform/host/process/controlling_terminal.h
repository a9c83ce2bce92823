// The process's controlling terminal, which a caller line and the sysop's
// console may both be opened on.
#pragma once

namespace host {

// Whether descriptor fd is this process's controlling terminal: a caller
// line opened there means the caller sits at that terminal, and the console
// must stay headless.
bool isControllingTerminal(int fd);

}  // namespace host
