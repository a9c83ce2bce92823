// A scripted serial line for tests: bytes the caller sends (with line
// errors if wanted), bytes the door sent, and switches for carrier and CTS.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/pc/uart.h"

namespace test {

class ScriptedLine : public pc::SerialLine {
 public:
  struct State {
    std::deque<std::pair<uint8_t, uint8_t>> input;  // byte, LSR error bits
    std::string output;
    bool carrier = true;
    bool cts = true;
    bool dtr = false, rts = false;
    pc::LineParameters parameters;  // as the UART last handed them
    // Bytes the line still takes before it stalls; negative: no limit.
    long acceptLimit = -1;
    // When set, every byte sent is also appended here with this port's tag,
    // so a test can see the order in which two ports sent.
    std::string* sendLog = nullptr;
    char tag = '?';
  };
  explicit ScriptedLine(State& state) : s_(state) {}

  bool receive(uint8_t& byte, uint8_t& errors) override;
  bool hasInput() const override { return !s_.input.empty(); }
  [[nodiscard]] bool send(uint8_t byte) override;
  bool carrier() const override { return s_.carrier; }
  bool clearToSend() const override { return s_.cts; }
  void setModemControl(bool dtr, bool rts) override { s_.dtr = dtr, s_.rts = rts; }
  void setLineParameters(const pc::LineParameters& parameters) override { s_.parameters = parameters; }
  bool poll() override { return false; }

 private:
  State& s_;
};

// A UART at COMn's standard address and line with a scripted line behind it.
// The state lives as long as the machine. Ports that share an IRQ line must
// sit on one card: pass the first port's card for the second.
struct ScriptedPort {
  pc::Uart& uart;
  ScriptedLine::State& line;
  pc::SerialCard& card;
  // The caller sends text (or a byte with line errors).
  void type(std::string_view text);
  void typeWithErrors(uint8_t byte, uint8_t lsrErrors);
};
ScriptedPort installScriptedPort(int com, pc::SerialCard* card = nullptr);

}  // namespace test
