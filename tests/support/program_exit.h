// Runs a routine that must end the program and gives its exit code.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/pc/machine.h"

namespace test {

// The exit code, or -1 (and a test failure) when the routine returned.
inline int exitCodeOf(const std::function<void()>& routine) {
  try {
    routine();
  } catch (const pc::ProgramExit& e) {
    return e.code;
  }
  ADD_FAILURE() << "the routine returned instead of ending the program";
  return -1;
}

}  // namespace test
