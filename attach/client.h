// `beckonary --attach [NODE | PATH]` and `beckonary --attach --wait`: the
// sysop's side of the console socket, a program of its own beside the door.
// Lists the running doors, or shows a door's screen in this terminal and
// sends the keys; Ctrl-] detaches. It runs no machine: the screen that
// arrives is drawn as it is, the tunes play on a tone queue of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/console.h"
#include "platform/pc/keyboard.h"

namespace attach {

constexpr char DETACH_KEY = 0x1D;  // Ctrl-]

// Makes the console the door's screen is shown on, its keys going to the
// keyboard given; nullptr (having said why) when there is no terminal to
// show it on.
using ConsoleFactory = std::function<std::unique_ptr<pc::Console>(pc::Keyboard& keyboard)>;

// target: a socket path, a node number, or empty. Attaches to the door on
// that socket, to the running door of that node, or to the only running door;
// with several doors and no target, lists them on standard output. Runs until
// the sysop detaches or the door ends. Returns the process exit code.
int runAttachClient(const std::string& target, const ConsoleFactory& consoleFactory);

// Waits until any running door of this user pages, attaches to it, and after
// the sysop detaches or that door ends waits for the next page. Returns only
// on an error (exit code 1).
int runAttachWait(const ConsoleFactory& consoleFactory);

}  // namespace attach
