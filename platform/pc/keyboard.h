// The BIOS keyboard buffer.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace pc {

// A key is one character, or NUL followed by the scan code for extended
// keys.
class Keyboard {
 public:
  void push(std::string key);
  void pushExtended(uint8_t scanCode) { push(std::string{'\0', static_cast<char>(scanCode)}); }
  bool empty() const { return keys_.empty(); }
  size_t size() const { return keys_.size(); }
  // Takes the next key without waiting; empty when none is waiting (asked
  // every pass of an input loop, so that answer costs no call).
  std::string readNoWait() {
    if (keys_.empty()) return {};
    return takeFront();
  }
  // Puts a key back at the head of the buffer (a status check that peeked).
  void pushFront(std::string key) { keys_.push_front(std::move(key)); }
  void clear();
  // How many keys were ever pushed; idle() returns when it grows.
  uint64_t pushCount() const { return pushCount_; }

 private:
  std::string takeFront();
  std::deque<std::string> keys_;
  uint64_t pushCount_ = 0;
};

}  // namespace pc
