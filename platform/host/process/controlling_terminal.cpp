#include "platform/host/process/controlling_terminal.h"

#include <termios.h>
#include <unistd.h>

namespace host {

bool isControllingTerminal(int fd) {
  // /dev/tty has a device number of its own, so the test is whether fd's
  // terminal is the one whose session we belong to.
  return isatty(fd) && tcgetsid(fd) != -1;
}

}  // namespace host
