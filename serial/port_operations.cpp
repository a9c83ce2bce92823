// The routines the door calls while a caller is connected, and the further
// port operations of the library.
#include <algorithm>
#include <cstring>

#include "platform/pc/machine.h"
#include "serial/port_record.h"
#include "serial/serial.h"

using namespace serial;

namespace {

// Foreground side of the rings: each count changes in one indivisible step,
// with interrupts held off around it.
void addToTxCount(PortRecord& r, size_t length) {
  pc::Machine& m = pc::machine();
  pc::InterruptsOff guard(m);
  r.txCount = static_cast<uint16_t>(r.txCount + length);
  m.requestTick();  // the watchdog's tick must come while bytes wait
}

// The decrement is a read, a change and a store; an interrupt that changed the count between them
// would have its change overwritten.
void decrementRxCount(PortRecord& r) {
  pc::InterruptsOff guard(pc::machine());
  --r.rxCount;
}

// The caller must know that rxCount is above zero, as nothing here tests for an empty ring. The
// byte is copied and the position moved on before the count drops, so the slot is not given up
// while it is still being read. rxLast is the last valid index, not one past it: with rxStart 0
// and rxSize 1024, position 1023 is followed by 0.
uint8_t takeReceivedByte(PortRecord& r) {
  uint8_t byte = r.bufferArea[r.rxReadPos];
  r.rxReadPos = r.rxReadPos == r.rxLast ? r.rxStart : static_cast<uint16_t>(r.rxReadPos + 1);
  decrementRxCount(r);
  return byte;
}

// Room in the transmit ring; the service only makes more meanwhile.
size_t transmitRoom(const PortRecord& r) { return r.txCount < r.txSize ? r.txSize - r.txCount : 0; }

// Queues bytes that fit the ring: copyOut(from, to, count) puts count bytes of
// the text, from its position from on, at to. The bytes are in place before
// the count takes them in, all at once, so the service never sees a part.
template <typename CopyOut>
void queueBytes(PortRecord& r, size_t length, CopyOut copyOut) {
  // With nothing to queue, neither the tick request nor the service call below takes place.
  if (length == 0) return;
  // Sampled before addToTxCount raises the count, since afterwards the ring would look non-empty
  // in every case. Only the step from empty to non-empty runs the service from here.
  const bool wasEmpty = r.txCount == 0;
  const size_t pos = r.txWritePos;
  // txLast is inclusive, hence the one added. With txStart 1000, txLast 1999, a write position of
  // 1990 and 25 bytes, untilWrap is 10: ten bytes go to 1990 through 1999, the other 15 to 1000
  // onwards, and the write position ends at 1015.
  const size_t untilWrap = size_t{r.txLast} + 1 - pos;
  const size_t first = std::min(length, untilWrap);
  copyOut(0, &r.bufferArea[pos], first);
  if (first < length) copyOut(first, &r.bufferArea[r.txStart], length - first);
  // A text that ends exactly on txLast has first equal to untilWrap, so the position returns to
  // txStart plus zero rather than resting one past the ring.
  r.txWritePos = static_cast<uint16_t>(first < untilWrap ? pos + first : r.txStart + (length - first));
  addToTxCount(r, length);
  if (wasEmpty) runGuardedService(slotOf(r));
}

// A text is queued whole or not at all.
template <typename CopyOut>
int16_t queueWhole(PortRecord& r, size_t length, CopyOut copyOut) {
  // A refusal leaves the ring untouched, so the caller can offer the same text again later. A
  // length of zero passes even when the ring is full.
  if (length > transmitRoom(r)) return ERR_NO_ROOM;
  queueBytes(r, length, copyOut);
  return SERIAL_OK;
}

// The lambda holds the view, not a copy of the characters, so it must be used while the caller's
// text is alive; queueBytes finishes with it before returning.
auto copyFromText(std::string_view text) {
  return [text](size_t from, uint8_t* to, size_t count) { std::memcpy(to, text.data() + from, count); };
}

// The outputs run from the highest bit down: 0xB0 gives b7, b5 and b4 as 1 and the rest as 0.
void splitBits(uint8_t v, int& b7, int& b6, int& b5, int& b4, int& b3, int& b2, int& b1, int& b0) {
  b7 = (v >> 7) & 1;
  b6 = (v >> 6) & 1;
  b5 = (v >> 5) & 1;
  b4 = (v >> 4) & 1;
  b3 = (v >> 3) & 1;
  b2 = (v >> 2) & 1;
  b1 = (v >> 1) & 1;
  b0 = v & 1;
}

// Reads the register, changes only the bits in the two masks and writes it back; a bit named in
// both ends up clear. The port need not be open, but mcrPort must have been filled in, which
// takeLineSettings does during an open.
int16_t changeMcr(int port, uint8_t set, uint8_t clear) {
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpPort(port, result);
  if (!r) return result;
  if (r->mcrPort == 0) return ERR_NO_MODEM_CONTROL;
  outb(r->mcrPort, static_cast<uint8_t>((inb(r->mcrPort) | set) & ~clear));
  return SERIAL_OK;
}

}  // namespace

