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
