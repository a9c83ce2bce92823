// The closing sequence: sign-off, drop file written back, port closed, exit.
#pragma once

[[noreturn]] void closeDoor();
