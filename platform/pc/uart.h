// The serial hardware of the emulated PC: 8250/16450 UARTs on a card that
// maps them at their base addresses, wires their interrupt outputs to the PIC
// and polls the host lines behind them from idle().
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pc/machine.h"

namespace pc {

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
  virtual bool send(uint8_t byte) = 0;
  virtual bool carrier() const = 0;
  virtual bool clearToSend() const { return carrier(); }
  virtual bool dataSetReady() const { return carrier(); }
  virtual bool ringing() const { return false; }
  // CTS, DSR, RI and DCD at once, in their MSR bit positions (10h, 20h, 40h,
  // 80h). A line whose four answers come from one state can give them in
  // one call; the default asks each in turn.
  virtual uint8_t modemLines() const {
    uint8_t lines = 0;
    if (clearToSend()) lines |= 0x10;
    if (dataSetReady()) lines |= 0x20;
    if (ringing()) lines |= 0x40;
    if (carrier()) lines |= 0x80;
    return lines;
  }
  // DTR and RTS as MCR drives them.
  virtual void setModemControl(bool dtr, bool rts) { (void)dtr, (void)rts; }
  // Speed and framing as the divisor latch and LCR set them.
  virtual void setLineControl(uint16_t divisor, uint8_t lcr) { (void)divisor, (void)lcr; }
  // Non-blocking host I/O: writes gathered output, reads what arrived.
  // Returns true when something arrived or the modem lines changed.
  virtual bool poll() = 0;
  virtual void addWaitDescriptors(std::vector<pollfd>& fds) const { (void)fds; }
  virtual int64_t deadlineMicros() const { return INT64_MAX; }
  // Hand the far end what is still gathered, waiting a short while at most
  // for a slow reader: the program is ending, or another program is about to
  // run while the machine stands still.
  virtual void finish() {}
};

class SerialCard;

// One 8250/16450: registers at base+0..base+7.
class Uart {
 public:
  // Register offsets and bits the driver and tests speak of.
  static constexpr uint8_t IER_RX = 0x01, IER_THRE = 0x02, IER_LINE = 0x04, IER_MODEM = 0x08;
  static constexpr uint8_t LSR_DR = 0x01, LSR_OE = 0x02, LSR_PE = 0x04, LSR_FE = 0x08, LSR_BI = 0x10,
                           LSR_THRE = 0x20, LSR_TEMT = 0x40;
  static constexpr uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;
  static constexpr uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT1 = 0x04, MCR_OUT2 = 0x08, MCR_LOOP = 0x10;
  static constexpr uint8_t MSR_DCTS = 0x01, MSR_DDSR = 0x02, MSR_TERI = 0x04, MSR_DDCD = 0x08, MSR_CTS = 0x10,
                           MSR_DSR = 0x20, MSR_RI = 0x40, MSR_DCD = 0x80;

  Uart(Machine& machine, SerialCard& card, uint16_t base, int irq, std::unique_ptr<SerialLine> line);

  // The service loop reads MSR, LSR and IIR over and over and mostly finds
  // nothing to clear: those reads are answered here, and every other one (or
  // one that clears something) in readRegister.
  uint8_t in(uint16_t offset) {
    if (offset == 5 && !(lsr_ & LSR_ERRORS)) return lsr_ & 0x7F;  // bit 7 is never set on an 8250/16450
    if (offset == 2 && iir_ != IIR_THRE_ID) return iir_;
    if (offset == 6 && !(msr_ & 0x0F) && (line_->modemLines() & 0xF0) == (msr_ & 0xF0)) return msr_;
    return readRegister(offset);
  }
  void out(uint16_t offset, uint8_t value);
  bool poll();

