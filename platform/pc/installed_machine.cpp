// The machine the program runs on.
#include "platform/pc/machine.h"

namespace pc {

namespace {

std::unique_ptr<Machine> currentMachine;

}  // namespace

Machine& machine() { return *currentMachine; }

void installMachine(std::unique_ptr<Machine> m) { currentMachine = std::move(m); }

bool machineInstalled() { return currentMachine != nullptr; }

}  // namespace pc
