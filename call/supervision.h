// The caller's time warnings, the carrier, the caller's keys as they
// arrive, pauses and the wait for output to leave.
#pragma once

#include <string>

void checkTimeWarnings(int minutes);
int carrierPresent();
int callerCharsWaiting();
std::string readCallerChar();
std::string readCallerKey();
[[noreturn]] void handleCarrierLoss();
void pauseSeconds(double seconds);
void waitOutputDrained();
// One wait for queued output to move on: it ends when the line takes a byte,
// the carrier changes or a signal comes.
void waitForOutputToMove();

