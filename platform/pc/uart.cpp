#include "platform/pc/uart.h"

#include <algorithm>

#include "platform/pc/machine.h"

namespace pc {

using namespace uart8250;

namespace {

// After a long sleep in idle() the line may deliver what piled up during one
// timer tick at once; beyond that it keeps to its speed.
constexpr int64_t RECEIVE_CATCH_UP_MICROS = 55'000;

// The rates a modem's table and a board's drop file name, fastest first.
constexpr unsigned NAMED_RATES[] = {115200, 57600, 38400, 19200, 14400, 9600, 4800, 2400, 2000,
                                    1800,   1200,  600,   300,   200,   150,   134,  110,  75,  50};

// Within 1.5% a divisor stands for the named rate: the UART's clock divides
// 115200 evenly for most, and a caller's modem never tells the difference.
bool near(unsigned named, uint32_t divisor) {
  uint64_t exact = uint64_t{DIVISOR_CLOCK_HZ} * 1000u / divisor;  // in thousandths of a baud
  uint64_t want = uint64_t{named} * 1000u;
  uint64_t diff = exact > want ? exact - want : want - exact;
  return diff * 1000u <= want * 15u;
}

}  // namespace

unsigned rateForDivisor(uint16_t divisor) {
  const uint32_t d = divisor == 0 ? 65536u : divisor;
  for (unsigned named : NAMED_RATES)
    if (near(named, d)) return named;
  return (DIVISOR_CLOCK_HZ + d / 2) / d;
}

LineParameters lineParametersFor(uint16_t divisor, uint8_t lcr) {
  LineParameters p;
  p.speed = rateForDivisor(divisor);
  p.dataBits = 5 + (lcr & LCR_WORD_LENGTH);
  p.stopBits = (lcr & LCR_TWO_STOP_BITS) ? 2 : 1;
  using Parity = LineParameters::Parity;
  if (!(lcr & LCR_PARITY_ENABLE)) p.parity = Parity::NONE;
  // Stick parity sends the parity bit as a constant: 1 (mark) unless even
  // parity is selected too, then 0 (space).
  else if (lcr & LCR_STICK_PARITY) p.parity = (lcr & LCR_EVEN_PARITY) ? Parity::SPACE : Parity::MARK;
  else p.parity = (lcr & LCR_EVEN_PARITY) ? Parity::EVEN : Parity::ODD;
  return p;
}

Uart::Uart(Machine& machine, SerialCard& card, uint16_t base, int irq, std::unique_ptr<SerialLine> line)
    : machine_(machine), card_(card), base_(base), irq_(irq), line_(std::move(line)) {
  nextReceiveMicros_ = machine_.clock().monotonicMicros();
  refreshModemStatus();
  msr_ &= MSR_LINES;  // no deltas for the state found at power-on
  lineParametersChanged();
}

void Uart::beginService() {
  if (serviceDepth_++ != 0 || machine_.interruptsEnabled()) return;
  holdingOutput_ = true;
  reportedOutput_ = irqOutput_;
  downWhileHeld_ = false;
}

void Uart::endService() {
  if (--serviceDepth_ != 0 || !holdingOutput_) return;
  holdingOutput_ = false;
  // The controller sees the edges the output made that matter to it: a fall
  // withdraws a request, a rise latches one. A rise that fell again before
  // the end changed nothing there.
  const bool now = irqOutput_;
  if (reportedOutput_ && (downWhileHeld_ || !now)) card_.irqChanged(irq_, false);
  if (now && (!reportedOutput_ || downWhileHeld_)) card_.irqChanged(irq_, true);
}

void Uart::lineParametersChanged() {
  if (!(lcr_ & LCR_DLAB)) line_->setLineParameters(lineParametersFor(divisor(), lcr_));
}

void Uart::replaceLine(std::unique_ptr<SerialLine> line) {
  replacedLines_.push_back(std::move(line_));
  line_ = std::move(line);
  // The new line gets its speed and framing when the driver programs them.
  refreshModemStatus();
  msr_ &= MSR_LINES;
  update();
}

int64_t Uart::characterMicros() const {
  // Start bit, data bits, parity, stop bits; the divisor counts 1/115200 s.
  int bits = 1 + 5 + (lcr_ & LCR_WORD_LENGTH) + ((lcr_ & LCR_PARITY_ENABLE) ? 1 : 0) + ((lcr_ & LCR_TWO_STOP_BITS) ? 2 : 1);
  uint32_t d = divisor() == 0 ? 65536u : divisor();
  return std::max<int64_t>(1, int64_t{bits} * d * 1'000'000 / DIVISOR_CLOCK_HZ);
}

// OUT2 gates the interrupt output onto the bus, as on the PC's serial
// adapters; update() calls here only when that output moves.
void Uart::outputChanged(bool level) {
  irqOutput_ = level;
  card_.irqChanged(irq_, level);
}

bool Uart::takeReceived() {
  if (lsr_ & LSR_DR) return false;  // the driver has not read the last one: the host holds the rest
  if (!line_->hasInput()) return false;
  int64_t now = machine_.clock().monotonicMicros();
  if (now < nextReceiveMicros_) return false;
  uint8_t byte = 0, errors = 0;
  if (!line_->receive(byte, errors)) return false;
  nextReceiveMicros_ = std::max(nextReceiveMicros_, now - RECEIVE_CATCH_UP_MICROS) + characterMicros();
  rbr_ = byte;
  lsr_ |= LSR_DR | (errors & LSR_ERRORS);
  return true;
}

uint8_t Uart::readRegister(uint16_t offset) {
  // A read that clears nothing leaves the interrupt output where it was, so
  // only one that does clear something recomputes it.
  if (offset == MSR) {
    refreshModemStatus();
    const uint8_t v = msr_;
    if (v & MSR_DELTAS) {
      msr_ &= MSR_LINES;
      update();
    }
    return v;
  }
  if (offset == LSR) {
    const uint8_t v = lsr_ & ~LSR_ALWAYS_CLEAR;  // bit 7 is never set on an 8250/16450
    if (lsr_ & LSR_ERRORS) {
      lsr_ &= ~LSR_ERRORS;
      update();
    }
    return v;
  }
  switch (offset) {
    case RBR:  // in() takes the receive buffer; this is the divisor latch
      return dll_;
    case IER:
      return (lcr_ & LCR_DLAB) ? dlm_ : ier_;
    case LCR:
      return lcr_;
    case MCR:
      return mcr_;
    case SCR:
      return scratch_;
    default:
      return 0xFF;
  }
}

void Uart::writeRegister(uint16_t offset, uint8_t value) {
  switch (offset) {
    case THR:  // out() takes the holding register; this is the divisor latch
      dll_ = value;
      return;
    case IER:
      if (lcr_ & LCR_DLAB) {
        dlm_ = value;
        return;
      }
      // Enabling the transmit interrupt with the holding register empty
      // raises it at once, as the 8250 does.
      if ((value & IER_THRE) && !(ier_ & IER_THRE) && !thrFull_) threPending_ = true;
      ier_ = value & IER_ALL;
      break;
    case LCR:
      lcr_ = value;
      lineParametersChanged();
      break;
    case MCR:
      mcr_ = value & MCR_WRITABLE;
      line_->setModemControl(mcr_ & MCR_DTR, mcr_ & MCR_RTS);
      refreshModemStatus();
      break;
    case SCR:
      scratch_ = value;
      return;
    default:
      return;  // IIR (no FIFO control on a 16450), LSR and MSR are read-only
  }
  update();
}

bool Uart::poll() {
  bool event = line_->poll();
  const uint8_t before = msr_;
  refreshModemStatus();
  event |= (msr_ & MSR_LINES) != (before & MSR_LINES);
  // A byte the line had refused and takes now is progress a wait for the
  // transmitter to empty is waiting for.
  const bool held = thrFull_;
  tryTransmit();
  event |= held && !thrFull_;
  // The interrupt output is worked out again only where a register moved.
  if (msr_ != before || held) update();
  // Each byte raises its own interrupt; the driver reads RBR inside it when
  // interrupts are on, which lets the next one in.
  while (takeReceived()) {
    event = true;
    update();
    if (lsr_ & LSR_DR) break;
  }
  return event;
}

SerialCard& SerialCard::install(Machine& machine) {
  auto card = std::make_unique<SerialCard>(machine);
  SerialCard& ref = *card;
  machine.adopt(std::move(card));
  return ref;
}

Uart& SerialCard::addUart(uint16_t base, int irq, std::unique_ptr<SerialLine> line) {
  uarts_.push_back(std::make_unique<Uart>(machine_, *this, base, irq, std::move(line)));
  Uart& uart = *uarts_.back();
  ports_.push_back(std::make_unique<UartPorts>(uart));
  // Where two UARTs' ranges overlap, the one added first answers.
  for (uint32_t port = base; port < uint32_t{base} + REGISTER_COUNT && port <= 0xFFFF; ++port)
    machine_.mapPorts(static_cast<uint16_t>(port), 1, *ports_[indexFor(static_cast<uint16_t>(port))]);
  return uart;
}

Uart* SerialCard::uartAt(uint16_t base) {
  for (auto& u : uarts_)
    if (u->base() == base) return u.get();
  return nullptr;
}

size_t SerialCard::indexFor(uint16_t port) const {
  size_t i = 0;
  while (i < uarts_.size() && !(port >= uarts_[i]->base() && port < uarts_[i]->base() + uint32_t{REGISTER_COUNT})) ++i;
  return i;
}

bool SerialCard::poll() {
  bool event = false;
  bool quiet = true;
  for (auto& u : uarts_) {
    event |= u->poll();
    quiet = quiet && u->quiet();
  }
  // Until a line wakes the machine, the card waits on its lines' descriptors.
  setQuiet(quiet);
  return event;
}

void SerialCard::flush() {
  for (auto& u : uarts_) u->line().finish();
}

void SerialCard::addWaitDescriptors(std::vector<pollfd>& fds) const {
  for (auto& u : uarts_) u->line().addWaitDescriptors(fds);
}

int64_t SerialCard::deadlineMicros() const {
  int64_t d = INT64_MAX;
  for (auto& u : uarts_) {
    d = std::min(d, u->line().deadlineMicros());
    // A byte held back to keep the line's speed is due at its character time.
    if (u->line().hasInput() && !u->receiveRegisterFull()) d = std::min(d, u->nextReceiveMicros());
  }
  return d;
}

void SerialCard::irqChanged(int irq, bool level) {
  // One output up holds the shared line up; it falls when the last one does.
  // A UART's output only ever moves to the other level, so a count per line
  // knows how many hold it.
  if (irq >= 0 && static_cast<size_t>(irq) < outputsUp_.size()) {
    uint8_t& up = outputsUp_[static_cast<size_t>(irq)];
    up = static_cast<uint8_t>(level ? up + 1 : up - 1);
    level = up != 0;
  }
  machine_.setIrqLine(irq, level);
}

}  // namespace pc
