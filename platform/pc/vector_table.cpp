// The interrupt vector table and the handlers its far pointers name.
#include "platform/pc/machine.h"

namespace pc {

namespace {

constexpr uint16_t HANDLER_SEGMENT = 0xF000;

}  // namespace

FarPtr Machine::registerHandler(Handler h) {
  handlers_.push_back(std::make_unique<Handler>(std::move(h)));
  size_t index = handlers_.size();  // offset 0 is never handed out
  return FarPtr{static_cast<uint16_t>(HANDLER_SEGMENT + (index >> 14)), static_cast<uint16_t>((index & 0x3FFF) << 2)};
}

void Machine::callFar(FarPtr p, Registers& r) {
  if (p.segment < HANDLER_SEGMENT || (p.offset & 3) != 0) return;
  size_t index = (static_cast<size_t>(p.segment - HANDLER_SEGMENT) << 14) | (p.offset >> 2);
  if (index == 0 || index > handlers_.size()) return;
  // By reference: registering never moves a handler, and setVector only
  // changes which handler a vector names.
  (*handlers_[index - 1])(r);
}

void Machine::callInterrupt(uint8_t n, Registers& r) { callFar(vectors_[n], r); }

}  // namespace pc
