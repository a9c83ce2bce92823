// Placeholder until the driver lands: every routine reports a closed port.
#include "serial/serial.h"

void openPort(int, int, int, int, int, int16_t& result) { result = ERR_NOT_OPEN; }
void reconfigurePort(int, int, int, int, int, int16_t& result) { result = ERR_NOT_OPEN; }
void closePort(int, int16_t& result) { result = ERR_NOT_OPEN; }
void releasePort(int, int16_t& result) { result = ERR_NOT_OPEN; }
void setPortAddressAndIrq(int, uint16_t, int, int16_t& result) { result = ERR_NOT_OPEN; }
void usePs2PortTable() {}
void initialiseDriver() {}
void writeString(int, std::string_view, int16_t& result) { result = ERR_NOT_OPEN; }
std::string readString(int, int, int16_t& result) {
  result = ERR_NOT_OPEN;
  return {};
}
void getModemStatusBits(int, int& b7, int& b6, int& b5, int& b4, int& b3, int& b2, int& b1, int& b0,
                        int16_t& result) {
  // Cleared even on failure, so a caller that ignores result reads every modem signal as off, not
  // an unset variable.
  b7 = b6 = b5 = b4 = b3 = b2 = b1 = b0 = 0;
  result = ERR_NOT_OPEN;
}
void getReceiveCount(int, int& count, int16_t& result) {
  count = 0;
  result = ERR_NOT_OPEN;
}
void getTransmitCounts(int, int& sent, int& pending, int16_t& result) {
  // With pending at 0, a caller waiting for the transmit queue to drain stops at once.
  sent = pending = 0;
  result = ERR_NOT_OPEN;
}
void suspendPort(int, int16_t& result) { result = ERR_NOT_OPEN; }
void resumePort(int, int16_t& result) { result = ERR_NOT_OPEN; }
