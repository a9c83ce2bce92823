// Shared set-up for the driver's tests: a fresh test machine with a scripted
// line behind COM1, and ways to drive ticks and the line.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/pc/machine.h"
#include "serial/serial.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_machine.h"

namespace serialtest {

inline std::array<pc::FarPtr, 256> vectorTable() {
  std::array<pc::FarPtr, 256> v;
  for (int i = 0; i < 256; ++i) v[i] = pc::machine().vector(static_cast<uint8_t>(i));
  return v;
}

// One timer tick, delivered as the timer chip would, without polling lines.
inline void tick(int n = 1) {
  for (int i = 0; i < n; ++i) {
    pc::machine().setIrqLine(0, true);
    pc::machine().setIrqLine(0, false);
  }
}

// Lets the machine run (lines polled, ticks delivered) until the fake clock
// has moved on by the given time.
inline void runFor(test::TestHost& host, int64_t micros) {
  int64_t end = host.fakeClock().monotonicMicros() + micros;
  while (host.fakeClock().monotonicMicros() < end)
    pc::machine().idle(std::chrono::microseconds(end - host.fakeClock().monotonicMicros()));
}

// Runs the machine until the scripted caller's bytes have all been taken.
inline void deliverInput(test::ScriptedPort& port) {
  for (int guard = 0; guard < 1'000'000 && !port.line.input.empty(); ++guard)
    pc::machine().idle(std::chrono::milliseconds(50));
}

inline int receiveCount(int port) {
  int count = -1;
  (void)getReceiveCount(port, count);
  return count;
}

// What readString hands out, its code left unexamined as the tests did.
inline std::string readText(int port, int maximum) {
  std::string text;
  (void)readString(port, maximum, text);
  return text;
}

inline int pendingCount(int port) {
  int sent = 0, pending = -1;
  (void)getTransmitCounts(port, sent, pending);
  return pending;
}

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &test::freshMachine();
    com1 = std::make_unique<test::ScriptedPort>(test::installScriptedPort(1));
  }
  // Opens COM1 at 115200 8N1 so that input arrives quickly in fake time.
  void openFast(int port = 1) {
    ASSERT_EQ(openPort(port, -1152, 0, 1, 8), SERIAL_OK);
  }
  test::TestHost* host = nullptr;
  std::unique_ptr<test::ScriptedPort> com1;
};

}  // namespace serialtest
