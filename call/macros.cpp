/*
 * Turns a macro name, both "@" signs included, into text taken from the door state, the clock or
 * the utility routine. outputMarkup passes each name here and sends the result to the caller and
 * the local screen. Some names act instead of giving text: they ring, clear or prompt during the
 * call and return an empty string. A name that matches no row also returns an empty string, so it
 * vanishes from the text.
 */
#include "call/macros.h"

#include <cmath>
#include <cstdio>

#include "call/display.h"
#include "call/status_line.h"
#include "call/utility.h"
#include "common/clock.h"
#include "common/door_state.h"
#include "common/number_text.h"
#include "platform/pc/machine.h"

namespace {

std::string twoDigits(int v) {
  char buffer[8];
  std::snprintf(buffer, sizeof(buffer), "%02d", v % 100);
  return buffer;
}

std::string systemDate() {
  pc::LocalTime t = pc::machine().clock().localTime();
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return buffer;
}

std::string systemTime() {
  // One reading serves both parts, so the hour and minute cannot come from either side of a minute
  // change.
  pc::LocalTime t = pc::machine().clock().localTime();
  return twoDigits(t.hour) + ":" + twoDigits(t.minute);
}

// A fixed-width field as the caller sees it: one that no drop file filled
// still holds the NUL characters it starts with, which go out as blanks.
std::string fieldText(std::string text) {
  // The text is a copy: the door's own field keeps its NULs, and the width stays the same.
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}

void runPrompt(const char* command) {
  // The command travels through the door state, so it must be set before the call; whatever the
  // utility leaves in utilityOutput is not used here.
  door.utilityCommand = command;
  runUtility();
}

}  // namespace

std::string expandMacro(std::string_view name) {
  std::string result;
  // Every row is tested, in this order; a name matches at most one.
  if (name == "@BYTESLEFT@") result = doubleNumberText(door.bytesLeft);
  if (name == "@BYTELIMIT@") result = doubleNumberText(door.downloadKbytes);
  if (name == "@CITY@") result = fieldText(door.city);
  if (name == "@DATAPHONE@") result = fieldText(door.dataPhone);
  if (name == "@DLBYTES@") result = doubleNumberText(door.downloadKToday);
  if (name == "@DLFILES@") result = numberText(door.downloads);
  if (name == "@EXPDATE@") result = fieldText(door.expiryText);
  if (name == "@FIRST@") {
    // Command and input are both set before the call, and the output is read straight after it,
    // since these fields are shared with the prompts below.
    door.utilityCommand = "NAME";
    door.utilityInput = door.firstName;
    runUtility();
    result = door.utilityOutput;
  }
  if (name == "@FIRSTU@") result = door.firstName;
  if (name == "@HOMEPHONE@") result = fieldText(door.homePhone);
  // Whole kilobytes, the fraction dropped: 2047 bytes give 1.
  if (name == "@KBLEFT@") result = doubleNumberText(std::trunc(door.bytesLeft / 1024));
  if (name == "@LASTDATEON@") result = fieldText(door.lastDateOn);
  if (name == "@LASTTIMEON@") result = fieldText(door.lastTimeOn);
  // Worked out afresh at this point in the text, not taken from door.minutesLeft.
  if (name == "@MINLEFT@") result = numberText(computeMinutesLeft());
  if (name == "@NUMTIMESON@") result = numberText(door.timesOn);
  if (name == "@SECURITY@") result = numberText(door.securityLevel);
  if (name == "@TIMELEFT@") result = numberText(computeMinutesLeft());
  if (name == "@UPBYTES@") result = doubleNumberText(door.uploadBytes);
  if (name == "@UPFILES@") result = numberText(door.uploads);
  if (name == "@USER@") result = door.fullName;
  if (name == "@BOARDNAME@") result = door.bbsName;
  if (name == "@NODE@") result = numberText(door.nodeNumber);
  if (name == "@SYSDATE@") result = systemDate();
  if (name == "@SYSTIME@") result = systemTime();
  if (name == "@BEEP@") ringBell();
  if (name == "@CLS@") clearCallerScreen();
  if (name == "@MORE@") runPrompt("MORE");
  if (name == "@WAIT@") runPrompt("PRES");
  return result;
}
