// Speeds that have no termios constant (14400, 2000, ...) need the kernel's
// own terminal settings, whose header clashes with <termios.h>; this header
// stays clear of both, and only tty_rate.cpp sees the kernel's.
#pragma once

#include <cstdint>

namespace host {

// The flag words and control characters of a terminal setting, as
// <termios.h> and the kernel both lay them out on Linux.
struct TtyFlags {
  uint32_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
  uint8_t line = 0;
  uint8_t cc[32] = {};
};

// Applies flags with both directions at `rate` baud exactly, in one call.
// Returns 0, or the error when the device refuses the rate (or takes
// another one in its place).
[[nodiscard]] int setTtyExactRate(int fd, const TtyFlags& flags, unsigned rate);

// The device's whole setting, an exact speed included, kept to be put back.
struct TtyKernelSettings {
  alignas(8) unsigned char bytes[64] = {};
  bool valid = false;
};
bool saveTtyKernelSettings(int fd, TtyKernelSettings& saved);
// Puts a saved setting back at once; safe in a signal handler.
[[nodiscard]] bool restoreTtyKernelSettings(int fd, const TtyKernelSettings& saved);

// The output speed the device reports in baud; 0 when it cannot say.
unsigned ttyOutputRate(int fd);

}  // namespace host
