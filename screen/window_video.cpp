// How a window reaches the screen: cells straight into video memory (waiting
// for horizontal retrace on a plain colour adapter, which would otherwise show
// snow), the BIOS for scrolling, clearing, the hardware cursor and the bell.
#include "platform/pc/machine.h"
#include "screen/window_record.h"

namespace {

// A real adapter toggles its retrace bit every few microseconds. A port with
// nothing behind it reads FFh forever, so each wait gives up after this many
// polls instead of hanging the door.
constexpr int RETRACE_POLL_LIMIT = 4096;

void waitForRetrace(uint16_t port) {
  if (port == 0) return;
  pc::Machine& m = pc::machine();
  for (int i = 0; i < RETRACE_POLL_LIMIT && (m.inPort(port) & 1) != 0; ++i) {
  }
  // The retrace is short: no interrupt may run between seeing it and writing.
  pc::InterruptsOff guard(m);
  for (int i = 0; i < RETRACE_POLL_LIMIT && (m.inPort(port) & 1) == 0; ++i) {
  }
}

}  // namespace

uint16_t cellOffsetAt(const WindowRecord& w, int row, int column) {
  return static_cast<uint16_t>((row * w.screenColumns + column) * 2 + w.pageOffset);
}

void updateCursorOffset(WindowRecord& w) { w.cursorOffset = cellOffsetAt(w, w.cursorRow, w.cursorColumn); }

void placeHardwareCursor(const WindowRecord& w) {
  // Only a console shows the hardware cursor; placing it through the BIOS
  // was a fifth of each character printed.
  if (!pc::machine().host().screenMayBeSeen()) return;
  pc::Registers r;
  r.ax = 0x0200;
  r.setBh(w.page);
  r.setDh(w.cursorRow);
  r.setDl(w.cursorColumn);
  pc::machine().callInterrupt(0x10, r);
}

void writeCell(const WindowRecord& w, uint16_t offset, uint8_t character, uint8_t attribute) {
  waitForRetrace(w.retracePort);
  pc::Machine& m = pc::machine();
  m.pokeByte(w.windowSegment, offset, character);
  m.pokeByte(w.windowSegment, static_cast<uint16_t>(offset + 1), attribute);
}

uint16_t readCell(const WindowRecord& w, uint16_t offset) {
  waitForRetrace(w.retracePort);
  return pc::machine().peekWord(w.windowSegment, offset);
}

void biosScrollUp(const WindowRecord& w, uint8_t lines) {
  pc::Registers r;
  r.setAh(0x06);
  r.setAl(lines);
  r.setBh(w.attribute);
  r.setCh(w.top);
  r.setCl(w.left);
  r.setDh(w.bottom);
  r.setDl(w.right);
  pc::machine().callInterrupt(0x10, r);
}

void consoleBell() {
  pc::Registers r;
  r.ax = 0x0E07;
  pc::machine().callInterrupt(0x10, r);
}
