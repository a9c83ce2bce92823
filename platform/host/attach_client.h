// `beckonary --attach [PATH]`: the sysop's side of the console socket. Shows
// the door's screen in this terminal and sends the keys; Ctrl-] detaches.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/machine.h"

namespace host {

constexpr char DETACH_KEY = 0x1D;  // Ctrl-]

// The console sockets in the folder that a door answers on.
std::vector<std::string> runningDoorSockets(const std::string& folder);

// Connects to path (or, when empty, the only running door) and runs until the
// sysop detaches or the door ends. Returns the process exit code.
int runAttachClient(std::string path, std::function<std::unique_ptr<pc::Console>()> consoleFactory);

}  // namespace host
