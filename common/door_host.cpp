#include "common/door_host.h"

#include "platform/pc/machine.h"

DoorHost& doorHost() {
  static DoorHost nothingOffered;
  if (!pc::machineInstalled()) return nothingOffered;
  // The machine's host is the door's host too when it implements it, as the
  // Linux host and the test host do.
  auto* host = dynamic_cast<DoorHost*>(&pc::machine().host());
  return host ? *host : nothingOffered;
}
