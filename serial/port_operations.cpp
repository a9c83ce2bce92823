// The routines the door calls while a caller is connected, and the further
// port operations of the library.
#include <algorithm>

#include "platform/pc/machine.h"
#include "serial/port_record.h"
#include "serial/serial.h"

using namespace serial;

namespace {

// Foreground side of the rings: each count changes in one indivisible step,
// with interrupts held off around it.
void incrementTxCount(PortRecord& r) {
  pc::Machine& m = pc::machine();
  pc::InterruptsOff guard(m);
  ++r.txCount;
  m.requestTick();  // the watchdog's tick must come while bytes wait
}

void decrementRxCount(PortRecord& r) {
  pc::InterruptsOff guard(pc::machine());
  --r.rxCount;
}

uint8_t takeReceivedByte(PortRecord& r) {
  uint8_t byte = r.bufferArea[r.rxReadPos];
  r.rxReadPos = r.rxReadPos == r.rxLast ? r.rxStart : static_cast<uint16_t>(r.rxReadPos + 1);
  decrementRxCount(r);
  return byte;
}

// Queues bytes given by a reader; a text is queued whole or not at all.
template <typename ByteAt>
void queueBytes(PortRecord& r, size_t length, ByteAt byteAt, int16_t& result) {
  if (length == 0) {
    result = SERIAL_OK;
    return;
  }
  uint16_t count = r.txCount;  // read once: the service only makes room meanwhile
  if (count + length > r.txSize) {
    result = ERR_NO_ROOM;
    return;
  }
  bool wasEmpty = count == 0;
  uint16_t pos = r.txWritePos;
  for (size_t i = 0; i < length; ++i) {
    r.bufferArea[pos] = byteAt(i);
    pos = pos == r.txLast ? r.txStart : static_cast<uint16_t>(pos + 1);
    incrementTxCount(r);
  }
  r.txWritePos = pos;
  if (wasEmpty) runGuardedService(slotOf(r));
  result = SERIAL_OK;
}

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

void changeMcr(int port, uint8_t set, uint8_t clear, int16_t& result) {
  PortRecord* r = lookUpPort(port, result);
  if (!r) return;
  if (r->mcrPort == 0) {
    result = ERR_NO_MODEM_CONTROL;
    return;
  }
  outb(r->mcrPort, static_cast<uint8_t>((inb(r->mcrPort) | set) & ~clear));
  result = SERIAL_OK;
}

}  // namespace

void writeString(int port, std::string_view text, int16_t& result) {
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return;
  queueBytes(*r, text.size(), [&](size_t i) { return static_cast<uint8_t>(text[i]); }, result);
}

void writeBuffer(int port, uint16_t segment, uint16_t offset, int count, int16_t& result) {
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return;
  pc::Machine& m = pc::machine();
  size_t length = count > 0 ? static_cast<size_t>(count) : 0;
  queueBytes(*r, length, [&](size_t i) { return m.peekByte(segment, static_cast<uint16_t>(offset + i)); }, result);
}

std::string readString(int port, int maximumCount, int16_t& result) {
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return {};
  int maximum = std::clamp(maximumCount, 0, static_cast<int>(driver.readScratch.size()));
  int take = std::min<int>(r->rxCount, maximum);
  for (int i = 0; i < take; ++i) driver.readScratch[i] = takeReceivedByte(*r);
  result = SERIAL_OK;
  return std::string(reinterpret_cast<const char*>(driver.readScratch.data()), static_cast<size_t>(take));
}

void readIntoBuffer(int port, int maximum, uint16_t segment, uint16_t offset, int& count, int16_t& result) {
  count = 0;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return;
  int take = std::min<int>(r->rxCount, std::max(maximum, 0));
  pc::Machine& m = pc::machine();
  for (int i = 0; i < take; ++i) m.pokeByte(segment, static_cast<uint16_t>(offset + i), takeReceivedByte(*r));
  count = take;
  result = SERIAL_OK;
}

void readIntoString(int port, std::string& text, int& count, int16_t& result) {
  count = 0;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return;
  int take = std::min<int>(r->rxCount, static_cast<int>(std::min<size_t>(text.size(), 65535)));
  for (int i = 0; i < take; ++i) text[static_cast<size_t>(i)] = static_cast<char>(takeReceivedByte(*r));
  count = take;
  result = SERIAL_OK;
}

void findInReceiveBuffer(int port, int character, int& position, int16_t& result) {
  position = 0;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return;
  uint16_t pos = r->rxReadPos;
  for (int i = 0; i < r->rxCount; ++i) {
    if (r->bufferArea[pos] == static_cast<uint8_t>(character)) {
      position = i + 1;
      break;
    }
    pos = pos == r->rxLast ? r->rxStart : static_cast<uint16_t>(pos + 1);
  }
  result = SERIAL_OK;
}