int16_t writeString(int port, std::string_view text) {
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return result;
  return queueWhole(*r, text.size(), copyFromText(text));
}

// Unlike writeString, this takes as much of the front of the text as fits. With room for 100 and a
// text of 250, queued becomes 100 and the caller goes on from there; a full ring gives SERIAL_OK
// with queued at 0.
int16_t writeStringPart(int port, std::string_view text, int& queued) {
  queued = 0;
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return result;
  const size_t length = std::min(text.size(), transmitRoom(*r));
  queueBytes(*r, length, copyFromText(text));
  queued = static_cast<int>(length);
  return SERIAL_OK;
}

int16_t writeBuffer(int port, uint16_t segment, uint16_t offset, int count) {
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return result;
  pc::Machine& m = pc::machine();
  // A negative count is treated as zero, which queues nothing and succeeds.
  size_t length = count > 0 ? static_cast<size_t>(count) : 0;
  return queueWhole(*r, length, [&](size_t from, uint8_t* to, size_t n) {
    // The index from carries the source on after the ring wraps. The address is cut to 16 bits, so
    // a block starting at offset 0xFFFE continues at 0x0000 of the same segment.
    for (size_t i = 0; i < n; ++i) to[i] = m.peekByte(segment, static_cast<uint16_t>(offset + from + i));
  });
}

int16_t readString(int port, int maximumCount, std::string& text) {
  text.clear();
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return result;
  // The bytes pass through the driver's fixed scratch array, so a request is held to its size; a
  // negative one becomes zero.
  int maximum = std::clamp(maximumCount, 0, static_cast<int>(driver.readScratch.size()));
  // The count is taken once. Bytes that arrive during the copy stay in the ring for the next call.
  int take = std::min<int>(r->rxCount, maximum);
  for (int i = 0; i < take; ++i) driver.readScratch[i] = takeReceivedByte(*r);
  text.assign(reinterpret_cast<const char*>(driver.readScratch.data()), static_cast<size_t>(take));
  return SERIAL_OK;
}

int16_t readIntoBuffer(int port, int maximum, uint16_t segment, uint16_t offset, int& count) {
  int16_t result = SERIAL_OK;
  count = 0;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return result;
  int take = std::min<int>(r->rxCount, std::max(maximum, 0));
  pc::Machine& m = pc::machine();
  for (int i = 0; i < take; ++i) m.pokeByte(segment, static_cast<uint16_t>(offset + i), takeReceivedByte(*r));
  count = take;
  return SERIAL_OK;
}

// The current size of text is the limit, and the string is never resized: an empty string receives
// nothing, and characters from count onwards keep their old values.
int16_t readIntoString(int port, std::string& text, int& count) {
  int16_t result = SERIAL_OK;
  count = 0;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return result;
  int take = std::min<int>(r->rxCount, static_cast<int>(std::min<size_t>(text.size(), 65535)));
  for (int i = 0; i < take; ++i) text[static_cast<size_t>(i)] = static_cast<char>(takeReceivedByte(*r));
  count = take;
  return SERIAL_OK;
}

