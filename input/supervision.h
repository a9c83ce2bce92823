// The caller's time, keyboard inactivity and carrier.
#pragma once

#include <string>

int computeMinutesLeft();
void checkTimeWarnings(int minutes);
int carrierPresent();
int callerCharsWaiting();
std::string readCallerChar();
std::string readCallerKey();
[[noreturn]] void handleCarrierLoss();
void pauseSeconds(double seconds);
void waitOutputDrained();
