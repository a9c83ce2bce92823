// DORINFOn.DEF: any bytes a board may leave, read as at the start
// of a call and, when the reader accepts them, written back as at its end.
#include "fuzz/fuzz_door.h"
#include "startup/drop_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::readAndWriteBack("RBBS", "DORINFO1.DEF", readDorinfo, writeDorinfo,
                         fuzz::bytesOf(data, size));
  return 0;
}
