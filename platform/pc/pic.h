// The PC's two 8259 interrupt controllers: IRQ 0-7 on the master, IRQ 8-15 on
// the slave, whose output is the master's line 2. This is the controllers'
// state and their registers; the machine drives the lines and, when the CPU's
// interrupt flag allows, takes the requests they give (interrupt_delivery.cpp).
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace pc {

// The controllers on the port bus: each has a command register and, one port
// above it, its interrupt mask.
inline constexpr uint16_t PIC1_COMMAND = 0x20, PIC1_MASK = 0x21, PIC2_COMMAND = 0xA0, PIC2_MASK = 0xA1;
// OCW2, written to a command register: a non-specific end of interrupt ends
// the highest request in service; a specific one (with the line in bits 0-2)
// ends that line's.
inline constexpr uint8_t END_OF_INTERRUPT = 0x20;
inline constexpr uint8_t SPECIFIC_END_OF_INTERRUPT = 0x60;

// The lines of the master controller that the PC's own devices use.
enum PicLine : uint8_t {
  TIMER_LINE = 1 << 0,
  KEYBOARD_LINE = 1 << 1,
  CASCADE_LINE = 1 << 2,
};
// The masks as the BIOS leaves them: the timer, the keyboard and the cascade
// to the slave open on the master, every slave line closed.
constexpr uint8_t BIOS_MASTER_MASK = static_cast<uint8_t>(~(TIMER_LINE | KEYBOARD_LINE | CASCADE_LINE));
constexpr uint8_t BIOS_SLAVE_MASK = 0xFF;

class Pic {
 public:
  // Drives input line irq (0-15; any other is ignored). The lines are
  // edge-triggered: a rising edge latches a request, and a line that falls
  // before its request is taken withdraws it. True on a rising edge.
  bool setLine(int irq, bool level) {
    if (irq < 0 || irq > 15) return false;
    Chip& chip = chips_[irq >> 3];
    const uint8_t bit = static_cast<uint8_t>(1u << (irq & 7));
    const bool was = (chip.level & bit) != 0;
    if (level) chip.level |= bit; else chip.level &= static_cast<uint8_t>(~bit);
    if (level && !was) {
      chip.request |= bit;
      return true;
    }
    if (!level && was) {
      // As on the 8259: a UART whose interrupt the driver cleared by polling
      // (reading IIR in a guarded step) raises none afterwards.
      chip.request &= static_cast<uint8_t>(~bit);
    }
    return false;
  }

  // Any request not masked, on either controller: the cheap question asked
  // after every access that may raise a line.
  bool unmaskedRequest() const {
    return ((chips_[0].request & ~chips_[0].mask) | (chips_[1].request & ~chips_[1].mask)) != 0;
  }

  // The line the CPU would be interrupted for now, or -1 when none.
  int next() const {
    if (!unmaskedRequest()) return -1;
    // The slave's output drives the master's line 2 as a request of its own.
    Chip master = chips_[0];
    const int slaveLine = chips_[1].pending();
    if (slaveLine >= 0) master.request |= CASCADE_LINE;
    const int line = master.pending();
    if (line == 2) return slaveLine >= 0 ? 8 + slaveLine : -1;
    return line;
  }

  // The CPU takes the request of line irq (as next() gave it): it goes in
  // service, on the master through the cascade for a slave line.
  void acknowledge(int irq) {
    if (irq >= 8) {
      const uint8_t bit = static_cast<uint8_t>(1u << (irq - 8));
      chips_[1].request &= static_cast<uint8_t>(~bit);
      chips_[1].inService |= bit;
      chips_[0].inService |= CASCADE_LINE;
    } else {
      const uint8_t bit = static_cast<uint8_t>(1u << irq);
      chips_[0].request &= static_cast<uint8_t>(~bit);
      chips_[0].inService |= bit;
    }
  }

  // The vector a line interrupts through: 08h-0Fh on the master, 70h-77h on
  // the slave.
  static uint8_t vectorOf(int irq) { return static_cast<uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8); }

  // The registers on the port bus: command and mask of the master at
  // 20h/21h, of the slave at A0h/A1h.
  uint8_t in(uint16_t port) const;
  void out(uint16_t port, uint8_t v);

  // The masks as the BIOS leaves them.
  void setMasks(uint8_t master, uint8_t slave) {
    chips_[0].mask = master;
    chips_[1].mask = slave;
  }

  // Both controllers' registers as one 16-bit value each, master in the low
  // byte.
  uint16_t inService() const { return uint16_t(chips_[0].inService | chips_[1].inService << 8); }
  uint16_t mask() const { return uint16_t(chips_[0].mask | chips_[1].mask << 8); }
  uint16_t request() const { return uint16_t(chips_[0].request | chips_[1].request << 8); }

 private:
  // One 8259 in fixed-priority, fully nested mode: line 0 is the highest.
  struct Chip {
    uint8_t mask = 0xFF;
    uint8_t request = 0;    // set on a rising edge, cleared on acknowledge or when the line falls first
    uint8_t inService = 0;
    uint8_t level = 0;      // the input lines as the devices drive them
    bool readInService = false;  // OCW3: what a read of the command port gives

    // The highest-priority line that is requested, unmasked and not held off
    // by a line in service at the same or a higher level; -1 when none.
    int pending() const {
      // The lowest unmasked request wins unless a line in service at the
      // same or a higher level (a lower number) holds it off until its end
      // of interrupt.
      const uint8_t candidates = request & static_cast<uint8_t>(~mask);
      if (candidates == 0) return -1;
      const int line = std::countr_zero(candidates);
      const uint8_t atOrAbove = static_cast<uint8_t>((2u << line) - 1);
      return (inService & atOrAbove) ? -1 : line;
    }
    // Non-specific: the highest-priority line in service is the lowest bit.
    void endOfInterrupt() { inService &= static_cast<uint8_t>(inService - 1); }
  };

  Chip& chipAt(uint16_t port) { return chips_[port >= PIC2_COMMAND ? 1 : 0]; }
  const Chip& chipAt(uint16_t port) const { return chips_[port >= PIC2_COMMAND ? 1 : 0]; }

  std::array<Chip, 2> chips_{};  // master, slave
};

}  // namespace pc