void getModemStatusBits(int port, int& b7, int& b6, int& b5, int& b4, int& b3, int& b2, int& b1, int& b0,
                        int16_t& result) {
  PortRecord* r = lookUpOpenPort(port, result);
  splitBits(r ? r->lastMsr : 0, b7, b6, b5, b4, b3, b2, b1, b0);
}

void getLineStatusBits(int port, int& b7, int& b6, int& b5, int& b4, int& b3, int& b2, int& b1, int& b0,
                       int16_t& result) {
  PortRecord* r = lookUpOpenPort(port, result);
  splitBits(r ? r->lastLsr : 0, b7, b6, b5, b4, b3, b2, b1, b0);
}

void getStatusBytes(int port, int& lineStatus, int& modemStatus, int16_t& result) {
  PortRecord* r = lookUpOpenPort(port, result);
  lineStatus = r ? r->lastLsr : 0;
  modemStatus = r ? r->lastMsr : 0;
}

void getReceiveCount(int port, int& count, int16_t& result) {
  PortRecord* r = lookUpOpenPort(port, result);
  count = r ? r->rxCount : 0;
}

void getTransmitCounts(int port, int& sent, int& pending, int16_t& result) {
  sent = pending = 0;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return;
  sent = r->bytesSent;
  r->bytesSent = 0;
  pending = r->txCount;
}

void suspendPort(int port, int16_t& result) {
  if (PortRecord* r = lookUpOpenPort(port, result)) r->suspended = 1;
}

void resumePort(int port, int16_t& result) {
  if (PortRecord* r = lookUpOpenPort(port, result)) {
    r->suspended = 0;
    r->retryCountdown = 1;
  }
}

void flushTransmit(int port, int16_t& result) {
  if (PortRecord* r = lookUpOpenPort(port, result)) resetTransmitRing(*r);
}

void flushReceive(int port, int16_t& result) {
  if (PortRecord* r = lookUpOpenPort(port, result)) resetReceiveRing(*r);
}

void getLineSettings(int port, int& baudCode, int& parityCode, int& stopBits, int& dataBits, int16_t& result) {
  baudCode = parityCode = stopBits = dataBits = 0;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return;
  baudCode = r->baudCode;
  parityCode = r->parityCode;
  stopBits = r->stopBitCount;
  dataBits = r->dataBitCount;
}

void getErrorCounts(int port, int& breaks, int& framing, int& parity, int& overrun, int16_t& result) {
  breaks = framing = parity = overrun = 0;
  PortRecord* r = lookUpOpenPort(port, result);
  if (!r) return;
  breaks = r->breakCount;
  framing = r->framingErrorCount;
  parity = r->parityErrorCount;
  overrun = r->overrunCount;
  r->breakCount = r->framingErrorCount = r->parityErrorCount = r->overrunCount = 0;
}

void setFlowChars(int port, int xonChar, int xoffChar, int16_t& result) {
  if (PortRecord* r = lookUpOpenPort(port, result)) {
    r->xonChar = static_cast<uint8_t>(xonChar);
    r->xoffChar = static_cast<uint8_t>(xoffChar);
  }
}

void enableXonXoff(int port, int16_t& result) {
  if (PortRecord* r = lookUpPort(port, result)) {
    r->xonXoff = 1;
    r->xoffReceived = 0;
  }
}

void disableXonXoff(int port, int16_t& result) {
  if (PortRecord* r = lookUpPort(port, result)) {
    r->xonXoff = 0;
    r->xoffReceived = 0;
  }
}

void setXoffTimeout(int port, int ticks, int16_t& result) {
  if (PortRecord* r = lookUpPort(port, result)) r->xoffTimeoutTicks = static_cast<uint16_t>(ticks);
}

void enableCtsFlow(int port, int16_t& result) {
  if (PortRecord* r = lookUpPort(port, result)) r->ctsFlow = 1;
}

void disableCtsFlow(int port, int16_t& result) {
  if (PortRecord* r = lookUpPort(port, result)) r->ctsFlow = 0;
}

void holdTransmit(int port, int16_t& result) {
  if (PortRecord* r = lookUpPort(port, result)) r->transmitHold = 1;
}

void releaseTransmit(int port, int16_t& result) {
  if (PortRecord* r = lookUpPort(port, result)) r->transmitHold = 0;
}

void raiseDtr(int port, int16_t& result) { changeMcr(port, 0x01, 0, result); }
void raiseRts(int port, int16_t& result) { changeMcr(port, 0x02, 0, result); }
void dropDtr(int port, int16_t& result) { changeMcr(port, 0, 0x01, result); }
void dropRts(int port, int16_t& result) { changeMcr(port, 0, 0x02, result); }

