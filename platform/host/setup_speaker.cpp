/*
 * Reports success without touching either argument, so this step cannot fail.
 */
#include "platform/host/setup.h"

namespace host {

bool setupSpeaker(LinuxHost&, pc::Machine&) { return true; }

}  // namespace host
