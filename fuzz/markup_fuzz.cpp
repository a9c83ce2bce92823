// Texts with @X colour codes and @...@ macros, as the door shows them. The
// first byte chooses the way: bit 0 a remote caller with ANSI on COM1 (else a
// local call), bit 1 through displayText with its line breaks, colour and
// bell (else outputMarkup alone). The prompts of @MORE@ and @WAIT@ find keys
// typed ahead; once those run out the keyboard times out.
#include "call/colour_codes.h"
#include "call/display.h"
#include "fuzz/fuzz_door.h"

namespace {

void callerDetails() {
  door.fullName = "JANE Q PUBLIC";
  door.firstName = "JANE";
  door.lastName = "PUBLIC";
  door.bbsName = "Harbour BBS";
  door.sysopFirstName = "Morgan";
  door.sysopLastName = "Ashdown";
  door.city = fixedText("Port Isaac, Cornwall", 24);
  door.securityLevel = 20;
  door.timesOn = 417;
  door.bytesLeft = 1'048'576;
  door.nodeNumber = 3;
  door.timeCheckFlag = "N";
  door.currentForeground = 7;
  door.minutesAtEntry = 60;
  door.timeUpMinute = 12 * 60 + 60;  // the test clock starts at 12:00
  setInputDefaults();
  door.keyboardTimeoutSeconds = 30;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t mode = data[0];
  std::string_view text = fuzz::bytesOf(data + 1, size - 1);
  test::TestHost& host = fuzz::freshDoor();
  callerDetails();
  door.baudRate = 1;
  if (mode & 1) {
    test::installScriptedPort(1);
    if (openPort(1, 2400, 0, 1, 8) != SERIAL_OK) std::abort();
    door.baudRate = 2400;
    door.comPort = 1;
    door.comPortName = "COM1:";
    door.ansiGraphics = 1;
  }
  host.typeTextAt(0, std::string(16, '\r'));
  fuzz::endsProgram([&] {
    int colour = mode >> 4 == 15 ? KEEP_COLOUR : mode >> 4;
    if (mode & 2) displayText(text, (mode >> 2) & 1, (mode >> 3) & 3, colour);
    else outputMarkup(text);
  });
  return 0;
}
