// DOOR32.SYS: any bytes a board may leave, read as at the start of a call.
// Nothing is written back, so the file must be left byte for byte as it was,
// and the handle goes to the host only for a remote call.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fuzz/fuzz_door.h"
#include "startup/drop_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz::bytesOf(data, size);
  test::TestHost& host = fuzz::freshDoor(60);
  host.fakeClock().setLocalTime(2026, 12, 22, 10, 30, 15);
  fuzz::connectedPorts();
  door.sysopFirstName = "Morgan";
  door.sysopLastName = "Ashdown";
  door.boardType = "DOOR32";
  door.dropFilePath = fuzz::scratchFile("door32.sys", bytes);
  bool ended = fuzz::endsProgram([] { readDoor32("", ""); });
  std::ifstream in(door.dropFilePath, std::ios::binary);
  std::stringstream kept;
  kept << in.rdbuf();
  if (kept.str() != bytes) std::abort();
  if (host.adoptedHandles.size() > 1) std::abort();
  if (ended) return 0;
  // A call that goes on is local or has its connection on COM1.
  if (door.baudRate == 1 ? !host.adoptedHandles.empty() : host.adoptedHandles.size() != 1 || door.comPort != 1)
    std::abort();
  fuzz::checkFixedWidths();
  return 0;
}
