// The start-up on a configuration file made of the input: its first line is
// the rest of the command tail (keywords, IRQ= and ADDR=&H options), the
// remaining bytes are the file. The drop-file path the file names is kept
// inside an empty folder, so the reader it picks finds no file and the
// start-up ends there; LOCAL instead logs on from the keyboard.
#include <algorithm>

#include "fuzz/fuzz_door.h"
#include "startup/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::bytesOf(data, size);
  size_t tailEnd = std::min(input.find('\n'), input.size());
  std::string tail(input.substr(0, tailEnd));
  std::string file(input.substr(std::min(tailEnd + 1, input.size())));

  // The board type comes from the drop file's name: keep the name, lose the
  // folders, so nothing outside the scratch folder is ever read.
  size_t firstLineEnd = std::min(file.find('\n'), file.size());
  std::string dropName = file.substr(0, firstLineEnd);
  std::replace(dropName.begin(), dropName.end(), '/', '_');
  file.replace(0, firstLineEnd, (fuzz::scratchFolder() / "drop").string() + "/" + dropName);
  std::filesystem::create_directories(fuzz::scratchFolder() / "drop");

  // The local log-on asks until it has an answer; a sysop who stops typing
  // leaves it waiting, as on a real console.
  test::TestHost& host = fuzz::freshDoor(600, fuzz::OverTime::ENDS_CALL);
  resetWindows();  // the start-up defines them itself
  host.typeTextAt(0, "john smith\rn\r");
  std::string config = fuzz::scratchFile("cfg/door.cfg", file);
  pc::machine().dos().commandTail = config + " " + tail;
  fuzz::endsProgram(startUp);
  return 0;
}
