#include "call/display.h"

#include <cmath>
#include <string>

#include "call/colour_codes.h"
#include "call/status_line.h"
#include "call/supervision.h"
#include "common/clock.h"
#include "common/door_state.h"
#include "common/local_screen.h"
#include "platform/pc/speaker.h"
#include "screen/windows.h"
#include "serial/serial.h"

void displayText(std::string_view text, int beep, int lineBreaks, int colour) {
  // The colour on both sides; the send is made even when there is no
  // sequence, so every text checks the carrier at least once.
  std::string sequence;
  selectColour(sequence, colour, door.currentBackground);
  sendToCaller(sequence);

  // The caller's time, unless the previous text asked to skip it once.
  if (door.timeCheckFlag != "N") {
    door.minutesLeft = computeMinutesLeft();
    checkTimeWarnings(door.minutesLeft);
  } else {
    door.timeCheckFlag = "Y";
  }

  // The text, the bell after it, then the line breaks.
  outputMarkup(text);
  if (beep == 1) ringBell();
  if (lineBreaks > 0) emitNewLines(lineBreaks);
}

void sendToCaller(std::string_view text) {
  // The carrier check comes first so that a local call, which sends
  // nothing, still ends on a hang-up request.
  if (!carrierPresent()) handleCarrierLoss();
  if (door.baudRate == 1) return;
  // A driver error is not examined: the wait below notices a dead line.
  (void)writeString(door.comPort, text);
  waitOutputDrained();
}

void ringBell() {
  if (door.pageBell == -1) pc::beep();
  sendToCaller("\x07");
}

void emitNewLines(int count) {
  for (int i = 1; i <= count; ++i) {
    localPrint("", 1);
    sendToCaller("\r\n");
  }
}
