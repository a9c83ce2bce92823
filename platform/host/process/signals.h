// The signals that ask the door to end, as the process sees them.
#pragma once

namespace host {

// Signals, as setupSignals (setup.h) installs them. SIGHUP and SIGTERM only
// set flags: the first asks the door to end (it takes it as a carrier loss
// and ends through its own closing), the second to hurry (no more waits, the
// drop file written back, the terminal restored). A door that has not ended
// a few seconds after the second is ended with the terminal restored. SIGINT
// only sets its own flag; a second SIGINT ends the process at once with the
// terminal restored. The flags are never cleared.
bool hangupSignalled();
bool hurrySignalled();
bool interruptSignalled();
// The first hang-up or termination signal's number; 0 before one came.
int hangupSignalNumber();
// The read end of the pipe a signal handler writes to, so that a blocked
// poll wakes; -1 before setupSignals.
int signalWakeDescriptor();
// Empties that pipe.
void drainSignalWake();

}  // namespace host
