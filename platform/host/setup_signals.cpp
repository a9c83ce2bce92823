#include "platform/host/setup.h"

namespace host {

void setupSignals(LinuxHost&) {}

}  // namespace host
