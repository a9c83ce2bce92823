// PCBOARD.SYS of a 14.x board: any bytes a board may leave, read as at the start
// of a call and, when the reader accepts them, written back as at its end.
#include "fuzz/fuzz_door.h"
#include "startup/drop_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::readAndWriteBack("PCB14", "PCBOARD.SYS", readPcbSys14, writePcbSys14,
                         fuzz::bytesOf(data, size));
  return 0;
}
