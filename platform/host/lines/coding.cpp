#include "platform/host/lines/coding.h"

#include "platform/host/text/cp437.h"
#include "platform/pc/machine.h"

#include <algorithm>

namespace host {

namespace {

constexpr uint8_t BEL = 0x07, BS = 0x08, TAB = 0x09, LF = 0x0A, FF = 0x0C, CR = 0x0D, SO = 0x0E, ESC = 0x1B;

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// The commands a PLAY string begins with: the notes, and L, M, N, O, P, T.
// Colour and cursor sequences begin with a digit, or with a letter that is
// none of these, or end at once on one of them (ESC [ A, ESC [ H).
bool beginsMusic(uint8_t c) {
  c = upper(c);
  return (c >= 'A' && c <= 'G') || c == 'L' || c == 'M' || c == 'N' || c == 'O' || c == 'P' || c == 'T';
}

// What may follow in a PLAY string: commands, MS's S, numbers, sharps and
// flats, dots, the octave steps and blanks.
bool continuesMusic(uint8_t c) {
  if (beginsMusic(c) || upper(c) == 'S') return true;
  if (c >= '0' && c <= '9') return true;
  return c == '#' || c == '+' || c == '-' || c == '.' || c == '<' || c == '>' || c == ' ';
}

}  // namespace

LineEncoder::LineEncoder(bool utf8, bool dropMusic) : utf8_(utf8), dropMusic_(dropMusic) {
  for (int code = 0; code < 256; ++code) {
    std::string form = host::utf8(cp437ToUnicode(static_cast<uint8_t>(code)));
    utf8Forms_[code][0] = static_cast<char>(form.size());
    form.copy(&utf8Forms_[code][1], 3);
  }
}

void LineEncoder::emit(uint8_t byte, std::string& out) const {
  if (!utf8_ || (byte >= 0x20 && byte < 0x7F)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  switch (byte) {
    case CR:
    case LF:
    case BS:
    case TAB:
    case BEL:
    case ESC:
      out.push_back(static_cast<char>(byte));
      break;
    case FF:
      // A UTF-8 terminal does not clear on a form feed.
      out += "\x1b[H\x1b[2J";
      break;
    default:
      out.append(&utf8Forms_[byte][1], static_cast<size_t>(utf8Forms_[byte][0]));
      break;
  }
}

void LineEncoder::emitHeld(std::string& out) {
  for (char c : held_) emit(static_cast<uint8_t>(c), out);
  held_.clear();
}

void LineEncoder::encode(uint8_t byte, std::string& out) {
  if (!dropMusic_) {
    emit(byte, out);
    return;
  }
  switch (held_.size()) {
    case 0:
      if (byte == ESC) held_.push_back(static_cast<char>(byte));
      else emit(byte, out);
      return;
    case 1:  // ESC
      if (byte == '[') {
        held_.push_back('[');
        return;
      }
      break;
    case 2:  // ESC [
      if (beginsMusic(byte)) {
        held_.push_back(static_cast<char>(byte));
        return;
      }
      break;
    default:  // ESC [ and the start of a PLAY string
      if (byte == SO) {
        held_.clear();  // a whole music sequence: nothing of it goes out
        return;
      }
      if (continuesMusic(byte) && held_.size() < MUSIC_LIMIT) {
        held_.push_back(static_cast<char>(byte));
        return;
      }
      break;
  }
  // Not music after all: what was held goes out as it came, and this byte
  // starts afresh (it may be another ESC).
  emitHeld(out);
  encode(byte, out);
}

void LineEncoder::release(std::string& out) { emitHeld(out); }

void Utf8Decoder::start(uint8_t byte, std::string& out) {
  if (byte < 0x80) {
    out.push_back(static_cast<char>(byte));
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    needed_ = 1;
    code_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    needed_ = 2;
    code_ = byte & 0x0F;
    // No overlong forms and no surrogates.
    low_ = byte == 0xE0 ? 0xA0 : 0x80;
    high_ = byte == 0xED ? 0x9F : 0xBF;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    needed_ = 3;
    code_ = byte & 0x07;
    // No overlong forms and nothing above U+10FFFF.
    low_ = byte == 0xF0 ? 0x90 : 0x80;
    high_ = byte == 0xF4 ? 0x8F : 0xBF;
  } else {
    // A stray continuation byte, or one that never begins a sequence (C0h,
    // C1h, F5h-FFh): a Latin-1 terminal's accented letters are these.
    out.push_back('?');
  }
}

void Utf8Decoder::decode(uint8_t byte, std::string& out) {
  if (needed_ > 0) {
    if (byte >= low_ && byte <= high_) {
      code_ = (code_ << 6) | (byte & 0x3F);
      low_ = 0x80;
      high_ = 0xBF;
      if (--needed_ == 0) {
        // A glyph of the control range would reach the door as a key (the
        // note U+266A is CR): only printable codes pass.
        int code = unicodeToCp437(code_);
        out.push_back(code >= 0x20 && code != 0x7F ? static_cast<char>(code) : '?');
      }
      return;
    }
    // The sequence broke off: what came of it is one '?', so that the
    // caller sees that a key arrived, and this byte is read on its own.
    breakOff(out);
  }
  start(byte, out);
}

void Utf8Decoder::breakOff(std::string& out) {
  if (needed_ == 0) return;
  needed_ = 0;
  low_ = 0x80;
  high_ = 0xBF;
  out.push_back('?');
}

CodedLine::CodedLine(std::unique_ptr<pc::SerialLine> line, bool utf8, bool dropMusic)
    : line_(std::move(line)), utf8_(utf8), encoder_(utf8, dropMusic) {}

namespace {

int64_t nowMicros() { return pc::machineInstalled() ? pc::machine().clock().monotonicMicros() : 0; }

}  // namespace

void CodedLine::push(const std::string& out) {
  for (char c : out) {
    decoded_.push_back({static_cast<uint8_t>(c), errors_});
    errors_ = 0;
  }
}

bool CodedLine::decodeInput() {
  const size_t before = decoded_.size();
  std::string out;
  bool took = false;
  while (decoded_.size() < READ_AHEAD && line_->hasInput()) {
    uint8_t byte = 0, errors = 0;
    if (!line_->receive(byte, errors)) break;
    took = true;
    errors_ |= errors;
    out.clear();
    decoder_.decode(byte, out);
    push(out);
  }
  if (took) lastByteMicros_ = nowMicros();
  // Nothing more came to finish a sequence in time: it was not one.
  if (!took && decoder_.inSequence() && !line_->hasInput() && nowMicros() - lastByteMicros_ >= INCOMPLETE_MICROS) {
    out.clear();
    decoder_.breakOff(out);
    push(out);
  }
  return decoded_.size() != before;
}

int64_t CodedLine::deadlineMicros() const {
  const int64_t line = line_->deadlineMicros();
  if (!utf8_ || !decoder_.inSequence()) return line;
  return std::min(line, lastByteMicros_ + INCOMPLETE_MICROS);
}

bool CodedLine::receive(uint8_t& byte, uint8_t& lineErrors) {
  if (!utf8_) return line_->receive(byte, lineErrors);
  if (decoded_.empty()) decodeInput();
  if (decoded_.empty()) return false;
  byte = decoded_.front().byte;
  lineErrors = decoded_.front().errors;
  decoded_.pop_front();
  return true;
}

// Bytes still undecoded behind a full read-ahead count too: receive()
// decodes on when it has handed the last decoded one over.
bool CodedLine::hasInput() const { return line_->hasInput() || (utf8_ && !decoded_.empty()); }

bool CodedLine::sendPending() {
  while (pendingSent_ < pending_.size()) {
    if (!line_->send(static_cast<uint8_t>(pending_[pendingSent_]))) return false;
    ++pendingSent_;
  }
  pending_.clear();
  pendingSent_ = 0;
  return true;
}

bool CodedLine::send(uint8_t byte) {
  // One byte of the door's may be several of the caller's: the UART offers
  // the next only when all of the last one are on their way.
  if (!sendPending()) return false;
  encoder_.encode(byte, pending_);
  sendPending();
  return true;
}

bool CodedLine::poll() {
  bool event = line_->poll();
  sendPending();
  if (utf8_) event |= decodeInput();
  return event;
}

void CodedLine::setModemControl(bool dtr, bool rts) {
  if (!dtr) {
    // The call ends here: what is held goes out before the hang-up, and the
    // next call starts with no half sequence of this one.
    encoder_.release(pending_);
    sendPending();
    decoder_ = Utf8Decoder{};
  }
  line_->setModemControl(dtr, rts);
}

void CodedLine::finish() {
  encoder_.release(pending_);
  if (!sendPending()) {
    line_->finish();
    sendPending();
  }
  line_->finish();
}

}  // namespace host
