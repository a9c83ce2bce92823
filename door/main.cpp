// The program: a PC on the Linux host, with the door running on it.
#include <memory>
#include <string>

#include "door/paging.h"
#include "platform/host/linux_host.h"
#include "platform/host/setup.h"
#include "platform/pc/machine.h"

int main(int argc, char** argv) {
  host::LinuxHost linuxHost;
  host::setupSignals(linuxHost);
  pc::installMachine(std::make_unique<pc::Machine>(linuxHost));
  pc::Machine& machine = pc::machine();
  if (!host::setupConsole(linuxHost, machine) || !host::setupSpeaker(linuxHost, machine) ||
      !host::setupLines(linuxHost, machine))
    return 1;

  // The DOS command tail: the words after the program's name.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  machine.dos().commandTail = tail;
  runPagingSequence();
}
