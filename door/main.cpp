// The program: a PC on the Linux host, with the door running on it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/door_state.h"
#include "door/command_line.h"
#include "door/paging.h"
#include "door/run_on_host.h"
#include "platform/host/attach_client.h"
#include "platform/host/console/terminal.h"
#include "platform/host/lines/stream.h"
#include "platform/host/process/linux_host.h"
#include "platform/host/process/log_file.h"
#include "platform/host/process/page_record.h"
#include "platform/host/process/setup.h"
#include "platform/pc/machine.h"
#include "startup/drop_files.h"

namespace {

void printUsage() {
  std::printf(
      "Usage: beckonary CONFIG-FILE [KEYWORDS] [SETTING=VALUE ...]\n"
      "       beckonary --attach [NODE | SOCKET | --wait]\n"
      "       beckonary --pages [N] [LOG=PATH]\n"
      "       beckonary --help | --version\n"
      "\n"
      "Pages the sysop for the caller on line: logo, chat reason, paging tune, chat on F10.\n"
      "\n"
      "Keywords: LOCAL, DOORSYS, DOOR32, RBBS, WILDCAT, PCB121, PCB122, NETWORK, PS2, IRQ=n, ADDR=&Hhex\n"
      "Settings (also taken from the environment as BECKONARY_<NAME>):\n"
      "  COM1..COM4=stdio|fd:N|tty:/dev/PATH|listen:HOST:PORT|none[,telnet]\n"
      "  DOOR32_LINE=telnet (options of the line a DOOR32.SYS hands over)\n"
      "  DROPFILE=PATH (the drop file, in place of the configuration file's line 1)\n"
      "  CONSOLE=terminal|socket[:PATH]|none\n"
      "  PAGE_COMMAND=PROGRAM (run without a shell when the page starts)\n"
      "  SPEAKER=auto|alsa[:DEVICE]|wav:PATH|none\n"
      "  LOG=PATH|none (default $XDG_STATE_HOME/beckonary/beckonary.log)\n"
      "  HOURS=HH:MM-HH:MM[,...] (when the sysop may be paged; default every hour)\n"
      "\n"
      "--pages prints the last N pages of the log (20 by default), oldest first.\n"
      "\n"
      "See beckonary(1) for the configuration file, the drop files and the sysop keys.\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Before the program opens anything: a line setting may name only what the
  // board handed over.
  host::noteDescriptorsAtStart();
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
    printUsage();
    return 0;
  }
  if (words.size() == 1 && words[0] == "--version") {
    std::printf("beckonary %s\n", BECKONARY_VERSION);
    return 0;
  }

  if (!words.empty() && words[0] == "--attach") {
    auto terminalConsole = [] { return host::makeTerminalConsole(pc::machine(), false); };
    if (words.size() == 2 && words[1] == "--wait") return host::runAttachWait(terminalConsole);
    if (words.size() > 2 || (words.size() == 2 && words[1].rfind("--", 0) == 0)) {
      std::fprintf(stderr, "beckonary: --attach takes a node number, a socket path or --wait\n");
      return 1;
    }
    return host::runAttachClient(words.size() == 2 ? words[1] : "", terminalConsole);
  }

  if (!words.empty() && words[0] == "--pages") {
    size_t count = 0;
    std::vector<std::pair<std::string, std::string>> settings;
    std::string problem;
    if (!readPagesWords(words, count, settings, problem)) {
      std::fprintf(stderr, "beckonary: %s\n", problem.c_str());
      return 2;
    }
    for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
    return host::printPages(host::logPath(), count, stdout, stderr);
  }

  // Host settings given as words after the configuration file become the
  // environment the host set-up reads; the door sees the rest of the line.
  for (const auto& [name, value] : takeHostSettingWords(words)) setenv(name.c_str(), value.c_str(), 1);

  // Before the first word anything could write there.
  host::setupStandardError();
  host::LinuxHost linuxHost;
  return runDoorOnHost(linuxHost, words);
}
