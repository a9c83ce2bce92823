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

// The clock as the door reads it: the whole second of the day (0-86,399),
// and the first five characters of the 24-hour time of day ("hh:mm").
int secondOfDayNow();
std::string hourMinuteNow();
