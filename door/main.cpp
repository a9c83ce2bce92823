// The program: a PC on the Linux host, with the door running on it.
#include <memory>
#include <string>

#include "door/paging.h"
#include "platform/host/linux_host.h"
#include "platform/pc/machine.h"

int main(int argc, char** argv) {
  host::LinuxHost linuxHost;
  pc::installMachine(std::make_unique<pc::Machine>(linuxHost));
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  pc::machine().dos().commandTail = tail;
  runPagingSequence();
}
