#include "platform/pc/machine.h"
#include "platform/pc/services.h"

namespace pc {

void installDosServices(Machine& m) {
  m.setVector(0x20, m.registerHandler([&m](Registers&) { m.terminateNow(0); }));
  m.setVector(0x21, m.registerHandler([&m](Registers& r) {
    switch (r.ah()) {
      case 0x25:
        m.setVector(r.al(), FarPtr{r.ds, r.dx});
        break;
      case 0x35: {
        FarPtr p = m.vector(r.al());
        r.es = p.segment;
        r.bx = p.offset;
        break;
      }
      case 0x4C:
        m.terminateNow(r.al());
      default:
        break;
    }
  }));
}

}  // namespace pc