// Searches without removing anything. The position is 1-based from the oldest waiting byte, and 0
// means not found: with A, B and CR waiting, a search for 13 gives 3, which is also how many bytes
// to read to take the CR along.
int16_t findInReceiveBuffer(int port, int character, int& position) {
  int16_t result = SERIAL_OK;
  position = 0;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return result;
  uint16_t pos = r->rxReadPos;
  for (int i = 0; i < r->rxCount; ++i) {
    if (r->bufferArea[pos] == static_cast<uint8_t>(character)) {
      position = i + 1;
      break;
    }
    pos = pos == r->rxLast ? r->rxStart : static_cast<uint16_t>(pos + 1);
  }
  return SERIAL_OK;
}

int16_t getModemStatusBits(int port, int& b7, int& b6, int& b5, int& b4, int& b3, int& b2, int& b1, int& b0) {
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpOpenPort(port, result);
  // The bits come from the copy saved in the record, not from a fresh read of the port. When the
  // lookup fails they are all 0, so only the returned code tells that apart from a status of zero.
  splitBits(r ? r->lastMsr : 0, b7, b6, b5, b4, b3, b2, b1, b0);
  return result;
}

int16_t getLineStatusBits(int port, int& b7, int& b6, int& b5, int& b4, int& b3, int& b2, int& b1, int& b0) {
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpOpenPort(port, result);
  splitBits(r ? r->lastLsr : 0, b7, b6, b5, b4, b3, b2, b1, b0);
  return result;
}

int16_t getStatusBytes(int port, int& lineStatus, int& modemStatus) {
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpOpenPort(port, result);
  lineStatus = r ? r->lastLsr : 0;
  modemStatus = r ? r->lastMsr : 0;
  return result;
}

int16_t getReceiveCount(int port, int& count) {
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpOpenPort(port, result);
  count = r ? r->rxCount : 0;
  return result;
}

int16_t getTransmitCounts(int port, int& sent, int& pending) {
  int16_t result = SERIAL_OK;
  sent = pending = 0;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return result;
  sent = r->bytesSent;
  // Reading resets the figure, so sent covers the time since the previous call or the last
  // startPort; pending is simply what waits now.
  r->bytesSent = 0;
  pending = r->txCount;
  return result;
}

int16_t suspendPort(int port) {
  int16_t result = SERIAL_OK;
  if (PortRecord* r = lookUpOpenPort(port, result)) r->suspended = 1;
  return result;
}

int16_t resumePort(int port) {
  int16_t result = SERIAL_OK;
  if (PortRecord* r = lookUpOpenPort(port, result)) {
    r->suspended = 0;
    r->retryCountdown = 1;
  }
  return result;
}

int16_t flushTransmit(int port) {
  int16_t result = SERIAL_OK;
  if (PortRecord* r = lookUpOpenPort(port, result)) resetTransmitRing(*r);
  return result;
}

int16_t flushReceive(int port) {
  int16_t result = SERIAL_OK;
  if (PortRecord* r = lookUpOpenPort(port, result)) resetReceiveRing(*r);
  return result;
}

int16_t getLineSettings(int port, int& baudCode, int& parityCode, int& stopBits, int& dataBits) {
  int16_t result = SERIAL_OK;
  baudCode = parityCode = stopBits = dataBits = 0;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return result;
  // These are the codes given at the open, not rates: a port opened with -1152 reports -1152.
  baudCode = r->baudCode;
  parityCode = r->parityCode;
  stopBits = r->stopBitCount;
  dataBits = r->dataBitCount;
  return result;
}

int16_t getErrorCounts(int port, int& breaks, int& framing, int& parity, int& overrun) {
  int16_t result = SERIAL_OK;
  breaks = framing = parity = overrun = 0;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return result;
  breaks = r->breakCount;
  framing = r->framingErrorCount;
  parity = r->parityErrorCount;
  overrun = r->overrunCount;
  // Each call hands over the errors counted since the one before and starts again from zero, so a
  // caller wanting totals must add them up.
  r->breakCount = r->framingErrorCount = r->parityErrorCount = r->overrunCount = 0;
  return result;
}

int16_t setFlowChars(int port, int xonChar, int xoffChar) {
  int16_t result = SERIAL_OK;
  if (PortRecord* r = lookUpOpenPort(port, result)) {
    r->xonChar = static_cast<uint8_t>(xonChar);
    r->xoffChar = static_cast<uint8_t>(xoffChar);
  }
  return result;
}