  uint16_t base() const { return base_; }
  int irq() const { return irq_; }
  SerialLine& line() { return *line_; }
  // Puts another line behind the UART, as found at power-on (a board that
  // names the caller's connection only in its drop file, before the port is
  // opened). The line it had is kept, unused, as long as the UART: the host's
  // exit routines may still name it.
  void replaceLine(std::unique_ptr<SerialLine> line);
  // The interrupt output as OUT2 gates it onto the bus.
  bool irqOutput() const { return irqOutput_; }
  uint16_t divisor() const { return static_cast<uint16_t>(dll_ | (dlm_ << 8)); }
  // Register values without the side effects of reading them.
  uint8_t ier() const { return ier_; }
  uint8_t lcr() const { return lcr_; }
  uint8_t mcr() const { return mcr_; }
  int64_t characterMicros() const;
  int64_t nextReceiveMicros() const { return nextReceiveMicros_; }
  bool receiveRegisterFull() const { return lsr_ & LSR_DR; }

 private:
  uint8_t interruptId() const;
  // Recomputes the interrupt identification and output after every register
  // change; inline, as most accesses leave them where they were.
  [[gnu::always_inline]] void update() {
    iir_ = interruptId();
    bool level = (mcr_ & MCR_OUT2) && iir_ != IIR_NONE_ID;
    if (level != irqOutput_) outputChanged(level);
  }
  void outputChanged(bool level);
  // Interrupt identifications as IIR reads them.
  static constexpr uint8_t IIR_MODEM_ID = 0x00, IIR_NONE_ID = 0x01, IIR_THRE_ID = 0x02, IIR_RX_ID = 0x04,
                           IIR_LINE_ID = 0x06;
  uint8_t readRegister(uint16_t offset);
  void refreshModemStatus() {
    uint8_t now = line_->modemLines() & 0xF0;
    uint8_t deltas = msr_ & 0x0F;
    uint8_t changed = now ^ (msr_ & 0xF0);
    if (changed & MSR_CTS) deltas |= MSR_DCTS;
    if (changed & MSR_DSR) deltas |= MSR_DDSR;
    if ((msr_ & MSR_RI) && !(now & MSR_RI)) deltas |= MSR_TERI;  // trailing edge only
    if (changed & MSR_DCD) deltas |= MSR_DDCD;
    msr_ = static_cast<uint8_t>(now | deltas);
  }
  bool takeReceived();
  void tryTransmit();

  Machine& machine_;
  SerialCard& card_;
  uint16_t base_;
  int irq_;
  std::unique_ptr<SerialLine> line_;
  std::vector<std::unique_ptr<SerialLine>> replacedLines_;
  uint8_t rbr_ = 0, thr_ = 0, ier_ = 0, lcr_ = 0, mcr_ = 0, lsr_ = LSR_THRE | LSR_TEMT, msr_ = 0, scratch_ = 0;
  uint8_t dll_ = 0x0C, dlm_ = 0;
  bool thrFull_ = false;
  bool threPending_ = false;
  bool irqOutput_ = false;
  uint8_t iir_ = IIR_NONE_ID;  // what IIR reads, as update() last found it
  int64_t nextReceiveMicros_ = 0;
};

[[gnu::always_inline]] inline uint8_t Uart::interruptId() const {
  if ((ier_ & IER_LINE) && (lsr_ & LSR_ERRORS)) return IIR_LINE_ID;
  if ((ier_ & IER_RX) && (lsr_ & LSR_DR)) return IIR_RX_ID;
  if ((ier_ & IER_THRE) && threPending_) return IIR_THRE_ID;
  if ((ier_ & IER_MODEM) && (msr_ & 0x0F)) return IIR_MODEM_ID;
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
  class UartPorts : public PortDevice {
   public:
    explicit UartPorts(Uart& uart) : uart_(uart) {}
    uint8_t in(uint16_t port) override { return uart_.in(static_cast<uint16_t>(port - uart_.base())); }
    void out(uint16_t port, uint8_t value) override { uart_.out(static_cast<uint16_t>(port - uart_.base()), value); }

   private:
    Uart& uart_;
  };
  // The first UART added whose range holds the port; uarts_.size() if none.
  size_t indexFor(uint16_t port) const;
  Machine& machine_;
  std::vector<std::unique_ptr<Uart>> uarts_;
  std::vector<std::unique_ptr<UartPorts>> ports_;
};

// Standard addresses and lines of COM1..COM4.
uint16_t comBaseAddress(int com);
int comIrq(int com);

}  // namespace pc
