// DOOR.SYS: 31 lines of text, read at start and written anew at the end.
#include "common/clock.h"
#include "common/door_state.h"
#include "common/number_text.h"
#include "startup/drop_common.h"
#include "startup/drop_files.h"

namespace {

// Moves the caller's details between the drop file and the shared door state, by line position in
// both directions. The reader settles local or remote first, since that decides whether the speed
// lines count and whether the port is opened. The writer reads the first five lines again, so that
// the port, speed, data bits and lock go back from the file, and fills the others from door and
// the clock.
constexpr size_t DOOR_SYS_LINES = 31;

// Blanks and quotes go before the width is applied, so they use up none of it.
std::string fixedItem(const std::string& line, size_t width) { return fixedText(textItem(line), width); }

// Needs door.dataBits as the writer has just reread it. The reader turns both 7E and NG into
// graphics 0, so the data bits alone tell them apart here; with graphics on, 7 data bits still
// give GR.
std::string graphicsLetters() {
  if (door.ansiGraphics == 0 && door.dataBits == 7) return "7E";
  if (door.ansiGraphics == 0) return "NG";  // 8 data bits, and any other count
  return "GR";
}

}  // namespace

void readDoorSys(std::string_view irqOption, std::string_view addressOption) {
  beginDropFileReader();
  std::vector<std::string> line;
  readDropFileText(DOOR_SYS_LINES, line);
  auto number = [&](int n) { return numberItem(line[n - 1]); };
  auto text = [&](int n) { return textItem(line[n - 1]); };

  std::string port = text(1);
  // The port is the fourth character: COM2: gives 2. A shorter text has no digit to take and gives
  // 0.
  door.comPort = toInt32(numberValue(port.size() >= 4 ? port.substr(3, 1) : std::string()));
  if (port.substr(0, 4) == "COM0") {
    door.baudRate = 1;
    door.comPort = 0;
  }
  if (door.baudRate != 1) door.baudRate = toInt32(number(2));
  door.dataBits = toInt32(number(3));
  door.nodeNumber = toInt32(number(4));
  std::string locked = text(5);
  if (door.baudRate != 1 && (locked == "Y" || locked == " Y")) door.baudRate = 19200;
  door.displayFlag = toInt32(number(6));
  door.printerFlag = toInt32(number(7));
  door.pageBell = toInt32(number(8));
  door.callerAlarm = toInt32(number(9));
  door.fullName = text(10);
  door.city = fixedText(line[10], 24);
  door.homePhone = fixedItem(line[11], 13);
  door.dataPhone = fixedItem(line[12], 13);
  door.password = fixedItem(line[13], 12);
  door.securityLevel = toInt16(number(15));
  door.timesOn = toInt16(number(16));
  door.lastDateOn = fixedItem(line[16], 20);
  (void)number(18);  // seconds left: the minutes on line 19 are what counts
  door.minutesAtEntry = toInt32(number(19));
  door.ansiGraphics = text(20) == "GR" ? 1 : 0;
  door.screenLength = toInt16(number(21));
  door.expertMode = fixedItem(line[21], 1);
  door.conferencesRegistered = fixedItem(line[22], 50);
  door.conferenceNumber = toInt16(number(24));
  door.expirationDate = fixedItem(line[24], 10);
  door.userRecordNumber = toInt32(number(26));
  door.defaultProtocol = fixedItem(line[26], 5);
  door.uploads = toInt16(number(28));
  door.downloads = toInt16(number(29));
  door.downloadKToday = number(30);
  door.downloadKbytes = number(31);

  splitNameKeepingBlank(door.fullName, door.firstName, door.lastName);
  if (door.baudRate != 1) openCommPort(irqOption, addressOption);
  setEntryTimes();
  door.suppressLocalEcho = 0;
  door.currentForeground = 7;
}

void writeDoorSys() {
  std::vector<std::string> old = dropLinesToWriteBack(5);
  std::string port = textItem(old[0]);
  // Taken from the file because door.baudRate may have become 1 or 19200: a locked 2400 call goes
  // back as 2400.
  int32_t speed = toInt32(numberItem(old[1]));
  door.dataBits = toInt32(numberItem(old[2]));
  std::string locked = textItem(old[4]);

  int minutes = computeMinutesLeft();
  auto single = [](double v) { return numberLine(numberText(v)); };
  std::vector<std::string> line = {
      port,
      numberLine(integerText(speed)),
      single(door.dataBits),
      single(door.nodeNumber),
      locked,
      single(door.displayFlag),
      single(door.printerFlag),
      single(door.pageBell),
      single(door.callerAlarm),
      door.fullName,
      fixedText(door.city, 24),
      fixedText(door.homePhone, 13),
      fixedText(door.dataPhone, 13),
      fixedText(door.password, 12),
      single(door.securityLevel),
      single(door.timesOn),
      fixedText(door.lastDateOn, 20),
      numberLine(wholeNumberText(int64_t{minutes} * 60)),
      numberLine(wholeNumberText(minutes)),
      graphicsLetters(),
      single(door.screenLength),
      fixedText(door.expertMode, 1),
      fixedText(door.conferencesRegistered, 50),
      single(door.conferenceNumber),
      fixedText(door.expirationDate, 10),
      single(door.userRecordNumber),
      fixedText(door.defaultProtocol, 5),
      single(door.uploads),
      single(door.downloads),
      numberLine(doubleNumberText(door.downloadKToday)),
      numberLine(doubleNumberText(door.downloadKbytes)),
  };
  writeBackDropLines(line);
}
