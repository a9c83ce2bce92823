// The serial hardware of the emulated PC: 8250/16450 UARTs on a card that
// maps them at their base addresses, wires their interrupt outputs to the PIC
// and polls the host lines behind them from idle().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pc/idle_client.h"
#include "platform/pc/port_device.h"
#include "platform/pc/uart_registers.h"

namespace pc {

class Machine;

// Speed and framing as a UART's divisor latch and line control register set
// them, decoded once for the line behind it: no line needs a register bit.
struct LineParameters {
  enum class Parity : uint8_t { NONE, ODD, EVEN, MARK, SPACE };
  unsigned speed = 0;  // the baud rate the divisor names (rateForDivisor)
  int dataBits = 8;    // 5-8
  Parity parity = Parity::NONE;
  int stopBits = 1;    // 1 or 2 (with five data bits the UART sends 1.5 for 2)
  bool operator==(const LineParameters&) const = default;
};

// The baud rate a divisor names: 115200 / divisor, or the usual rate it
// stands for (divisor 57 is the 2000 of a modem's table, not 2021). A
// divisor of 0 divides by 65536, as the latch counts.
unsigned rateForDivisor(uint16_t divisor);
// The parameters a divisor and a line control register value set.
LineParameters lineParametersFor(uint16_t divisor, uint8_t lcr);

// What is wired to a UART's connector: a socket, a terminal, a real serial
// port, or nothing. Every call returns at once.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Takes the next byte the far end sent; false when none is waiting.
  // lineErrors carries LSR bits 1-4 (overrun, parity, framing, break) that
  // arrived with the byte.
  virtual bool receive(uint8_t& byte, uint8_t& lineErrors) = 0;
  // True when receive() would give a byte.
  virtual bool hasInput() const = 0;
  // Offers one byte for sending; false when the line cannot take it yet, in
  // which case the UART keeps it in its holding register and offers it again.
  [[nodiscard]] virtual bool send(uint8_t byte) = 0;
  virtual bool carrier() const = 0;
  virtual bool clearToSend() const { return carrier(); }
  virtual bool dataSetReady() const { return carrier(); }
  virtual bool ringing() const { return false; }
  // CTS, DSR, RI and DCD at once, in their MSR bit positions. A line whose
  // four answers come from one state can give them in one call; the default
  // asks each in turn.
  virtual uint8_t modemLines() const {
    uint8_t lines = 0;
    if (clearToSend()) lines |= uart8250::MSR_CTS;
    if (dataSetReady()) lines |= uart8250::MSR_DSR;
    if (ringing()) lines |= uart8250::MSR_RI;
    if (carrier()) lines |= uart8250::MSR_DCD;
    return lines;
  }
  // DTR and RTS as MCR drives them.
  virtual void setModemControl(bool dtr, bool rts) { (void)dtr, (void)rts; }
  // Speed and framing, each time the driver has set them: when a write
  // leaves the divisor latch closed (while it is open the speed is being
  // written, and the registers are no setting yet).
  virtual void setLineParameters(const LineParameters& parameters) { (void)parameters; }
  // Non-blocking host I/O: writes gathered output, reads what arrived.
  // Returns true when something arrived or the modem lines changed.
  virtual bool poll() = 0;
  virtual void addWaitDescriptors(std::vector<pollfd>& fds) const { (void)fds; }
  virtual int64_t deadlineMicros() const { return INT64_MAX; }
  // True while poll() has nothing to do but what the readiness of the
  // line's wait descriptors brings, nothing waits to be received and there
  // is no deadline. A line that says so calls Machine::wakeIdleClients
  // whenever that changes outside its poll; one that cannot tell never is.
  virtual bool quiet() const { return false; }
  // Hand the far end what is still gathered, waiting a short while at most
  // for a slow reader: the program is ending, or another program is about to
  // run while the machine stands still.
  virtual void finish() {}
};

class SerialCard;

// One 8250/16450: registers at base+0..base+7, as uart_registers.h names them.
class Uart {
 public:
  Uart(Machine& machine, SerialCard& card, uint16_t base, int irq, std::unique_ptr<SerialLine> line);

