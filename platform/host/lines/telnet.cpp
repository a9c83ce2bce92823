/*
 * Translates between a telnet byte stream and the plain bytes of a call. Incoming bytes run
 * through a state machine whose place is kept between calls, so a command split across two reads
 * is still recognised. A completed option command goes to negotiate(), which compares it with the
 * recorded option states and puts any answer in replies.
 */
#include "platform/host/lines/telnet.h"

namespace host {

std::string TelnetFilter::greeting() {
  // Marked on before the caller answers, so the DO that accepts the offer finds nothing to change
  // and draws no reply.
  localOn_[OPT_ECHO] = true;
  localOn_[OPT_SGA] = true;
  return std::string{static_cast<char>(IAC), static_cast<char>(WILL), static_cast<char>(OPT_ECHO),
                     static_cast<char>(IAC), static_cast<char>(WILL), static_cast<char>(OPT_SGA)};
}

void TelnetFilter::escape(uint8_t byte, std::string& out) {
  out.push_back(static_cast<char>(byte));
  // A data byte of 255 leaves as 255 255, or the far end would take it for a command.
  if (byte == IAC) out.push_back(static_cast<char>(IAC));
}

// Answers only what changes an option's state, so two ends that both follow
// the rule never loop. The door performs ECHO and SUPPRESS-GO-AHEAD; of the
// caller it accepts only SUPPRESS-GO-AHEAD.
void TelnetFilter::negotiate(uint8_t command, uint8_t option, std::string& replies) {
  auto reply = [&](uint8_t verb) {
    replies.push_back(static_cast<char>(IAC));
    replies.push_back(static_cast<char>(verb));
    replies.push_back(static_cast<char>(option));
  };
  bool offered = option == OPT_ECHO || option == OPT_SGA;
  switch (command) {
    case DO:
      if (localOn_[option]) break;
      if (offered) {
        localOn_[option] = true;
        reply(WILL);
      } else {
        reply(WONT);
      }
      break;
    case DONT:
      if (!localOn_[option]) break;
      localOn_[option] = false;
      reply(WONT);
      break;
    case WILL:
      if (remoteOn_[option]) break;
      if (option == OPT_SGA) {
        remoteOn_[option] = true;
        reply(DO);
      } else {
        // A refusal records nothing, so a repeated WILL ECHO gets DONT each time.
        reply(DONT);
      }
      break;
    case WONT:
      if (!remoteOn_[option]) break;
      remoteOn_[option] = false;
      reply(DONT);
      break;
    default:
      break;
  }
}

void TelnetFilter::receive(const uint8_t* bytes, size_t count, std::string& data, std::string& replies) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    switch (state_) {
      case State::CR:
        // Enter arrives as CR LF or CR NUL: the door sees one CR.
        state_ = State::DATA;
        if (b == 0 || b == '\n') break;
        // Any other byte after CR counts in full: CR CR yields two CRs and waits again for LF or
        // NUL.
        [[fallthrough]];
      case State::DATA:
        if (b == IAC) {
          state_ = State::IAC;
        } else {
          data.push_back(static_cast<char>(b));
          if (b == '\r') state_ = State::CR;
        }
        break;
      case State::IAC:
        if (b == IAC) {
          data.push_back(static_cast<char>(IAC));
          state_ = State::DATA;
        } else if (b >= WILL && b <= DONT) {
          command_ = b;
          state_ = State::OPTION;
        } else if (b == SB) {
          state_ = State::SUB;
        } else {
          state_ = State::DATA;  // NOP, GA, AYT, BRK...: nothing for the door
        }
        break;
      case State::OPTION:
        negotiate(command_, b, replies);
        state_ = State::DATA;
        break;
      case State::SUB:
        if (b == IAC) state_ = State::SUB_IAC;
        break;
      case State::SUB_IAC:
        // Only IAC SE ends the discarded block; a doubled IAC inside it does not.
        state_ = b == SE ? State::DATA : State::SUB;
        break;
    }
  }
}

}  // namespace host
