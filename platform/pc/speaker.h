// The PC speaker: a beep and a player for the PLAY music notation.
#pragma once

#include <string_view>

namespace pc {

// Plays a PLAY string. In the foreground (MF, the default) it returns when the
// notes have sounded, calling the machine's idle() meanwhile; in the
// background (MB) it queues them and returns at once.
void playMusicString(std::string_view playString);
// A short tone on the same queue.
void beep();

}  // namespace pc
