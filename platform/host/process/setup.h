// Wiring the machine to Linux from the host settings (environment variables).
// Each piece reports a bad setting with one line on standard error and
// returns false.
#pragma once

#include "platform/host/process/linux_host.h"

namespace pc {
class Machine;
}

namespace host {

// BECKONARY_CONSOLE: the local console, started lazily at the first redraw.
[[nodiscard]] bool setupConsole(LinuxHost& linuxHost, pc::Machine& machine);
// BECKONARY_SPEAKER: the audio sink behind the machine's speaker.
[[nodiscard]] bool setupSpeaker(LinuxHost& linuxHost, pc::Machine& machine);
// BECKONARY_COM1..4: the line behind each UART.
[[nodiscard]] bool setupLines(LinuxHost& linuxHost, pc::Machine& machine);
// Before anything is written: standard error becomes /dev/null when it is the
// caller's line under the BECKONARY_COMn settings. A stdio line on the
// terminal the local console draws on is the sysop's terminal until the door
// opens the port on it; the line itself looks again then.
void setupStandardError();
// Fatal signals restore the terminal; SIGHUP, SIGTERM and SIGPIPE handling.
void setupSignals(LinuxHost& linuxHost);

}  // namespace host
