// The window operations other than printing, and the library-wide state.
#include "screen/windows.h"

#include "platform/pc/bios_data.h"
#include "platform/pc/machine.h"
#include "screen/window_record.h"
#include "serial/serial.h"

WindowLibrary windowLibrary;

namespace {

constexpr uint16_t PAGE_SIZE = 4096;
constexpr uint8_t HIGHEST_COLOUR_PAGE = 3;

// Monochrome when the equipment word's initial video mode bits are both set.
// On a colour adapter only a plain CGA needs retrace waiting; an EGA or VGA
// answers the EGA information request by changing BL.
uint16_t chooseVideoSegment() {
  WindowLibrary& lib = windowLibrary;
  if (lib.videoSegmentChosen) return lib.videoSegmentCache;
  pc::Machine& m = pc::machine();
  uint16_t segment;
  if (pc::bda::monochrome(m)) {
    segment = pc::MONO_SEGMENT;
    lib.noSnow = 1;
  } else {
    segment = pc::COLOUR_SEGMENT;
    pc::Registers r;
    r.ax = 0x1200;
    r.bx = 0x0010;
    m.callInterrupt(0x10, r);
    lib.noSnow = r.bl() != 0x10 ? 1 : 0;
  }
  lib.videoSegmentCache = segment;
  lib.videoSegmentChosen = true;
  return segment;
}

}  // namespace

WindowRecord* lookupWindow(int window, int16_t& status) {
  // The serial driver's records are set up by the first window operation
  // when no port routine has done it yet.
  if (!windowLibrary.driverInitialised) {
    windowLibrary.driverInitialised = true;
    initialiseDriver();
  }
  if (window != 1 && window != 2) {
    status = BAD_WINDOW;
    return nullptr;
  }
  status = WINDOW_OK;
  return &windowLibrary.windows[window - 1];
}

void clearWindowRecord(WindowRecord& w) {
  biosScrollUp(w, 0);
  w.cursorRow = w.top;
  w.cursorColumn = w.left;
  placeHardwareCursor(w);
  updateCursorOffset(w);
}

int16_t defineWindow(int window, int page, int top, int left, int bottom, int right) {
  int16_t status = WINDOW_OK;
  WindowRecord* w = lookupWindow(window, status);
  if (!w) return status;
  w->page = static_cast<uint8_t>(page);
  w->top = static_cast<uint8_t>(top - 1);
  w->left = static_cast<uint8_t>(left - 1);
  w->bottom = static_cast<uint8_t>(bottom - 1);
  w->right = static_cast<uint8_t>(right - 1);
  w->screenColumns = pc::machine().peekWord(pc::bda::SEGMENT, pc::bda::COLUMNS);
  uint16_t segment = chooseVideoSegment();
  w->retracePort = 0;
  w->windowSegment = segment;
  if (segment == pc::MONO_SEGMENT) {
    // The monochrome adapter has a single page.
    w->page = 0;
    w->pageOffset = 0;
  } else {
    if (windowLibrary.noSnow == 0)
      w->retracePort =
          static_cast<uint16_t>(pc::machine().peekWord(pc::bda::SEGMENT, pc::bda::CRT_PORT) + pc::CRT_STATUS_FROM_BASE);
    if (w->page > HIGHEST_COLOUR_PAGE) return BAD_PAGE;
    w->pageOffset = static_cast<uint16_t>(w->page * PAGE_SIZE);
  }
  w->cursorRow = w->top;
  w->cursorColumn = w->left;
  placeHardwareCursor(*w);
  updateCursorOffset(*w);
  return status;
}

int16_t setVideoSegment(int window, uint16_t segment) {
  int16_t status = WINDOW_OK;
  WindowRecord* w = lookupWindow(window, status);
  if (!w) return status;
  w->windowSegment = segment;
  windowLibrary.videoSegmentCache = segment;
  windowLibrary.videoSegmentChosen = true;
  return status;
}

int16_t getWindowCursor(int window, int& row, int& column) {
  int16_t status = WINDOW_OK;
  WindowRecord* w = lookupWindow(window, status);
  if (!w) return status;
  row = w->cursorRow + 1;
  column = w->cursorColumn + 1;
  return status;
}

int16_t setWindowCursor(int window, int row, int column) {
  int16_t status = WINDOW_OK;
  WindowRecord* w = lookupWindow(window, status);
  if (!w) return status;
  // Bounds are applied one after the other (not std::clamp): an undefined
  // window has top above bottom.
  int r = row - 1, c = column - 1;
  if (r < w->top) r = w->top;
  if (r > w->bottom) r = w->bottom;
  if (c < w->left) c = w->left;
  if (c > w->right) c = w->right;
  w->cursorRow = static_cast<uint8_t>(r);
  w->cursorColumn = static_cast<uint8_t>(c);
  placeHardwareCursor(*w);
  updateCursorOffset(*w);
  return status;
}

int16_t clearWindow(int window) {
  int16_t status = WINDOW_OK;
  WindowRecord* w = lookupWindow(window, status);
  if (!w) return status;
  clearWindowRecord(*w);
  return status;
}

int16_t setWindowAttribute(int window, int attribute) {
  int16_t status = WINDOW_OK;
  WindowRecord* w = lookupWindow(window, status);
  if (!w) return status;
  w->attribute = static_cast<uint8_t>(attribute);
  return status;
}

int16_t enableAnsi(int window) {
  int16_t status = WINDOW_OK;
  WindowRecord* w = lookupWindow(window, status);
  if (!w) return status;
  w->outputHandler = ansiHandler;
  w->ansiState = 0;
  return status;
}

int makeAttribute(int foreground, int background) {
  if (foreground > 15) {
    // The blinking forms: bit 7 of the attribute is bit 3 of the background.
    foreground -= 16;
    background += 8;
  }
  return background * 16 + foreground;
}

void resetWindows() { windowLibrary = WindowLibrary{}; }
