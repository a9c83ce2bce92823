// PCBOARD.SYS of a 12.x board: any bytes a board may leave, read as at the start
// of a call and, when the reader accepts them, written back as at its end.
#include "fuzz/fuzz_door.h"
#include "startup/drop_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // PCB121 puts the caller on COM1, PCB122 on COM2: odd and even sizes take
  // one each.
  fuzz::readAndWriteBack(size % 2 ? "PCB121" : "PCB122", "PCBOARD.SYS", readPcbSys12, writePcbSys12,
                         fuzz::bytesOf(data, size));
  return 0;
}
