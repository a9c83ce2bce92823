/*
 * Checks both directions of the Telnet layer between a caller's wire and the door's byte stream. A
 * table feeds raw wire bytes to the filter and compares the two strings it appends to: data for
 * the door and replies owed to the caller. Two further tests pin the opening offer and show that
 * escaping and filtering undo each other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/lines/telnet.h"

namespace {

using host::TelnetFilter;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240, NOP = 241;

struct Case {
  const char* what;
  std::vector<std::string> chunks;  // fed one receive() call each
  std::string data;
  std::string replies;
};

TEST(TelnetFilter, NegotiationIsAnsweredAndStripped) {
  const std::vector<Case> cases = {
      {"DO ECHO: already on, no answer", {bytes({IAC, DO, 1})}, "", ""},
      {"DO SGA: already on", {bytes({IAC, DO, 3})}, "", ""},
      {"DO TERMINAL-TYPE refused", {bytes({IAC, DO, 24})}, "", bytes({IAC, WONT, 24})},
      {"WILL NAWS refused", {bytes({IAC, WILL, 31})}, "", bytes({IAC, DONT, 31})},
      {"WILL ECHO refused: the door echoes", {bytes({IAC, WILL, 1})}, "", bytes({IAC, DONT, 1})},
      {"WILL SGA accepted once", {bytes({IAC, WILL, 3, IAC, WILL, 3})}, "", bytes({IAC, DO, 3})},
      {"DONT ECHO turns it off once", {bytes({IAC, DONT, 1, IAC, DONT, 1})}, "", bytes({IAC, WONT, 1})},
      {"WONT for an option never on", {bytes({IAC, WONT, 31})}, "", ""},
      {"IAC IAC is one FFh", {bytes({'a', IAC, IAC, 'b'})}, bytes({'a', 255, 'b'}), ""},
      {"subnegotiation dropped", {bytes({IAC, SB, 24, 1, IAC, IAC, 7, IAC, SE, 'x'})}, "x", ""},
      {"other commands dropped", {bytes({'a', IAC, NOP, 'b'})}, "ab", ""},
      {"CR LF and CR NUL are Enter", {std::string("a\r\nb\r", 5) + std::string(1, '\0') + "c"}, "a\rb\rc", ""},
      {"CR CR LF", {"\r\r\n"}, "\r\r", ""},
      {"split across reads", {bytes({'h', IAC}), bytes({DO}), bytes({24, 'i'})}, "hi", bytes({IAC, WONT, 24})},
      {"CR LF split across reads", {"x\r", "\ny"}, "x\ry", ""},
  };
  for (const Case& c : cases) {
    TelnetFilter f;
    // The offers go out before any input, as the first two cases need: a DO for ECHO or SGA then
    // only confirms what was offered.
    f.greeting();
    std::string data, replies;
    // One filter takes all chunks of a case, so a command cut after IAC or DO, or a CR whose LF
    // comes in the next chunk, must be remembered between calls.
    for (const auto& chunk : c.chunks)
      f.receive(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), data, replies);
    EXPECT_EQ(data, c.data) << c.what;
    EXPECT_EQ(replies, c.replies) << c.what;
  }
}

TEST(TelnetFilter, GreetingOffersEchoAndSuppressGoAhead) {
  TelnetFilter f;
  EXPECT_EQ(f.greeting(), bytes({IAC, WILL, 1, IAC, WILL, 3}));
}

TEST(TelnetFilter, EveryByteValueSurvivesTheRoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string wire;
  for (char c : all) TelnetFilter::escape(static_cast<uint8_t>(c), wire);
  // 255 values take one byte and FFh takes two, 257 in all. In this ascending order CR is followed
  // by 0Eh, so the dropping of LF or NUL after CR is not exercised here.
  EXPECT_EQ(wire.size(), 257u) << "only FFh is doubled";
  TelnetFilter f;
  std::string data, replies;
  f.receive(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), data, replies);
  EXPECT_EQ(data, all);
  EXPECT_EQ(replies, "");
}

}  // namespace
