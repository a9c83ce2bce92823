// The 8250/16450 UART as software sees it: its registers at offsets from the
// base address, their bits, and where the PC puts its serial ports. The serial
// driver programs the chip with these names and the emulated chip answers by
// them, so both sides agree on every bit by construction.
#pragma once

#include <array>
#include <cstdint>

namespace pc::uart8250 {

// Register offsets from the base address. With LCR_DLAB set, offsets 0 and 1
// reach the divisor latch instead.
inline constexpr uint16_t RBR = 0;  // receive buffer (read)
inline constexpr uint16_t THR = 0;  // transmit holding (write)
inline constexpr uint16_t DLL = 0;  // divisor latch, low byte
inline constexpr uint16_t IER = 1;  // interrupt enable
inline constexpr uint16_t DLM = 1;  // divisor latch, high byte
inline constexpr uint16_t IIR = 2;  // interrupt identification (read)
inline constexpr uint16_t LCR = 3;  // line control
inline constexpr uint16_t MCR = 4;  // modem control
inline constexpr uint16_t LSR = 5;  // line status
inline constexpr uint16_t MSR = 6;  // modem status
inline constexpr uint16_t SCR = 7;  // scratch
inline constexpr uint16_t REGISTER_COUNT = 8;

// Interrupt enable: one bit per source.
inline constexpr uint8_t IER_RX = 0x01, IER_THRE = 0x02, IER_LINE = 0x04, IER_MODEM = 0x08;
inline constexpr uint8_t IER_ALL = IER_RX | IER_THRE | IER_LINE | IER_MODEM;

// Interrupt identification: bit 0 clear while one is pending, bits 1-2 which.
inline constexpr uint8_t IIR_NO_INTERRUPT = 0x01;
inline constexpr uint8_t IIR_MODEM_ID = 0x00, IIR_NONE_ID = IIR_NO_INTERRUPT, IIR_THRE_ID = 0x02, IIR_RX_ID = 0x04,
                         IIR_LINE_ID = 0x06;

// Line control: word length 5-8 in bits 0-1, two stop bits, parity, and the
// divisor latch access bit.
inline constexpr uint8_t LCR_WORD_LENGTH = 0x03;
inline constexpr uint8_t LCR_TWO_STOP_BITS = 0x04;
inline constexpr uint8_t LCR_PARITY_ENABLE = 0x08;
inline constexpr uint8_t LCR_EVEN_PARITY = 0x10;
inline constexpr uint8_t LCR_STICK_PARITY = 0x20;
inline constexpr uint8_t LCR_DLAB = 0x80;

// Modem control. OUT2 gates the interrupt output onto the bus on the PC's
// serial adapters.
inline constexpr uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT1 = 0x04, MCR_OUT2 = 0x08, MCR_LOOP = 0x10;
inline constexpr uint8_t MCR_WRITABLE = MCR_DTR | MCR_RTS | MCR_OUT1 | MCR_OUT2 | MCR_LOOP;

// Line status. Bit 7 is never set on an 8250/16450, so an empty bus (which
// reads FFh) shows as no UART.
inline constexpr uint8_t LSR_DR = 0x01, LSR_OE = 0x02, LSR_PE = 0x04, LSR_FE = 0x08, LSR_BI = 0x10, LSR_THRE = 0x20,
                         LSR_TEMT = 0x40, LSR_ALWAYS_CLEAR = 0x80;
inline constexpr uint8_t LSR_ERRORS = LSR_OE | LSR_PE | LSR_FE | LSR_BI;

// Modem status: the changes since the last read in the low nibble, the lines
// themselves in the high one.
inline constexpr uint8_t MSR_DCTS = 0x01, MSR_DDSR = 0x02, MSR_TERI = 0x04, MSR_DDCD = 0x08, MSR_CTS = 0x10,
                         MSR_DSR = 0x20, MSR_RI = 0x40, MSR_DCD = 0x80;
inline constexpr uint8_t MSR_DELTAS = MSR_DCTS | MSR_DDSR | MSR_TERI | MSR_DDCD;
inline constexpr uint8_t MSR_LINES = MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD;

// The divisor counts periods of this clock (1.8432 MHz / 16).
inline constexpr int DIVISOR_CLOCK_HZ = 115'200;

}  // namespace pc::uart8250

namespace pc {

// Standard base addresses and interrupt lines of COM1..COM4.
inline constexpr std::array<uint16_t, 4> COM_BASE_ADDRESSES = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
// The base address of COMn, or 0 for a port with no standard address.
constexpr uint16_t comBaseAddress(int com) { return com >= 1 && com <= 4 ? COM_BASE_ADDRESSES[com - 1] : 0; }
constexpr int comIrq(int com) { return com == 2 || com == 4 ? 3 : 4; }

// A PS/2 keeps COM1 and COM2 where they are and puts COM3..COM8 here.
inline constexpr std::array<uint16_t, 6> PS2_EXTRA_BASE_ADDRESSES = {0x3220, 0x3228, 0x4220, 0x4228, 0x5220, 0x5228};
// The base address of COMn on a PS/2 (n = 1..8), or 0.
constexpr uint16_t ps2ComBaseAddress(int com) {
  if (com == 1 || com == 2) return comBaseAddress(com);
  return com >= 3 && com <= 8 ? PS2_EXTRA_BASE_ADDRESSES[com - 3] : 0;
}

}  // namespace pc
