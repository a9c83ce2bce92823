// Start-up: command line, configuration file, board type, reader.
#pragma once

#include <string>
#include <string_view>

void startUp();
// The local screen the door draws on: the video segment (the adapter's, or
// the buffer a multitasker gives), the two windows, the caller's area current.
void setUpLocalScreen();
// The two local windows of the door: the caller's area (rows 1-23) above the
// two status rows, both reading ANSI, the caller's area current.
void defineDoorWindows();
// What every prompt starts from: the input colour, every character but NUL
// accepted, the keyboard limit of 300 seconds.
void setInputDefaults();
bool fileExists(std::string_view path);
std::string cutText(std::string_view text, int first, int last);
// Ends the start-up: one bright-red line on the local screen (and on standard
// error when nobody sees that screen), then exit code 1.
[[noreturn]] void failStartUp(std::string_view message);
// The line and the exit code 1 of a start-up error, for an error the caller
// has logged in its own words (a drop file that cannot be written back).
[[noreturn]] void endWithError(std::string_view message);
// The same, with a second line that tells the sysop how to mend it; that
// line goes to standard error only.
[[noreturn]] void failStartUp(std::string_view message, std::string_view note);
// The same where a system call failed: standard error's copy of the line
// also says why (the system's reason).
[[noreturn]] void failStartUpBecause(std::string_view message, std::string_view reason);
// Why the path cannot be found or reached, as the system says it; empty
// when it can.
std::string missingReason(std::string_view path);
// A start-up line for the sysop on standard error (never on the caller's
// screen), control characters masked.
void startUpNote(std::string_view text);
