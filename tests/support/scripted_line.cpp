/*
 * Puts a scripted line behind an emulated UART, so a test can queue input with line errors and
 * look at what was sent. The machine adopts a dummy device that owns the state, which the line and
 * the returned port share by reference.
 */
#include "tests/support/scripted_line.h"

#include <memory>

#include "platform/pc/machine.h"

namespace test {

namespace {

// Keeps a line's script alive with the machine that polls it.
class ScriptHolder : public pc::PortDevice {
 public:
  uint8_t in(uint16_t) override { return 0xFF; }
  void out(uint16_t, uint8_t) override {}
  ScriptedLine::State state;
};

}  // namespace

bool ScriptedLine::receive(uint8_t& byte, uint8_t& errors) {
  if (s_.input.empty()) return false;
  byte = s_.input.front().first;
  errors = s_.input.front().second;
  s_.input.pop_front();
  return true;
}

bool ScriptedLine::send(uint8_t byte) {
  // A limit of 2 takes two bytes and refuses the third; a negative limit is never counted down.
  if (s_.acceptLimit == 0) return false;
  if (s_.acceptLimit > 0) --s_.acceptLimit;
  s_.output.push_back(static_cast<char>(byte));
  if (s_.sendLog) s_.sendLog->push_back(s_.tag);
  return true;
}

void ScriptedPort::type(std::string_view text) {
  for (char c : text) line.input.emplace_back(static_cast<uint8_t>(c), 0);
}

void ScriptedPort::typeWithErrors(uint8_t byte, uint8_t lsrErrors) { line.input.emplace_back(byte, lsrErrors); }

ScriptedPort installScriptedPort(int com, pc::SerialCard* card) {
  pc::Machine& m = pc::machine();
  auto holder = std::make_unique<ScriptHolder>();
  // Taken before the holder is moved; moving the pointer leaves the state at its address.
  ScriptedLine::State& state = holder->state;
  m.adopt(std::move(holder));
  if (!card) card = &pc::SerialCard::install(m);
  pc::Uart& uart = card->addUart(pc::comBaseAddress(com), pc::comIrq(com), std::make_unique<ScriptedLine>(state));
  return {uart, state, *card};
}

}  // namespace test
