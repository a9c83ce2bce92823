// Wiring the machine to Linux from the host settings (environment variables).
// Each piece reports a bad setting with one line on standard error and
// returns false.
#pragma once

#include "platform/host/linux_host.h"

namespace host {

// BECKONARY_CONSOLE: the local console, started lazily at the first redraw.
bool setupConsole(LinuxHost& linuxHost, pc::Machine& machine);
// BECKONARY_SPEAKER: the audio sink behind the machine's speaker.
bool setupSpeaker(LinuxHost& linuxHost, pc::Machine& machine);
// BECKONARY_COM1..4: the line behind each UART.
bool setupLines(LinuxHost& linuxHost, pc::Machine& machine);
// Fatal signals restore the terminal; SIGHUP, SIGTERM and SIGPIPE handling.
void setupSignals(LinuxHost& linuxHost);

}  // namespace host
