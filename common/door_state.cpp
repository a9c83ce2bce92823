/*
 * Holds the one door record, fits texts to a fixed width and resets the record together with the
 * serial driver and windows.
 */
#include "common/door_state.h"

#include "screen/windows.h"
#include "serial/serial.h"

DoorState door;

std::string fixedText(std::string_view value, size_t width) {
  std::string s(value.substr(0, width));
  s.resize(width, ' ');
  return s;
}

void resetProgramState() {
  door = DoorState{};
  resetSerialDriver();
  resetWindows();
}
