#include "platform/host/setup.h"

namespace host {

bool setupConsole(LinuxHost&, pc::Machine&) { return true; }

}  // namespace host
