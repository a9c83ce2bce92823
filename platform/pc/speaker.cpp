// Placeholder until the speaker lands: nothing sounds.
#include "platform/pc/speaker.h"

namespace pc {

void playMusicString(std::string_view) {}
void beep() {}

}  // namespace pc
