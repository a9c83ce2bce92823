// DORINFOn.DEF: 12 lines of text, read at start and written anew at the end.
// Most of its lines are read whole and carried back as the board wrote them.
#include <cmath>

#include "common/clock.h"
#include "common/door_state.h"
#include "common/number_text.h"
#include "startup/drop_common.h"
#include "startup/drop_files.h"

namespace {

constexpr size_t DORINFO_LINES = 12;

// "2400 BAUD,N,8,1": the speed before the first blank and the digit of the
// data bits 8 places after it. A line without a blank is all speed, with 8
// data bits.
void takeLineSettings(const std::string& settings) {
  size_t blank = settings.find(' ');
  if (blank == std::string::npos) {
    door.baudRate = toInt32(numberValue(settings));
    door.dataBits = 8;
    return;
  }
  door.baudRate = toInt32(numberValue(settings.substr(0, blank)));
  size_t at = blank + 8;
  door.dataBits = toInt32(numberValue(at < settings.size() ? settings.substr(at, 1) : std::string()));
}

// The number right after "DORINFO" in the file's name, in either case; 0
// when there is none.
int nodeInFileName(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string name(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  size_t at = name.find("DORINFO");
  if (at == std::string::npos) return 0;
  int node = 0;
  // Five digits at most: a node number, never an overflow.
  for (size_t i = at + 7; i < name.size() && i < at + 12 && name[i] >= '0' && name[i] <= '9'; ++i)
    node = node * 10 + (name[i] - '0');
  return node;
}

}  // namespace

int consoleNodeNumber() {
  if (door.boardType == "RBBS") {
    int node = nodeInFileName(door.dropFilePath);
    if (node > 0) return node;
  }
  return door.nodeNumber;
}

void readDorinfo(std::string_view irqOption, std::string_view addressOption) {
  beginDropFileReader();
  std::vector<std::string> line;
  readDropFileText(DORINFO_LINES, line);

  door.firstName = line[6];
  door.lastName = line[7];
  door.city = fixedText(line[8], 24);
  door.ansiGraphics = toInt32(numberItem(line[9]));
  door.securityLevel = toInt16(numberItem(line[10]));
  door.minutesAtEntry = toInt32(numberItem(line[11]));

  door.comPort = toInt32(numberValue(line[3].size() >= 4 ? line[3].substr(3, 1) : std::string()));
  takeLineSettings(line[4]);
  door.fullName = door.firstName + " " + door.lastName;
  if (door.baudRate == 0) {
    door.baudRate = 1;
    door.comPort = 0;
  }
  endReaderWithoutBoardFlags(irqOption, addressOption);
}

void writeDorinfo() {
  std::vector<std::string> old = dropLinesToWriteBack(10);
  double lineSix = numberItem(old[5]);
  door.firstName = old[6];
  door.ansiGraphics = toInt32(numberItem(old[9]));

  std::vector<std::string> line = {
      old[0],
      old[1],
      old[2],
      old[3],
      old[4],
      numberLine(numberText(lineSix)),
      door.firstName,
      old[7],
      fixedText(door.city, 24),
      numberLine(numberText(door.ansiGraphics)),
      numberLine(numberText(door.securityLevel)),
      numberLine(wholeNumberText(computeMinutesLeft())),
  };
  writeBackDropLines(line);
}
