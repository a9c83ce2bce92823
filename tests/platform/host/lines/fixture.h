// Real host lines behind a UART on the test machine.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/pc/uart.h"
#include "serial/serial.h"
#include "tests/support/test_machine.h"

namespace linetest {

// The UART takes ownership of the line. Call this after test::freshMachine(), as the card goes
// into the machine that is current at that moment.
inline pc::Uart& installLine(std::unique_ptr<pc::SerialLine> line, int com = 1) {
  pc::SerialCard& card = pc::SerialCard::install(pc::machine());
  return card.addUart(pc::comBaseAddress(com), pc::comIrq(com), std::move(line));
}

// Lets the machine poll its lines a few times.
inline void idleSome(int times = 3) {
  for (int i = 0; i < times; ++i) pc::machine().idle(std::chrono::milliseconds(1));
}

// Everything readable on fd now, without waiting.
inline std::string drain(int fd) {
  std::string s;
  char buf[65536];
  for (;;) {
    // MSG_DONTWAIT makes this work on blocking sockets too. Nothing waiting, a closed peer and an
    // error all end the loop alike. recv() takes sockets only, not pipes or terminals.
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

// Gives 1 or 0 for carrier, and -1 when the status call fails, so a failure matches neither
// expected value.
inline int carrierBit(int port = 1) {
  int b7, b6, b5, b4, b3, b2, b1, b0;
  return getModemStatusBits(port, b7, b6, b5, b4, b3, b2, b1, b0) == SERIAL_OK ? b7 : -1;
}

inline int pendingCount(int port = 1) {
  // Starting at -1 keeps a failed call from passing for an empty queue.
  int sent = 0, pending = -1;
  (void)getTransmitCounts(port, sent, pending);
  return pending;
}

// Reads in pieces of up to 1024 until one comes back empty, so the result may be longer than one
// piece.
inline std::string readAll(int port = 1) {
  std::string got;
  for (;;) {
    std::string part;
    (void)readString(port, 1024, part);
    if (part.empty()) break;
    got += part;
  }
  return got;
}

inline void openFast(int port = 1) {
  ASSERT_EQ(openPort(port, -1152, 0, 1, 8), SERIAL_OK);
}

}  // namespace linetest