  // The service loop reads MSR, LSR, IIR and RBR over and over: those reads
  // are answered here (an MSR or LSR read that clears something, and every
  // other register, in readRegister).
  [[gnu::always_inline]] uint8_t in(uint16_t offset) {
    using namespace uart8250;
    if (offset == LSR && !(lsr_ & LSR_ERRORS)) return lsr_ & ~LSR_ALWAYS_CLEAR;  // bit 7 is never set on an 8250/16450
    if (offset == IIR) {
      // Reading the transmitter's identification clears it.
      const uint8_t v = iir_;
      if (v == IIR_THRE_ID) {
        threPending_ = false;
        update();
      }
      return v;
    }
    if (offset == MSR && !(msr_ & MSR_DELTAS) && (line_->modemLines() & MSR_LINES) == (msr_ & MSR_LINES)) return msr_;
    if (offset == RBR && !(lcr_ & LCR_DLAB)) {
      // Taking the byte clears data ready and its interrupt.
      if (lsr_ & LSR_DR) {
        lsr_ &= ~LSR_DR;
        update();
      }
      return rbr_;
    }
    return readRegister(offset);
  }
  // A byte for the holding register, the one write the service loop makes
  // per byte, is taken here; every other write in writeRegister.
  [[gnu::always_inline]] void out(uint16_t offset, uint8_t value) {
    using namespace uart8250;
    if (offset == THR && !(lcr_ & LCR_DLAB)) {
      thr_ = value;
      thrFull_ = true;
      threPending_ = false;
      lsr_ &= ~(LSR_THRE | LSR_TEMT);
      tryTransmit();
      update();
      return;
    }
    writeRegister(offset, value);
  }
  bool poll();
  // Nothing for poll() to do but on its line's readiness: no byte held for
  // the line, the modem lines as MSR has them, the line quiet.
  bool quiet() const {
    using namespace uart8250;
    return !thrFull_ && (line_->modemLines() & MSR_LINES) == (msr_ & MSR_LINES) && line_->quiet();
  }

  uint16_t base() const { return base_; }
  int irq() const { return irq_; }
  SerialLine& line() { return *line_; }
  // Puts another line behind the UART, as found at power-on (a board that
  // names the caller's connection only in its drop file, before the port is
  // opened). The line it had is kept, unused, as long as the UART: the host's
  // exit routines may still name it.
  void replaceLine(std::unique_ptr<SerialLine> line);
  // Around a driver's service loop. The loop runs with the CPU's interrupts
  // off and moves the interrupt output up and down once a byte (a write to
  // THR raises the transmit interrupt, the IIR read after it clears it).
  // With interrupts off the controller only latches a request and withdraws
  // it again, so meanwhile the output is kept here, and only where it ends
  // up, and whether it was down on the way, reaches the controller when the
  // loop ends. With interrupts on, every change goes out as it happens.
  void beginService();
  void endService();
  // The interrupt output as OUT2 gates it onto the bus.
  bool irqOutput() const { return irqOutput_; }
  uint16_t divisor() const { return static_cast<uint16_t>(dll_ | (dlm_ << 8)); }
  // Register values without the side effects of reading them.
  uint8_t ier() const { return ier_; }
  uint8_t lcr() const { return lcr_; }
  uint8_t mcr() const { return mcr_; }
  int64_t characterMicros() const;
  int64_t nextReceiveMicros() const { return nextReceiveMicros_; }
  bool receiveRegisterFull() const { return lsr_ & uart8250::LSR_DR; }

 private:
  uint8_t interruptId() const;
  // Recomputes the interrupt identification and output after every register
  // change; inline, as most accesses leave them where they were.
  [[gnu::always_inline]] void update() {
    iir_ = interruptId();
    bool level = (mcr_ & uart8250::MCR_OUT2) && iir_ != uart8250::IIR_NONE_ID;
    if (level != irqOutput_) {
      if (holdingOutput_) {
        irqOutput_ = level;
        downWhileHeld_ |= !level;
      } else {
        outputChanged(level);
      }
    }
  }
  void outputChanged(bool level);
  uint8_t readRegister(uint16_t offset);
  void refreshModemStatus() {
    using namespace uart8250;
    uint8_t now = line_->modemLines() & MSR_LINES;
    if (now == (msr_ & MSR_LINES)) return;  // no line moved: no delta to add
    uint8_t deltas = msr_ & MSR_DELTAS;
    uint8_t changed = now ^ (msr_ & MSR_LINES);
    if (changed & MSR_CTS) deltas |= MSR_DCTS;
    if (changed & MSR_DSR) deltas |= MSR_DDSR;
    if ((msr_ & MSR_RI) && !(now & MSR_RI)) deltas |= MSR_TERI;  // trailing edge only
    if (changed & MSR_DCD) deltas |= MSR_DDCD;
    msr_ = static_cast<uint8_t>(now | deltas);
  }
  bool takeReceived();
  [[gnu::always_inline]] void tryTransmit() {
    if (!thrFull_) return;
    if (!line_->send(thr_)) return;
    thrFull_ = false;
    lsr_ |= uart8250::LSR_THRE | uart8250::LSR_TEMT;
    threPending_ = true;
  }
  void writeRegister(uint16_t offset, uint8_t value);
  // Hands the line the parameters the registers stand for, unless the
  // divisor latch is open.
  void lineParametersChanged();

