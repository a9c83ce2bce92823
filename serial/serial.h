// The interrupt-driven serial driver for 8250/16450 UARTs: two port records,
// each with an 8192-byte receive ring and an 8192-byte transmit ring.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int16_t SERIAL_OK = 0;
constexpr int16_t ERR_BAD_PORT = -1;
constexpr int16_t ERR_BAD_BAUD = -2;
constexpr int16_t ERR_BAD_PARITY = -3;
constexpr int16_t ERR_BAD_STOP_BITS = -4;
constexpr int16_t ERR_BAD_DATA_BITS = -5;
constexpr int16_t ERR_NOT_OPEN = -7;
constexpr int16_t ERR_NO_ROOM = -8;
constexpr int16_t ERR_NO_UART = -9;
constexpr int16_t ERR_NO_MODEM_CONTROL = -13;
constexpr int16_t ERR_BAD_IRQ = -14;
constexpr int16_t ERR_BAD_BUFFER_SIZE = -19;
constexpr int16_t ERR_NO_FREE_SLOT = -26;
constexpr int16_t ERR_PORT_OPEN = -27;

// The routines that can fail return SERIAL_OK or one of the codes above, and
// hand any other values back through their reference arguments. A caller that
// has no use for the code says so with a (void) cast.

// Opening and closing.
[[nodiscard]] int16_t openPort(int port, int baudCode, int parityCode, int stopBits, int dataBits);
[[nodiscard]] int16_t reconfigurePort(int port, int baudCode, int parityCode, int stopBits, int dataBits);
[[nodiscard]] int16_t closePort(int port);
[[nodiscard]] int16_t releasePort(int port);
[[nodiscard]] int16_t setPortAddressAndIrq(int port, uint16_t baseAddress, int irq);
void usePs2PortTable();
void initialiseDriver();

// Port operations the door calls.
[[nodiscard]] int16_t writeString(int port, std::string_view text);
// Queues as much of the text as the transmit ring has room for, from its
// start, and says how much that was.
[[nodiscard]] int16_t writeStringPart(int port, std::string_view text, int& queued);
// Replaces text with up to maximumCount of the waiting characters, at most
// 1024 a call; with nothing when the port is not open.
[[nodiscard]] int16_t readString(int port, int maximumCount, std::string& text);
[[nodiscard]] int16_t getModemStatusBits(int port, int& bit7, int& bit6, int& bit5, int& bit4, int& bit3, int& bit2,
                                         int& bit1, int& bit0);
[[nodiscard]] int16_t getReceiveCount(int port, int& count);
[[nodiscard]] int16_t getTransmitCounts(int port, int& sent, int& pending);
[[nodiscard]] int16_t suspendPort(int port);
[[nodiscard]] int16_t resumePort(int port);

// Further port operations. "lookup" routines also work on a closed port;
// the rest need it open.
[[nodiscard]] int16_t writeBuffer(int port, uint16_t segment, uint16_t offset, int count);
[[nodiscard]] int16_t readIntoBuffer(int port, int maximum, uint16_t segment, uint16_t offset, int& count);
[[nodiscard]] int16_t readIntoString(int port, std::string& text, int& count);
[[nodiscard]] int16_t findInReceiveBuffer(int port, int character, int& position);
[[nodiscard]] int16_t flushTransmit(int port);
[[nodiscard]] int16_t flushReceive(int port);
[[nodiscard]] int16_t getLineStatusBits(int port, int& bit7, int& bit6, int& bit5, int& bit4, int& bit3, int& bit2,
                                        int& bit1, int& bit0);
[[nodiscard]] int16_t getStatusBytes(int port, int& lineStatus, int& modemStatus);
[[nodiscard]] int16_t getLineSettings(int port, int& baudCode, int& parityCode, int& stopBits, int& dataBits);
[[nodiscard]] int16_t getErrorCounts(int port, int& breaks, int& framing, int& parity, int& overrun);
[[nodiscard]] int16_t setFlowChars(int port, int xonChar, int xoffChar);
[[nodiscard]] int16_t enableXonXoff(int port);
[[nodiscard]] int16_t disableXonXoff(int port);
[[nodiscard]] int16_t setXoffTimeout(int port, int ticks);
[[nodiscard]] int16_t enableCtsFlow(int port);
[[nodiscard]] int16_t disableCtsFlow(int port);
[[nodiscard]] int16_t holdTransmit(int port);
[[nodiscard]] int16_t releaseTransmit(int port);
[[nodiscard]] int16_t raiseDtr(int port);
[[nodiscard]] int16_t raiseRts(int port);
[[nodiscard]] int16_t dropDtr(int port);
[[nodiscard]] int16_t dropRts(int port);
[[nodiscard]] int16_t setPacingTicks(int port, int ticks);
[[nodiscard]] int16_t setPacingTenths(int port, int tenths);
[[nodiscard]] int16_t getPacingTicks(int port, int& ticks);
[[nodiscard]] int16_t getPacingValue(int port, int& value);
[[nodiscard]] int16_t getSuspended(int port, int& flag);
[[nodiscard]] int16_t getBufferSizes(int port, int& receiveSize, int& transmitSize);
[[nodiscard]] int16_t setReceiveBufferSize(int port, int size);
int32_t getTotalBufferSize();
[[nodiscard]] int16_t allocatePort(int port);
[[nodiscard]] int16_t getPortAddressAndIrq(int port, int& baseAddress, int& irq);
void readBiosPortTable(int& com1, int& com2, int& com3, int& com4);
// Fills a far array of words: PS/2 flag, then one word per standard address
// (-1 where a UART answers). Returns the IRQ of a serial mouse, else 0.
int detectPorts(uint16_t segment, uint16_t offset);
int32_t stringToLong(std::string_view bytes);
std::string longToString(int32_t value);

// Forgets the driver's records and tables (a fresh machine; tests).
void resetSerialDriver();
