// The telnet layer for a raw telnet socket: option negotiation is answered
// and stripped from what the caller sends, IAC is doubled in what the door
// sends. Only for sockets that carry telnet itself; a board that already
// speaks telnet to the caller hands over plain bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace host {

class TelnetFilter {
 public:
  static constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
  static constexpr uint8_t OPT_ECHO = 1, OPT_SGA = 3;

  // What the door says at connect: it echoes and never sends go-ahead.
  std::string greeting();
  // Takes bytes from the socket; the caller's data goes to data, answers to
  // the negotiation go to replies (for the socket).
  void receive(const uint8_t* bytes, size_t count, std::string& data, std::string& replies);
  // Appends one byte of the door's output, escaped for telnet.
  static void escape(uint8_t byte, std::string& out);

 private:
  enum class State { DATA, IAC, OPTION, SUB, SUB_IAC, CR };
  void negotiate(uint8_t command, uint8_t option, std::string& replies);

  State state_ = State::DATA;
  uint8_t command_ = 0;
  std::array<bool, 256> localOn_{};   // options this side performs
  std::array<bool, 256> remoteOn_{};  // options the caller performs
};

}  // namespace host
