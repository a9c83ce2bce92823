#include "call/supervision.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "call/closing.h"
#include "call/display.h"
#include "common/clock.h"
#include "common/door_state.h"
#include "common/event_log.h"
#include "common/local_screen.h"
#include "platform/pc/machine.h"
#include "serial/serial.h"

namespace {

// Between two looks at the line a wait hands the machine this long at most;
// idle() returns earlier when a key, a byte or a carrier change arrives.
constexpr std::chrono::milliseconds POLL_WAIT{50};
// A wait for the transmitter ends as soon as the line takes a byte, the
// carrier changes or a signal comes; nothing else is due meanwhile, so it
// sleeps (a listening line with no caller yet holds the door's first byte
// until one calls) and looks again once a second at most.
constexpr std::chrono::milliseconds DRAIN_WAIT{1000};

}  // namespace

void checkTimeWarnings(int minutes) {
  struct Warning {
    int minutes;
    const char* text;
  };
  static constexpr Warning WARNINGS[] = {
      {5, "You have 5 minutes remaining."},
      {3, "You have 3 minutes remaining."},
      {1, "You have 1 minute remaining."},
  };
  for (const Warning& w : WARNINGS) {
    if (door.timeWarningLevel != w.minutes && minutes == w.minutes) {
      door.timeCheckFlag = "N";
      emitNewLines(1);
      displayText(w.text, 1, 1, 12);
      door.timeWarningLevel = w.minutes;
    }
  }
  if (door.timeWarningLevel != 99 && minutes <= 0) {
    emitNewLines(2);
    door.timeCheckFlag = "N";
    door.timeWarningLevel = 99;
    if (door.endReason.empty()) door.endReason = "time up";
    displayText("Sorry, but your time is up!", 1, 1, 12);
    closeDoor();
  }
}

int carrierPresent() {
  // The board's hang-up or termination signal is a lost carrier, on a local
  // call too, until the door has taken it; a second one (the board will not
  // wait) is one for good, so that it also ends a closing that is under way.
  const pc::Machine& m = pc::machine();
  if (m.hurryRequested()) return 0;
  if (door.carrierLost == 0 && m.hangupRequested()) return 0;
  // On a local call the sysop's terminal is the caller's line: its hang-up
  // is a lost carrier, even when no signal says so (a session leader that
  // ignores SIGHUP passes it on to nobody). A remote call goes on without
  // its console.
  if (door.baudRate == 1 && door.carrierLost == 0 && m.consoleHungUp()) return 0;
  if (door.baudRate == 1) return 1;
  int b7 = 0, b6 = 0, b5 = 0, b4 = 0, b3 = 0, b2 = 0, b1 = 0, b0 = 0;
  // A port that is not open reads as all bits clear, which is no carrier.
  (void)getModemStatusBits(door.comPort, b7, b6, b5, b4, b3, b2, b1, b0);
  // Bit 7 of the modem status is data carrier detect.
  return b7 != 0 ? 1 : 0;
}

int callerCharsWaiting() {
  if (carrierPresent() == 0) handleCarrierLoss();
  if (door.baudRate == 1) return 0;
  int count = 0;
  (void)getReceiveCount(door.comPort, count);
  return count;
}

std::string readCallerChar() {
  if (carrierPresent() == 0) handleCarrierLoss();
  if (door.baudRate == 1) return {};
  int count = 0;
  (void)getReceiveCount(door.comPort, count);
  if (count <= 0) return {};
  std::string key;
  (void)readString(door.comPort, 1, key);
  return key;
}

std::string readCallerKey() {
  // Asked on a local call too, where nothing ever waits: the carrier check
  // on the way is what ends it on a hang-up request.
  return readCallerChar();
}

void handleCarrierLoss() {
  // Said once: a request to hurry comes through here again to end the
  // closing that the first loss started.
  if (door.carrierLost == 0) {
    // The board's hang-up or termination signal, or the line itself.
    if (door.endReason.empty()) door.endReason = pc::machine().hangupRequested() ? "signal" : "carrier lost";
    setLocalColour(12, 0);
    localPrint("", 1);
    localPrint("Carrier Dropped...", 1);
  }
  door.carrierLost = 1;
  // From here on the call is local: the sign-off goes to the local screen only.
  door.baudRate = 1;
  closeDoor();
}

void pauseSeconds(double seconds) {
  const int start = secondOfDayNow();
  while (secondsSince(start) < seconds) {
    if (carrierPresent() == 0) handleCarrierLoss();
    pc::machine().idle(POLL_WAIT);
  }
}

void waitOutputDrained() {
  for (;;) {
    int sent = 0, pending = 0;
    const int16_t result = getTransmitCounts(door.comPort, sent, pending);
    // A port the driver does not hold has nothing queued for it; and a line
    // whose carrier is gone may never take its last bytes, so the wait ends
    // there and the next carrier check of the door ends the call.
    if (result != SERIAL_OK || pending <= 0) return;
    if (door.baudRate != 1 && carrierPresent() == 0) return;
    waitForOutputToMove();
  }
}

void waitForOutputToMove() { pc::machine().idle(DRAIN_WAIT); }
