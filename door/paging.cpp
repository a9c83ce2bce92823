#include "door/paging.h"

#include "platform/pc/machine.h"

void runPagingSequence() { pc::machine().exitProgram(0); }
void playMusic(std::string_view, int) {}
void printText(std::string_view, int) {}
