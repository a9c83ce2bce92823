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

// Opening and closing.
void openPort(int port, int baudCode, int parityCode, int stopBits, int dataBits, int16_t& result);
void reconfigurePort(int port, int baudCode, int parityCode, int stopBits, int dataBits, int16_t& result);
void closePort(int port, int16_t& result);
void releasePort(int port, int16_t& result);
void setPortAddressAndIrq(int port, uint16_t baseAddress, int irq, int16_t& result);
void usePs2PortTable();
void initialiseDriver();

// Port operations the door calls.
void writeString(int port, std::string_view text, int16_t& result);
std::string readString(int port, int maximumCount, int16_t& result);
void getModemStatusBits(int port, int& bit7, int& bit6, int& bit5, int& bit4, int& bit3, int& bit2, int& bit1,
                        int& bit0, int16_t& result);
void getReceiveCount(int port, int& count, int16_t& result);
void getTransmitCounts(int port, int& sent, int& pending, int16_t& result);
void suspendPort(int port, int16_t& result);
void resumePort(int port, int16_t& result);

// Further port operations. "lookup" routines also work on a closed port;
// the rest need it open.
void writeBuffer(int port, uint16_t segment, uint16_t offset, int count, int16_t& result);
void readIntoBuffer(int port, int maximum, uint16_t segment, uint16_t offset, int& count, int16_t& result);
void readIntoString(int port, std::string& text, int& count, int16_t& result);
void findInReceiveBuffer(int port, int character, int& position, int16_t& result);
void flushTransmit(int port, int16_t& result);
void flushReceive(int port, int16_t& result);
void getLineStatusBits(int port, int& bit7, int& bit6, int& bit5, int& bit4, int& bit3, int& bit2, int& bit1,
                       int& bit0, int16_t& result);
void getStatusBytes(int port, int& lineStatus, int& modemStatus, int16_t& result);
void getLineSettings(int port, int& baudCode, int& parityCode, int& stopBits, int& dataBits, int16_t& result);
void getErrorCounts(int port, int& breaks, int& framing, int& parity, int& overrun, int16_t& result);
void setFlowChars(int port, int xonChar, int xoffChar, int16_t& result);
void enableXonXoff(int port, int16_t& result);
void disableXonXoff(int port, int16_t& result);
void setXoffTimeout(int port, int ticks, int16_t& result);
void enableCtsFlow(int port, int16_t& result);
void disableCtsFlow(int port, int16_t& result);
void holdTransmit(int port, int16_t& result);
void releaseTransmit(int port, int16_t& result);
void raiseDtr(int port, int16_t& result);
void raiseRts(int port, int16_t& result);
void dropDtr(int port, int16_t& result);
void dropRts(int port, int16_t& result);
void setPacingTicks(int port, int ticks, int16_t& result);
void setPacingTenths(int port, int tenths, int16_t& result);
void getPacingTicks(int port, int& ticks, int16_t& result);
void getPacingValue(int port, int& value, int16_t& result);
void getSuspended(int port, int& flag, int16_t& result);
void getBufferSizes(int port, int& receiveSize, int& transmitSize, int16_t& result);
void setReceiveBufferSize(int port, int size, int16_t& result);
int32_t getTotalBufferSize();
void allocatePort(int port, int16_t& result);
void getPortAddressAndIrq(int port, int& baseAddress, int& irq, int16_t& result);
void readBiosPortTable(int& com1, int& com2, int& com3, int& com4);
// Fills a far array of words: PS/2 flag, then one word per standard address
// (-1 where a UART answers). Returns the IRQ of a serial mouse, else 0.
int detectPorts(uint16_t segment, uint16_t offset);
int32_t stringToLong(std::string_view bytes);
std::string longToString(int32_t value);

// Forgets the driver's records and tables (a fresh machine; tests).
void resetSerialDriver();
