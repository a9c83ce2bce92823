#include "call/display.h"

#include <algorithm>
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

namespace {

// A long text goes out in parts of at most this many characters: the
// carrier is checked before each, and a caller who has hung up is seen
// within a part.
constexpr size_t PART_LENGTH = 512;

}  // namespace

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
  // The driver queues a text whole or not at all: one longer than a part (a
  // macro's long field, a long board name) goes in parts, or the caller
  // would get none of it.
  if (text.size() > PART_LENGTH) {
    sendToCallerShown(text, [](std::string_view) {});
    return;
  }
  // The carrier check comes first so that a local call, which sends
  // nothing, still ends on a hang-up request.
  if (!carrierPresent()) handleCarrierLoss();
  if (door.baudRate == 1) return;
  // A driver error is not examined: the wait below notices a dead line.
  (void)writeString(door.comPort, text);
  waitOutputDrained();
}

void sendToCallerShown(std::string_view text, void (*show)(std::string_view)) {
  while (!text.empty()) {
    // One carrier check a part, as sendToCaller makes one a text: a lost
    // carrier ends the text at the next part, on a local call too.
    if (!carrierPresent()) handleCarrierLoss();
    const std::string_view part = text.substr(0, std::min(text.size(), PART_LENGTH));
    if (door.baudRate == 1) {
      show(part);
      text.remove_prefix(part.size());
      continue;
    }
    int queued = 0;
    // A port the driver does not hold takes nothing: the part is shown
    // all the same, as with any text the door sends.
    if (writeStringPart(door.comPort, part, queued) != SERIAL_OK) queued = static_cast<int>(part.size());
    const std::string_view taken = part.substr(0, static_cast<size_t>(queued));
    // The wait for the part to leave: what has left is shown meanwhile.
    size_t shown = 0;
    for (;;) {
      int sent = 0, pending = 0;
      const bool waiting = getTransmitCounts(door.comPort, sent, pending) == SERIAL_OK && pending > 0;
      const size_t gone = waiting ? taken.size() - std::min(taken.size(), static_cast<size_t>(pending)) : taken.size();
      if (gone > shown) {
        show(taken.substr(shown, gone - shown));
        shown = gone;
      }
      if (!waiting) break;
      // A line whose carrier is gone may never take the rest.
      if (carrierPresent() == 0) handleCarrierLoss();
      waitForOutputToMove();
    }
    text.remove_prefix(taken.size());
  }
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
