/*
 * Appends keys, counting each so idle() notices, and removes them from the front.
 */
#include "platform/pc/keyboard.h"

namespace pc {

void Keyboard::push(std::string key) {
  keys_.push_back(std::move(key));
  ++pushCount_;
}

// Needs a non-empty buffer; readNoWait() checks that first.
std::string Keyboard::takeFront() {
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void Keyboard::clear() { keys_.clear(); }

}  // namespace pc