int16_t enableXonXoff(int port) {
  int16_t result = SERIAL_OK;
  if (PortRecord* r = lookUpPort(port, result)) {
    r->xonXoff = 1;
    // Clears any XOFF recorded earlier, so that the mode starts with the far end taken as ready.
    r->xoffReceived = 0;
  }
  return result;
}

int16_t disableXonXoff(int port) {
  int16_t result = SERIAL_OK;
  if (PortRecord* r = lookUpPort(port, result)) {
    r->xonXoff = 0;
    r->xoffReceived = 0;
  }
  return result;
}

int16_t setXoffTimeout(int port, int ticks) {
  int16_t result = SERIAL_OK;
  if (PortRecord* r = lookUpPort(port, result)) r->xoffTimeoutTicks = static_cast<uint16_t>(ticks);
  return result;
}

int16_t enableCtsFlow(int port) {
  int16_t result = SERIAL_OK;
  if (PortRecord* r = lookUpPort(port, result)) r->ctsFlow = 1;
  return result;
}

int16_t disableCtsFlow(int port) {
  int16_t result = SERIAL_OK;
  if (PortRecord* r = lookUpPort(port, result)) r->ctsFlow = 0;
  return result;
}

int16_t holdTransmit(int port) {
  int16_t result = SERIAL_OK;
  if (PortRecord* r = lookUpPort(port, result)) r->transmitHold = 1;
  return result;
}

int16_t releaseTransmit(int port) {
  int16_t result = SERIAL_OK;
  if (PortRecord* r = lookUpPort(port, result)) r->transmitHold = 0;
  return result;
}

// Each of these four passes one mask and leaves the other at zero, so the remaining MCR bits, OUT2
// among them, keep their state.
int16_t raiseDtr(int port) { return changeMcr(port, MCR_DTR, 0); }
int16_t raiseRts(int port) { return changeMcr(port, MCR_RTS, 0); }
int16_t dropDtr(int port) { return changeMcr(port, 0, MCR_DTR); }
int16_t dropRts(int port) { return changeMcr(port, 0, MCR_RTS); }

// Here the value reported and the ticks used are the same number. startPort zeroes both, so pacing
// has to be set again after an open or a reconfigure.
int16_t setPacingTicks(int port, int ticks) {
  int16_t result = SERIAL_OK;
  if (PortRecord* r = lookUpPort(port, result)) {
    r->pacingValue = static_cast<uint8_t>(ticks);
    r->pacingTicks = static_cast<uint8_t>(ticks);
  }
  return result;
}

int16_t setPacingTenths(int port, int tenths) {
  int16_t result = SERIAL_OK;
  if (PortRecord* r = lookUpPort(port, result)) {
    r->pacingValue = static_cast<uint8_t>(tenths);
    int product = tenths * 182;  // 18.2 ticks a second
    // A tenth of a second is 1.82 ticks, kept in hundredths to stay with integers and rounded to
    // the nearest: 5 tenths give 910 and so 9 ticks, 8 give 1456 and so 15. The byte below is full
    // at 140 tenths, which give 255.
    int ticks = product / 100 + (product % 100 >= 50 ? 1 : 0);
    r->pacingTicks = static_cast<uint8_t>(ticks);
  }
  return result;
}

int16_t getPacingTicks(int port, int& ticks) {
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpOpenPort(port, result);
  ticks = r ? r->pacingTicks : 0;
  return result;
}

int16_t getPacingValue(int port, int& value) {
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpOpenPort(port, result);
  value = r ? r->pacingValue : 0;
  return result;
}

int16_t getSuspended(int port, int& flag) {
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpPort(port, result);
  flag = r ? r->suspended : 0;
  return result;
}

int16_t getBufferSizes(int port, int& receiveSize, int& transmitSize) {
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpPort(port, result);
  receiveSize = r ? r->rxSize : 0;
  transmitSize = r ? r->txSize : 0;
  return result;
}

