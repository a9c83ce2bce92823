// What a caller's terminal needs that a code page 437 line does not give:
// UTF-8 both ways for callers on UTF-8 terminals, and a line without the
// ANSI music sequences for terminals that cannot play them. The door always
// sends and reads code page 437; the conversion lives on the line.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/pc/uart.h"

namespace host {

// The door's output as the caller's terminal should get it. With music off,
// an ANSI music sequence (ESC [, a string in the PLAY notation, SO) is left
// out; colour and every other escape sequence pass as they are. With UTF-8,
// each byte the door prints as a character becomes that character of code
// page 437 in UTF-8; CR, LF, BS, TAB, BEL and ESC stay controls, and the form
// feed becomes home and clear screen.
class LineEncoder {
 public:
  // A sequence that has not ended in SO after this many bytes is not music.
  static constexpr size_t MUSIC_LIMIT = 256;

  LineEncoder(bool utf8, bool dropMusic);
  // Appends what the caller gets for one byte of the door's. A byte that may
  // begin a music sequence is held until the sequence ends or proves not to
  // be one.
  void encode(uint8_t byte, std::string& out);
  // Gives up what is held: the line is closing.
  void release(std::string& out);
  bool holding() const { return !held_.empty(); }

 private:
  void emit(uint8_t byte, std::string& out) const;
  void emitHeld(std::string& out);

  bool utf8_, dropMusic_;
  // Each code's UTF-8 form, made once: length in byte 0, then the bytes.
  std::array<std::array<char, 4>, 256> utf8Forms_{};
  std::string held_;  // ESC, ESC [ or ESC [ and the start of a PLAY string
};

// UTF-8 from the caller's terminal as code page 437 bytes for the door. ASCII
// passes as it is; a character with no code page 437 form, or one whose code
// is a control, becomes '?', and so does each malformed sequence (the longest
// start of a sequence that could still have been valid, or a byte that
// starts none). Sequences may be cut anywhere between calls.
class Utf8Decoder {
 public:
  // Appends the door's bytes for one byte from the caller.
  void decode(uint8_t byte, std::string& out);
  bool inSequence() const { return needed_ > 0; }
  // Ends a sequence that is still incomplete: its '?' is appended.
  void breakOff(std::string& out);

 private:
  void start(uint8_t byte, std::string& out);

  int needed_ = 0;  // continuation bytes still to come
  char32_t code_ = 0;
  uint8_t low_ = 0x80, high_ = 0xBF;  // the range the next continuation byte must be in
};

// A line seen through the encoder and, with UTF-8, the decoder. Everything
// else (carrier, modem lines, waiting) is the wrapped line's.
class CodedLine : public pc::SerialLine {
 public:
  // Decoded input is kept ahead of the UART up to this many bytes; beyond it
  // the wrapped line holds the rest, as it would without the coding.
  static constexpr size_t READ_AHEAD = 4096;
  // A terminal sends the bytes of one character together; the start of a
  // sequence that nothing has followed for this long is malformed (a
  // Latin-1 terminal's accented letter pressed on its own).
  static constexpr int64_t INCOMPLETE_MICROS = 500'000;

  CodedLine(std::unique_ptr<pc::SerialLine> line, bool utf8, bool dropMusic);

  bool receive(uint8_t& byte, uint8_t& lineErrors) override;
  bool hasInput() const override;
  [[nodiscard]] bool send(uint8_t byte) override;
  bool carrier() const override { return line_->carrier(); }
  bool clearToSend() const override { return line_->clearToSend(); }
  bool dataSetReady() const override { return line_->dataSetReady(); }
  bool ringing() const override { return line_->ringing(); }
  uint8_t modemLines() const override { return line_->modemLines(); }
  void setModemControl(bool dtr, bool rts) override;
  void setLineParameters(const pc::LineParameters& parameters) override { line_->setLineParameters(parameters); }
  bool poll() override;
  void addWaitDescriptors(std::vector<pollfd>& fds) const override { line_->addWaitDescriptors(fds); }
  int64_t deadlineMicros() const override;
  void finish() override;

 private:
  bool sendPending();
  bool decodeInput();
  void push(const std::string& out);

  std::unique_ptr<pc::SerialLine> line_;
  bool utf8_;
  LineEncoder encoder_;
  Utf8Decoder decoder_;
  std::string pending_;  // encoded bytes the wrapped line could not take yet
  size_t pendingSent_ = 0;
  struct Received {
    uint8_t byte, errors;
  };
  std::deque<Received> decoded_;
  uint8_t errors_ = 0;  // line errors of bytes that have not given a character yet
  int64_t lastByteMicros_ = 0;  // when the decoder last took a byte
};

}  // namespace host