void setPacingTicks(int port, int ticks, int16_t& result) {
  if (PortRecord* r = lookUpPort(port, result)) {
    r->pacingValue = static_cast<uint8_t>(ticks);
    r->pacingTicks = static_cast<uint8_t>(ticks);
  }
}

void setPacingTenths(int port, int tenths, int16_t& result) {
  if (PortRecord* r = lookUpPort(port, result)) {
    r->pacingValue = static_cast<uint8_t>(tenths);
    int product = tenths * 182;  // 18.2 ticks a second
    int ticks = product / 100 + (product % 100 >= 50 ? 1 : 0);
    r->pacingTicks = static_cast<uint8_t>(ticks);
  }
}

void getPacingTicks(int port, int& ticks, int16_t& result) {
  PortRecord* r = lookUpOpenPort(port, result);
  ticks = r ? r->pacingTicks : 0;
}

void getPacingValue(int port, int& value, int16_t& result) {
  PortRecord* r = lookUpOpenPort(port, result);
  value = r ? r->pacingValue : 0;
}

void getSuspended(int port, int& flag, int16_t& result) {
  PortRecord* r = lookUpPort(port, result);
  flag = r ? r->suspended : 0;
}

void getBufferSizes(int port, int& receiveSize, int& transmitSize, int16_t& result) {
  PortRecord* r = lookUpPort(port, result);
  receiveSize = r ? r->rxSize : 0;
  transmitSize = r ? r->txSize : 0;
}

void setReceiveBufferSize(int port, int size, int16_t& result) {
  PortRecord* r = lookUpPort(port, result);
  if (!r) return;
  int total = r->rxSize + r->txSize;
  if (size >= total || size < MIN_RING_SIZE || total - size < MIN_RING_SIZE) {
    result = ERR_BAD_BUFFER_SIZE;
    return;
  }
  // The split moves under the service loop's feet: keep it out meanwhile.
  pc::Machine& m = pc::machine();
  m.disableInterrupts();
  r->txStart = static_cast<uint16_t>(r->rxStart + size);
  r->rxSize = static_cast<uint16_t>(size);
  r->txSize = static_cast<uint16_t>(total - size);
  resetTransmitRing(*r);
  r->rxCount = 0;
  r->rxReadPos = r->rxWritePos = r->rxStart;
  r->rxLast = static_cast<uint16_t>(r->rxStart + r->rxSize - 1);
  m.enableInterrupts();
  // Drop a byte waiting in RBR, as a receive reset does, once it is safe.
  if (r->baseAddress != 0) inb(r->baseAddress);
}

int32_t getTotalBufferSize() { return int32_t{driver.records[0].rxSize} + driver.records[0].txSize; }

int detectPorts(uint16_t segment, uint16_t offset) {
  pc::Machine& m = pc::machine();
  pc::Registers r;
  r.ax = 0xC000;
  r.carry = true;
  m.callInterrupt(0x15, r);
  bool ps2 = false;
  if (!r.carry && r.ah() == 0) {
    uint8_t model = m.peekByte(r.es, static_cast<uint16_t>(r.bx + 2));
    uint8_t sub = m.peekByte(r.es, static_cast<uint16_t>(r.bx + 3));
    ps2 = model == 0xFA || model == 0xF8 || (model == 0xFC && (sub == 0x04 || sub == 0x05 || sub == 0x09));
  }
  static constexpr uint16_t STANDARD[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  static constexpr uint16_t PS2[8] = {0x3F8, 0x2F8, 0x3220, 0x3228, 0x4220, 0x4228, 0x5220, 0x5228};
  m.pokeWord(segment, offset, ps2 ? 0xFFFF : 0);
  const uint16_t* addresses = ps2 ? PS2 : STANDARD;
  int n = ps2 ? 8 : 4;
  for (int i = 0; i < n; ++i) {
    bool present = !(m.inPort(static_cast<uint16_t>(addresses[i] + LSR)) & 0x80);
    m.pokeWord(segment, static_cast<uint16_t>(offset + 2 + 2 * i), present ? 0xFFFF : 0);
  }
  // The mouse driver's information call: CH type 2 is a serial mouse, CL its IRQ.
  pc::Registers mouse;
  mouse.ax = 0x0024;
  m.callInterrupt(0x33, mouse);
  if (mouse.ax != 0xFFFF && mouse.ax != 0x0024 && mouse.ch() == 2) return mouse.cl();
  return 0;
}

int32_t stringToLong(std::string_view bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < bytes.size(); ++i) v |= uint32_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
  return static_cast<int32_t>(v);
}

std::string longToString(int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
