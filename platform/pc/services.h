// The machine's own BIOS and DOS: the default handlers in the vector table.
#pragma once

namespace pc {

class Machine;

// INT 08h timer (tick count, INT 1Ch), INT 15h, INT 16h keyboard.
void installBiosServices(Machine& m);
// INT 10h video services over the text-mode video memory.
void installVideoServices(Machine& m);
// INT 20h, INT 21h, INT 28h, INT 2Fh.
void installDosServices(Machine& m);

}  // namespace pc
