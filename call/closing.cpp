// The closing sequence: the only way the door ends once the start-up is over.
#include "call/closing.h"

#include <string>

#include "call/display.h"
#include "call/line_editing.h"
#include "call/supervision.h"
#include "common/door_state.h"
#include "common/event_log.h"
#include "platform/pc/machine.h"
#include "serial/serial.h"
#include "startup/drop_files.h"

namespace {

// Shown when the call ended before the paging sequence set the sign-off lines.
void playClosingAnimation() {
  displayText("Closing Door ", 0, 0, 10);
  for (int i = 0; i < 3; ++i) {
    pauseSeconds(1);
    displayText(". ", 0, 0, 13);
  }
  displayText("Click!", 0, 1, 12);
  displayText("Returning you to PCBoard ", 0, 0, 14);
  displayText(". . . ", 0, 0, 13);
  displayText("Please wait ", 0, 0, 15);
  displayText(". . .", 0, 1, 13);
}

void sayGoodbye() {
  std::string line1 = door.signOffLine1;
  line1.erase(line1.find_last_not_of(' ') + 1);
  if (!line1.empty()) {
    displayText(door.signOffLine1, 0, 1, 10);
    displayText(door.signOffLine2, 0, 1, 13);
  } else {
    playClosingAnimation();
  }
}

// The call's end in the log: a page nobody answered, then how it ended.
void logCallEnd() {
  if (door.pageState == PAGE_RINGING) {
    door.pageState = PAGE_RECORDED;
    logEvent("page", {{"result", "unanswered"}, {"reason", door.pageReason}});
  }
  const std::string how = door.endReason.empty() ? "normal" : door.endReason;
  std::string signal;
  if (how == "signal")
    if (const EventLog* log = eventLog()) signal = log->endingSignal();
  // The board's flags the sysop set for after this caller.
  const std::string exitToDos = door.exitToDosFlag == -1 ? "yes" : "no";
  const std::string sysopNext = door.sysopNextFlag == -1 ? "yes" : "no";
  if (!signal.empty())
    logEvent("end", {{"how", how}, {"signal", signal}, {"exit_to_dos", exitToDos}, {"sysop_next", sysopNext}});
  else
    logEvent("end", {{"how", how}, {"exit_to_dos", exitToDos}, {"sysop_next", sysopNext}});
}

}  // namespace

void closeDoor() {
  // A chat the call ends in (the sysop's return key, time up, the keyboard
  // limit, a lost carrier) gives its whole minutes back as one ended with
  // ESC does, before the drop file carries the time to the board.
  if (door.chatActive == 1) {
    door.chatActive = 0;
    creditChatTime(door.chatStartSecond);
  }

  // Goodbye lines, once. A carrier loss, a time limit or a request to
  // hurry met while they are shown (a prompt in the board's name, a pause of
  // the animation) comes back here and goes straight on to the write-back.
  if (door.closingStarted == 0) {
    door.closingStarted = 1;
    logCallEnd();
    // Whatever was going on when the call ended (a tune's sequence, sent to
    // the caller only), the goodbye lines reach the local screen.
    door.suppressLocalEcho = 0;
    door.typedTextShown = 0;
    sayGoodbye();
  }

  // The drop file back to the board.
  if (door.boardType == "PCB14") writePcbSys14();
  else if (door.boardType.substr(0, 5) == "PCB12") writePcbSys12();
  else if (door.boardType == "DOORSYS") writeDoorSys();
  else if (door.boardType == "WILDCAT") writeCallInfo();
  else if (door.boardType == "RBBS") writeDorinfo();
  // DOOR32.SYS and a local call: nothing goes back. A writer that fails
  // ends the program itself, with its own record.
  if (door.boardType != "DOOR32" && door.boardType != "LOCAL")
    logEvent("write-back", {{"result", "written"}, {"file", door.dropFilePath}});

  // The DOS sharing retry count back to its defaults.
  if (door.sharingMode == 1) {
    pc::Registers r;
    r.ax = 0x440B;
    r.dx = 3;
    r.cx = 1;
    pc::machine().callInterrupt(0x21, r);
  }

  // The port: a local call, or one whose carrier is gone, leaves it to the
  // driver's exit routine.
  if (door.baudRate != 1 && door.comPortName != "COM0:") (void)closePort(door.comPort);

  // The end of the program, with exit code 0.
  pc::machine().exitProgram(0);
}
