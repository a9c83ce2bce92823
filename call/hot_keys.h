// The sysop's function keys while the door waits for input.
#pragma once

#include <string_view>

#include "platform/pc/result.h"

// The screen image kept while the sysop is in the command shell.
constexpr const char* SCREEN_IMAGE_FILE = "LW40.BSV";

// key: NUL followed by the scan code. keyboardRestart is the inactivity
// start of the waiting input, restarted when the sysop returns from the shell.
void handleSysopKey(std::string_view key, int& keyboardRestart);
// The whole text page into SCREEN_IMAGE_FILE; fails when it could not be
// written.
pc::Result saveScreen();
// The image back where its header says it came from, then the file deleted;
// fails when there was no readable image.
pc::Result restoreScreen();