  Machine& machine_;
  SerialCard& card_;
  uint16_t base_;
  int irq_;
  std::unique_ptr<SerialLine> line_;
  std::vector<std::unique_ptr<SerialLine>> replacedLines_;
  uint8_t rbr_ = 0, thr_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, lsr_ = uart8250::LSR_THRE | uart8250::LSR_TEMT, msr_ = 0,
          scratch_ = 0;
  uint8_t dll_ = 0x0C, dlm_ = 0;
  bool thrFull_ = false;
  bool threPending_ = false;
  bool irqOutput_ = false;
  // Inside a service loop with interrupts off: the output the controller was
  // last given, and whether the output fell since.
  int serviceDepth_ = 0;
  bool holdingOutput_ = false;
  bool reportedOutput_ = false;
  bool downWhileHeld_ = false;
  uint8_t iir_ = uart8250::IIR_NONE_ID;  // what IIR reads, as update() last found it
  int64_t nextReceiveMicros_ = 0;
};

[[gnu::always_inline]] inline uint8_t Uart::interruptId() const {
  using namespace uart8250;
  if ((ier_ & IER_LINE) && (lsr_ & LSR_ERRORS)) return IIR_LINE_ID;
  if ((ier_ & IER_RX) && (lsr_ & LSR_DR)) return IIR_RX_ID;
  if ((ier_ & IER_THRE) && threPending_) return IIR_THRE_ID;
  if ((ier_ & IER_MODEM) && (msr_ & MSR_DELTAS)) return IIR_MODEM_ID;
  return IIR_NONE_ID;
}

// The machine's serial ports. Interrupt outputs of UARTs on one IRQ line are
// wired together (a line is high while any of them drives it), as on a
// multiport card, so two ports can share one line.
class SerialCard : public IdleClient {
 public:
  explicit SerialCard(Machine& machine) : machine_(machine) {}
  // Makes the card part of the machine: adopted, polled from idle().
  static SerialCard& install(Machine& machine);

  Uart& addUart(uint16_t base, int irq, std::unique_ptr<SerialLine> line);
  Uart* uartAt(uint16_t base);
  const std::vector<std::unique_ptr<Uart>>& uarts() const { return uarts_; }

  bool poll() override;
  void addWaitDescriptors(std::vector<pollfd>& fds) const override;
  int64_t deadlineMicros() const override;
  void flush() override;

  // Called by a UART whose interrupt output moved to `level`.
  void irqChanged(int irq, bool level);

 private:
  // Each UART's own ports on the bus, so an access goes straight to it.
  class UartPorts final : public PortDevice {
   public:
    explicit UartPorts(Uart& uart) : uart_(uart) {}
    uint8_t in(uint16_t port) override { return uart_.in(static_cast<uint16_t>(port - uart_.base())); }
    void out(uint16_t port, uint8_t value) override { uart_.out(static_cast<uint16_t>(port - uart_.base()), value); }
    Uart* uart() override { return &uart_; }

   private:
    Uart& uart_;
  };
  // The first UART added whose range holds the port; uarts_.size() if none.
  size_t indexFor(uint16_t port) const;
  Machine& machine_;
  std::vector<std::unique_ptr<Uart>> uarts_;
  std::vector<std::unique_ptr<UartPorts>> ports_;
  // Per IRQ line, how many UARTs' outputs hold it up.
  std::array<uint8_t, 16> outputsUp_{};
};

}  // namespace pc
