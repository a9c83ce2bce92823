#include "platform/pc/machine.h"
#include "platform/pc/services.h"

namespace pc {

void installVideoServices(Machine& m) { (void)m; }

}  // namespace pc
