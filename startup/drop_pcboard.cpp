// PCBOARD.SYS: one 128-byte record, read at start and rewritten in place at
// the end. The 14.x and 12.x layouts share the flags at the front.
#include <cmath>

#include "common/clock.h"
#include "common/door_state.h"
#include "common/number_text.h"
#include "platform/pc/whole_numbers.h"
#include "startup/drop_common.h"
#include "startup/drop_files.h"
#include "startup/drop_record.h"
#include "startup/startup.h"

namespace {

std::string withoutTrailingBlanks(std::string text) {
  size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// The record, or the start-up ended. A text drop file under a name that
// tells no kind (DOOR1.SYS) is read as a record by default; its lines would
// be taken for a port, a name and flags, and the record written over the text
// at the end, so it is refused with the way to have it read as what it is.
PcbRecord readRecordOrFail() {
  PcbRecord record;
  size_t bytesRead = 0;
  if (pc::Result read = readPcbRecord(door.dropFilePath, record, &bytesRead); !read)
    failDropFileRead(door.dropFilePath, read.reason());
  if (looksLikeLinesOfText(record, bytesRead))
    failStartUp("Could not read ( " + door.dropFilePath +
                " ) as a PCBOARD.SYS record: it holds lines of text. Name a text drop file after its kind "
                "(DOOR.SYS, DORINFO1.DEF, CALLINFO.BBS, DOOR32.SYS) or give its keyword after the "
                "configuration file (DOORSYS, RBBS, WILDCAT, DOOR32)");
  return record;
}

// The rest of both readers, once the caller has filled the layout's fields:
// the port, the entry times, the sysop's flags and the node.
void finishPcbReader(const PcbRecord& r, std::string_view sysopField, bool layout14,
                     std::string_view irqOption, std::string_view addressOption) {
  door.comPort = door.comPortName == "COM1:" ? 1 : 2;
  if (door.comPortName == "COM0:" || door.comPortName == "COM :") {
    door.baudRate = 1;
    door.comPort = 0;
  }
  if (door.baudRate != 1) openCommPort(irqOption, addressOption);
  setEntryTimes();
  door.pageBell = toInt32(recordNumber(r, 4, 2));
  door.callerAlarm = toInt32(recordNumber(r, 6, 2));
  door.displayFlag = toInt32(recordNumber(r, 0, 2));
  door.printerFlag = toInt32(recordNumber(r, 2, 2));
  if (sysopField == "N") door.sysopNextFlag = -1;
  if (sysopField == "X") door.exitToDosFlag = -1;
  if (layout14) door.nodeNumber = r[111];
  door.suppressLocalEcho = 0;
  door.currentForeground = 7;
}

void putFlagsAndLetter(PcbRecord& r, size_t letterWidth) {
  putRecordText(r, 4, 2, flagText(door.pageBell));
  putRecordText(r, 6, 2, flagText(door.callerAlarm));
  putRecordText(r, 0, 2, flagText(door.displayFlag));
  putRecordText(r, 2, 2, flagText(door.printerFlag));
  putRecordText(r, 8, letterWidth, sysopLetter(door.sysopNextFlag, door.exitToDosFlag));
}

PcbRecord rereadRecordOrFail() {
  PcbRecord record;
  if (pc::Result read = readPcbRecord(door.dropFilePath, record); !read)
    failDropFileWrite(door.dropFilePath, read.reason());
  return record;
}

void writeRecordOrFail(const PcbRecord& record) {
  if (pc::Result written = writePcbRecord(door.dropFilePath, record); !written)
    failDropFileWrite(door.dropFilePath, written.reason());
}

}  // namespace

void readPcbSys14(std::string_view irqOption, std::string_view addressOption) {
  beginDropFileReader();
  PcbRecord r = readRecordOrFail();

  double speed = recordNumber(r, 13, 5);
  if (speed == 0) speed = recordNumber(r, 18, 5);
  door.baudRate = r[18] == 'L' ? 1 : toInt32(speed);
  door.password = recordText(r, 40, 12);
  door.downloadKbytes = recordInt16(r, 63);
  door.carriedLong = recordInt32(r, 121);
  door.userRecordNumber = recordInt16(r, 23);
  door.comPortName = "COM" + recordText(r, 125, 1) + ":";
  door.fullName = withoutTrailingBlanks(recordText(r, 84, 25));
  splitNameAtBlank(door.fullName, door.firstName, door.lastName);
  door.ansiGraphics = r[11] == 'Y' ? 1 : 0;
  if (r[11] == '7') door.dataBits = 7;
  door.minutesAtEntry = recordInt16(r, 109);

  finishPcbReader(r, recordText(r, 8, 1), true, irqOption, addressOption);
}

void readPcbSys12(std::string_view irqOption, std::string_view addressOption) {
  beginDropFileReader();
  PcbRecord r = readRecordOrFail();

  door.baudRate = r[10] == 'L' ? 1 : toInt32(recordNumber(r, 10, 4));
  door.comPortName = door.boardType == "PCB121" ? "COM1:" : "COM2:";
  door.userRecordNumber = recordInt16(r, 70);
  door.fullName = withoutTrailingBlanks(recordText(r, 14, 27));
  splitNameAtBlank(door.fullName, door.firstName, door.lastName);
  door.ansiGraphics = withoutTrailingBlanks(recordText(r, 56, 2)) == "Y" ? 1 : 0;
  // Seconds left as a single; a record holding no number (NaN) means none.
  float seconds = recordSingle(r, 76);
  door.minutesAtEntry = std::isnan(seconds) ? 0 : toInt32(pc::wholeBelow(seconds / 60.0));

  finishPcbReader(r, withoutTrailingBlanks(recordText(r, 8, 2)), false, irqOption, addressOption);
}

void writePcbSys14() {
  PcbRecord r = rereadRecordOrFail();
  int16_t chatWord = recordInt16(r, 78);
  putRecordInt32(r, 121, door.carriedLong);
  putFlagsAndLetter(r, 1);
  putRecordInt16(r, 78, toInt16(static_cast<double>(chatWord) + door.chatMinutes));
  putRecordText(r, 40, 12, door.password);
  writeRecordOrFail(r);
}

void writePcbSys12() {
  PcbRecord r = rereadRecordOrFail();
  putFlagsAndLetter(r, 2);
  // The chat minutes are in the minutes left already: the chat gave them
  // back through the time the call is up at.
  door.minutesLeft = computeMinutesLeft();
  if (door.minutesLeft <= 0) door.minutesLeft = 0;
  putRecordSingle(r, 76, static_cast<float>(door.minutesLeft) * 60.0f);
  writeRecordOrFail(r);
}
