#include "common/door_host.h"

namespace {

DoorHost nothingOffered;
DoorHost* installed = nullptr;

}  // namespace

DoorHost& doorHost() { return installed ? *installed : nothingOffered; }

void installDoorHost(DoorHost* host) { installed = host; }
