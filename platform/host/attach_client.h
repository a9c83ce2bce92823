// `beckonary --attach [NODE | PATH]` and `beckonary --attach --wait`: the
// sysop's side of the console socket. Lists the running doors, or shows a
// door's screen in this terminal and sends the keys; Ctrl-] detaches.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/console.h"

namespace host {

constexpr char DETACH_KEY = 0x1D;  // Ctrl-]

// target: a socket path, a node number, or empty. Attaches to the door on
// that socket, to the running door of that node, or to the only running door;
// with several doors and no target, lists them on standard output. Runs until
// the sysop detaches or the door ends. Returns the process exit code.
int runAttachClient(const std::string& target, std::function<std::unique_ptr<pc::Console>()> consoleFactory);

// Waits until any running door of this user pages, attaches to it, and after
// the sysop detaches or that door ends waits for the next page. Returns only
// on an error (exit code 1).
int runAttachWait(std::function<std::unique_ptr<pc::Console>()> consoleFactory);

}  // namespace host
