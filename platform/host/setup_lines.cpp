#include "platform/host/setup.h"

namespace host {

bool setupLines(LinuxHost&, pc::Machine&) { return true; }

}  // namespace host
