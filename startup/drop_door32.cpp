// DOOR32.SYS: eleven lines a board writes for the call. The caller's line is
// the connection the board names by its handle, not a port; boards never
// read the file back, so the door leaves it exactly as it was written.
#include <array>
#include <string>
#include <vector>

#include "common/door_state.h"
#include "common/door_host.h"
#include "common/number_text.h"
#include "platform/pc/machine.h"
#include "startup/drop_common.h"
#include "startup/drop_files.h"
#include "startup/startup.h"

namespace {

constexpr size_t DOOR32_LINES = 11;
constexpr size_t TIME_LEFT_LINE = 9;
constexpr int64_t COMM_LOCAL = 0, COMM_TELNET = 2;
// The port the board's connection is put behind; the driver opens it as
// any other.
constexpr int DOOR32_PORT = 1;

// A whole number of decimal digits with an optional minus sign, blanks
// around it allowed; -1 when the text is anything else or too long.
int64_t wholeNumber(std::string_view line) {
  std::string text = textItem(line);
  size_t digits = text.starts_with('-') ? 1 : 0;
  if (text.size() == digits || text.size() > 18) return -1;
  for (size_t i = digits; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return -1;
  return std::stoll(text);
}

// The speed the port opens at. A socket has none, so boards write 0 or a
// nominal rate for telnet; a modem's connect rate (33600) sits below the
// rate its port is locked at. A rate the driver has is kept, any other
// opens at the next one up, and 0 or a rate past the driver's 115200 opens
// at 115200.
int32_t portSpeed(double speed) {
  static constexpr std::array<int32_t, 18> RATES = {50,   75,   110,  134,   150,   300,   600,   1200,  1800,
                                                    2000, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};
  for (int32_t rate : RATES)
    if (speed > 0 && speed <= rate) return rate;
  return 115200;
}

}  // namespace

void readDoor32(std::string_view irqOption, std::string_view addressOption) {
  beginDropFileReader();
  std::vector<std::string> line;
  const size_t linesInFile = readDropFileText(DOOR32_LINES, line);
  // Without the minutes left the call would end as it began, with the time
  // up; the lines after it (emulation, node) have defaults.
  if (linesInFile < TIME_LEFT_LINE)
    failDropFileRead(door.dropFilePath, "it ends after line " + std::to_string(linesInFile) + " of " +
                                            std::to_string(DOOR32_LINES) + "; line " +
                                            std::to_string(TIME_LEFT_LINE) + ", the minutes left, is missing");

  int64_t commType = wholeNumber(line[0]);
  if (commType < COMM_LOCAL || commType > COMM_TELNET)
    failDropFileRead(door.dropFilePath, "line 1 holds the comm type \"" + textItem(line[0]) +
                                            "\", not 0 (local), 1 (serial) or 2 (telnet)");
  door.userRecordNumber = toInt32(numberItem(line[4]));
  door.fullName = textItem(line[5]);
  door.securityLevel = toInt16(numberItem(line[7]));
  door.minutesAtEntry = toInt32(numberItem(line[8]));
  // 0 is plain text; ANSI, AVATAR, RIP and the richer ANSI kinds all take
  // ANSI colour.
  door.ansiGraphics = numberItem(line[9]) >= 1 ? 1 : 0;
  door.nodeNumber = toInt32(numberItem(line[10]));
  splitNameKeepingBlank(door.fullName, door.firstName, door.lastName);

  if (commType == COMM_LOCAL) {
    door.baudRate = 1;
    door.comPort = 0;
  } else {
    door.comPort = DOOR32_PORT;
    door.baudRate = portSpeed(numberItem(line[2]));
    if (pc::Result adopted = doorHost().adoptCallerHandle(DOOR32_PORT, wholeNumber(line[1])); !adopted)
      failStartUp("Could not use the caller's line from ( " + door.dropFilePath + " ): " + adopted.reason());
    openCommPort(irqOption, addressOption);
  }
  setEntryTimes();
  door.suppressLocalEcho = 0;
  door.currentForeground = 7;
}
