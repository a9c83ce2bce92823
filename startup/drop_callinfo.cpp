// CALLINFO.BBS: 29 lines of text, read at start and written anew at the end.
#include "common/clock.h"
#include "common/door_state.h"
#include "common/number_text.h"
#include "startup/drop_common.h"
#include "startup/drop_files.h"

namespace {

// Takes the caller's details from the drop file into the shared door state, and at the end builds
// the file anew from that state. The reader fills the fields first, because its last call opens
// the port and works out the entry times from them. The writer needs the reader to have run: it
// takes just the speed code from the file again, and the rest from door and the minutes now left.
constexpr size_t CALLINFO_LINES = 29;

// The board's speed code on line 2. Besides the four classic codes, boards
// write 4 for 19200 and 6 for 38400 (5, a local call, is told by line 28);
// any other code leaves the speed as it was.
void takeSpeedCode(double code) {
  if (code == 0) door.baudRate = 2400;
  if (code == 1) door.baudRate = 300;
  if (code == 2) door.baudRate = 1200;
  if (code == 3) door.baudRate = 9600;
  if (code == 4) door.baudRate = 19200;
  if (code == 6) door.baudRate = 38400;
}

std::string withoutBlanks(std::string text) {
  std::string s;
  for (char c : text)
    if (c != ' ') s += c;
  return s;
}

}  // namespace

void readCallInfo(std::string_view irqOption, std::string_view addressOption) {
  beginDropFileReader();
  std::vector<std::string> line;
  readDropFileText(CALLINFO_LINES, line);
  // These take the line number counted from 1. The vector always holds 29 entries, missing lines
  // being empty, so a short file cannot index past its end.
  auto number = [&](int n) { return numberItem(line[n - 1]); };
  auto text = [&](int n) { return textItem(line[n - 1]); };
  auto fixed = [&](int n, size_t width) { return fixedText(textItem(line[n - 1]), width); };

  door.fullName = text(1);
  takeSpeedCode(number(2));
  // The raw line goes in, not its text item, so leading blanks and quotes stay in the city.
  door.city = fixedText(line[2], 24);
  door.securityLevel = toInt16(number(4));
  door.minutesAtEntry = toInt32(number(5));
  door.ansiGraphics = text(6) == "COLOR" ? 1 : 0;
  door.password = fixed(7, 12);
  door.userRecordNumber = toInt32(number(8));
  door.prevTimeUsedX3 = toInt16(number(9));
  door.startTimeText = fixed(10, 5);
  door.loggedOnTimeText = fixed(11, 5);
  door.conferencesRegistered = fixed(12, 50);
  door.callInfoNumber13 = toInt16(number(13));
  door.callInfoAmount14 = number(14);
  door.downloadKbytes = number(15);
  door.downloadKToday = number(16);
  door.homePhone = fixed(17, 13);
  door.lastDateOn = fixed(18, 20);
  door.expertMode = text(19) == "NOVICE" ? "N" : "Y";
  door.defaultProtocol = fixed(20, 5);
  door.callInfoText21 = fixed(21, 10);
  door.timesOn = toInt16(number(22));
  door.screenLength = toInt16(number(23));
  door.callInfoNumber24 = toInt16(number(24));
  door.uploads = toInt16(number(25));
  door.downloads = toInt16(number(26));
  door.dataBits = text(27) == "7" ? 7 : 8;
  // The port comes before the LOCAL test, so a local file ends with port 0.
  std::string port = text(29);
  // The last character is the port digit: COM2 gives 2. The empty case is split off because size()
  // - 1 would wrap round and substr would throw.
  door.comPort = toInt32(numberValue(port.empty() ? std::string() : port.substr(port.size() - 1)));
  if (text(28) == "LOCAL") {
    door.baudRate = 1;
    door.comPort = 0;
  }

  splitNameKeepingBlank(door.fullName, door.firstName, door.lastName);
  endReaderWithoutBoardFlags(irqOption, addressOption);
}

void writeCallInfo() {
  std::vector<std::string> old = dropLinesToWriteBack(7);
  // The code is read from the file again because door holds only the speed, which for a local call
  // is 1 and matches no code.
  double speedCode = numberItem(old[1]);

  auto single = [](double v) { return numberLine(numberText(v)); };
  auto twice = [](double v) { return numberLine(doubleNumberText(v)); };
  // Position is meaning here: entry n becomes line n, in the order the reader numbers them.
  std::vector<std::string> line = {
      door.fullName,
      single(speedCode),
      fixedText(door.city, 24),
      single(door.securityLevel),
      numberLine(wholeNumberText(computeMinutesLeft())),
      door.ansiGraphics == 1 ? "COLOR" : "MONO",
      fixedText(door.password, 12),
      single(door.userRecordNumber),
      single(door.prevTimeUsedX3),
      fixedText(door.startTimeText, 5),
      fixedText(door.loggedOnTimeText, 5),
      fixedText(door.conferencesRegistered, 50),
      single(door.callInfoNumber13),
      twice(door.callInfoAmount14),
      twice(door.downloadKbytes),
      twice(door.downloadKToday),
      fixedText(door.homePhone, 13),
      fixedText(door.lastDateOn, 20),
      door.expertMode == "N" ? "NOVICE" : "EXPERT",
      fixedText(door.defaultProtocol, 5),
      fixedText(door.callInfoText21, 10),
      single(door.timesOn),
      single(door.screenLength),
      single(door.callInfoNumber24),
      single(door.uploads),
      single(door.downloads),
      numberText(door.dataBits),
      door.baudRate == 1 ? "LOCAL" : "REMOTE",
      "COM" + withoutBlanks(numberText(door.comPort)),
  };
  writeBackDropLines(line);
}