// Moves the boundary between the two rings inside their common area; the sum of the sizes stays
// the same and whatever waits in either ring is dropped.
int16_t setReceiveBufferSize(int port, int size) {
  int16_t result = SERIAL_OK;
  PortRecord* r = lookUpPort(port, result);
  if (!r) return result;
  int total = r->rxSize + r->txSize;
  if (size >= total || size < MIN_RING_SIZE || total - size < MIN_RING_SIZE) return ERR_BAD_BUFFER_SIZE;
  // The split moves under the service loop's feet: keep it out meanwhile.
  pc::Machine& m = pc::machine();
  m.disableInterrupts();
  // The transmit ring begins right behind the receive ring. With rxStart 0, a total of 4096 and a
  // size of 3072, rxLast becomes 3071, txStart 3072 and txSize 1024.
  r->txStart = static_cast<uint16_t>(r->rxStart + size);
  r->rxSize = static_cast<uint16_t>(size);
  r->txSize = static_cast<uint16_t>(total - size);
  // Comes after the new start and size are stored, so that the ring is reset to its new place.
  resetTransmitRing(*r);
  r->rxCount = 0;
  r->rxReadPos = r->rxWritePos = r->rxStart;
  r->rxLast = static_cast<uint16_t>(r->rxStart + r->rxSize - 1);
  m.enableInterrupts();
  // Drop a byte waiting in RBR, as a receive reset does, once it is safe.
  if (r->baseAddress != 0) inb(r->baseAddress);
  return result;
}

int32_t getTotalBufferSize() { return int32_t{driver.records[0].rxSize} + driver.records[0].txSize; }

// Fills a table of words at segment:offset: first the PS/2 flag, then one word for each port
// tried, FFFFh when present. The caller must provide 18 bytes, as a PS/2 machine has eight ports
// tried and others four. The return value is the IRQ of a serial mouse, or 0.
int detectPorts(uint16_t segment, uint16_t offset) {
  pc::Machine& m = pc::machine();
  pc::Registers r;
  r.ax = 0xC000;
  // Set beforehand so that a BIOS that leaves the registers alone counts as a refusal.
  r.carry = true;
  m.callInterrupt(0x15, r);
  bool ps2 = false;
  if (!r.carry && r.ah() == 0) {
    // ES:BX points to the BIOS configuration table, which opens with a length word, so the model
    // byte is at 2 and the submodel at 3.
    uint8_t model = m.peekByte(r.es, static_cast<uint16_t>(r.bx + 2));
    uint8_t sub = m.peekByte(r.es, static_cast<uint16_t>(r.bx + 3));
    ps2 = model == 0xFA || model == 0xF8 || (model == 0xFC && (sub == 0x04 || sub == 0x05 || sub == 0x09));
  }
  m.pokeWord(segment, offset, ps2 ? 0xFFFF : 0);
  int n = ps2 ? 8 : 4;
  for (int i = 0; i < n; ++i) {
    uint16_t base = ps2 ? pc::ps2ComBaseAddress(i + 1) : pc::comBaseAddress(i + 1);
    // An address with nothing behind it reads FFh, which sets the bits that a real line status
    // register keeps clear.
    bool present = !(m.inPort(static_cast<uint16_t>(base + LSR)) & LSR_ALWAYS_CLEAR);
    m.pokeWord(segment, static_cast<uint16_t>(offset + 2 + 2 * i), present ? 0xFFFF : 0);
  }
  // The mouse driver's information call: CH type 2 is a serial mouse, CL its IRQ.
  pc::Registers mouse;
  mouse.ax = 0x0024;
  m.callInterrupt(0x33, mouse);
  // An unchanged AX means that no driver answered, and FFFFh is the driver's error return; CX
  // means something only when neither is the case.
  if (mouse.ax != 0xFFFF && mouse.ax != 0x0024 && mouse.ch() == 2) return mouse.cl();
  return 0;
}

int32_t stringToLong(std::string_view bytes) {
  uint32_t v = 0;
  // The lowest byte comes first: 01 02 00 00 gives 513. Going through uint8_t keeps a byte of 80h
  // or more from spreading its sign over the higher bits. Missing bytes count as zero, and those
  // after the fourth are ignored.
  for (size_t i = 0; i < 4 && i < bytes.size(); ++i) v |= uint32_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
  return static_cast<int32_t>(v);
}

std::string longToString(int32_t value) {
  // Shifting the unsigned form keeps negative values exact: -2 becomes FE FF FF FF, which
  // stringToLong turns back into -2.
  uint32_t v = static_cast<uint32_t>(value);
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
