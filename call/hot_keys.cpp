#include "call/hot_keys.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "call/closing.h"
#include "call/display.h"
#include "call/status_line.h"
#include "common/clock.h"
#include "common/door_state.h"
#include "platform/pc/machine.h"
#include "platform/pc/scan_codes.h"
#include "platform/pc/text_mode.h"
#include "serial/serial.h"

namespace {

constexpr uint8_t IMAGE_MARK = 0xFD;
constexpr int IMAGE_HEADER_SIZE = 7;
constexpr uint16_t SCREEN_BYTES = pc::TEXT_CELL_BYTES;

// -1 and 0 swap; a flag holding anything else keeps it. True when it swapped.
bool toggle(int32_t& flag) {
  if (flag == -1) {
    flag = 0;
    return true;
  }
  if (flag == 0) {
    flag = -1;
    return true;
  }
  return false;
}

void putWord(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

uint16_t wordAt(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

[[noreturn]] void returnCallerToBoard() {
  emitNewLines(3);
  if (door.endReason.empty()) door.endReason = "sysop ended";
  displayText("Sysop requested you return to PCBoard...", 1, 1, 12);
  closeDoor();
}

// The machine's DOS runs the system's command processor for 4B00h.
void runCommandProcessor() {
  pc::Registers r;
  r.ax = 0x4B00;
  pc::machine().callInterrupt(0x21, r);
}

void shellToDos(int& keyboardRestart) {
  emitNewLines(2);
  displayText("Sysop has exited to DOS, please wait...", 0, 1, 11);
  // A screen that cannot be kept is no reason to keep the sysop from the
  // shell: the door goes on with the screen as the shell leaves it.
  (void)saveScreen();
  // The driver leaves the port alone while another program runs; a local
  // call has no port to hand over.
  if (door.baudRate != 1) (void)suspendPort(door.comPort);
  runCommandProcessor();
  if (door.baudRate != 1) (void)resumePort(door.comPort);
  (void)restoreScreen();
  emitNewLines(2);
  displayText("Thank you for waiting!", 0, 1, 11);
  // The time in the shell is not the caller's inactivity.
  keyboardRestart = secondOfDayNow();
}

}  // namespace

void handleSysopKey(std::string_view key, int& keyboardRestart) {
  if (key.size() < 2 || key[0] != '\0') return;
  switch (static_cast<unsigned char>(key[1])) {
    case pc::SCAN_F3:
      toggle(door.printerFlag);
      drawStatusLine();
      break;
    case pc::SCAN_F4:
      toggle(door.pageBell);
      drawStatusLine();
      break;
    case pc::SCAN_F5:
      shellToDos(keyboardRestart);
      break;
    case pc::SCAN_F7:
      toggle(door.callerAlarm);
      drawStatusLine();
      break;
    case pc::SCAN_F8:
      returnCallerToBoard();
    case pc::letterScanCode('X'):  // Alt-X
      if (toggle(door.exitToDosFlag)) door.sysopNextFlag = 0;
      drawStatusLine();
      break;
    case pc::letterScanCode('N'):  // Alt-N
      if (toggle(door.sysopNextFlag)) door.exitToDosFlag = 0;
      drawStatusLine();
      break;
    default:
      break;
  }
}

pc::Result saveScreen() {
  const pc::Machine& m = pc::machine();
  const auto segment = static_cast<uint16_t>(door.videoSegment);
  std::string image;
  image.reserve(IMAGE_HEADER_SIZE + SCREEN_BYTES);
  image += static_cast<char>(IMAGE_MARK);
  putWord(image, segment);
  putWord(image, 0);
  putWord(image, SCREEN_BYTES);
  for (uint16_t offset = 0; offset < SCREEN_BYTES; ++offset) image += static_cast<char>(m.peekByte(segment, offset));
  std::FILE* file = std::fopen(SCREEN_IMAGE_FILE, "wb");
  if (!file) return pc::failure(std::strerror(errno));
  const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  const int error = errno;
  if (std::fclose(file) != 0) return pc::failure(std::strerror(errno));
  if (!written) return pc::failure(std::strerror(error));
  return {};
}

pc::Result restoreScreen() {
  std::vector<uint8_t> bytes;
  {
    std::FILE* file = std::fopen(SCREEN_IMAGE_FILE, "rb");
    if (!file) return pc::failure(std::strerror(errno));
    uint8_t chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
  }
  std::remove(SCREEN_IMAGE_FILE);
  // Only an image of this program's own layout is copied back; the length
  // in the header never reaches past the bytes the file really holds.
  if (bytes.size() < IMAGE_HEADER_SIZE || bytes[0] != IMAGE_MARK) return pc::failure("it is no screen image");
  const uint16_t segment = wordAt(bytes, 1);
  const uint16_t offset = wordAt(bytes, 3);
  const uint16_t length = wordAt(bytes, 5);
  if (length > bytes.size() - IMAGE_HEADER_SIZE) return pc::failure("the screen image is cut short");
  pc::Machine& m = pc::machine();
  for (uint16_t i = 0; i < length; ++i)
    m.pokeByte(segment, static_cast<uint16_t>(offset + i), bytes[IMAGE_HEADER_SIZE + i]);
  return {};
}
