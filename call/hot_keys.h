// The sysop's function keys while the door waits for input.
#pragma once

#include <string_view>

// Scan codes of the extended keys the door acts on.
constexpr int KEY_F3 = 61;
constexpr int KEY_F4 = 62;
constexpr int KEY_F5 = 63;
constexpr int KEY_F7 = 65;
constexpr int KEY_F8 = 66;
constexpr int KEY_F10 = 68;
constexpr int KEY_ALT_X = 45;
constexpr int KEY_ALT_N = 49;

// The screen image kept while the sysop is in the command shell.
constexpr const char* SCREEN_IMAGE_FILE = "LW40.BSV";

// key: NUL followed by the scan code. keyboardRestart is the inactivity
// start of the waiting input, restarted when the sysop returns from the shell.
void handleSysopKey(std::string_view key, int& keyboardRestart);
// The whole text page into SCREEN_IMAGE_FILE; false when it could not be written.
bool saveScreen();
// The image back where its header says it came from, then the file deleted;
// false when there was no readable image.
bool restoreScreen();
