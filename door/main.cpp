// The program: a PC on the Linux host, with the door running on it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attach/client.h"
#include "common/door_state.h"
#include "door/command_line.h"
#include "door/paging.h"
#include "door/run_on_host.h"
#include "platform/host/console/terminal.h"
#include "platform/host/lines/stream.h"
#include "platform/host/process/linux_host.h"
#include "platform/host/process/log_file.h"
#include "platform/host/process/page_record.h"
#include "platform/host/process/setup.h"
#include "platform/host/process/standard_error.h"
#include "platform/pc/machine.h"
#include "startup/drop_files.h"

namespace {

constexpr int USAGE_ERROR = 2;

// Every line fits 80 columns (the help's own test holds it to that).
void printUsage() {
  std::fputs(
      "Usage: beckonary CONFIG-FILE [KEYWORD...] [SETTING=VALUE...]\n"
      "  or:  beckonary --attach [NODE | SOCKET | --wait]\n"
      "  or:  beckonary --pages [N] [LOG=PATH]\n"
      "  or:  beckonary --help | --version\n"
      "Page the sysop for the caller on line: a logo, the reason for the chat, a\n"
      "paging tune or five bells, and a chat when the sysop presses F10.\n"
      "\n"
      "CONFIG-FILE's lines: the drop file's full path, the board's name, the sysop's\n"
      "first name, the sysop's last name (these four are needed), and the tune: 1, 2,\n"
      "or a word beginning with OLD for five bells (tune 1 when left out).\n"
      "\n"
      "Keywords, in any case:\n"
      "  LOCAL            no board: the person at the keyboard is the caller\n"
      "  DOORSYS, DOOR32, RBBS, WILDCAT, PCB121, PCB122\n"
      "                   read the drop file as DOOR.SYS, DOOR32.SYS, DORINFOn.DEF,\n"
      "                   CALLINFO.BBS, or a PCBoard 12 PCBOARD.SYS on COM1 or COM2\n"
      "  NETWORK          file sharing on       PS2  the PS/2 port table\n"
      "  IRQ=n, ADDR=&Hhex  the port's interrupt line and base address\n"
      "\n"
      "Settings, as NAME=VALUE after CONFIG-FILE (NAME in any case) or as\n"
      "BECKONARY_NAME in the environment; a word wins over the environment:\n"
      "  COM1..COM4=LINE[,OPTION...]   the line of that port (COM1: stdio, else none)\n"
      "      LINE    stdio, fd:N, tty:/dev/PATH, listen:HOST:PORT, connect:HOST:PORT\n"
      "              or none\n"
      "      OPTION  telnet (not with tty:), utf8, nomusic\n"
      "  DOOR32_LINE=OPTION[,...]      options of the line a DOOR32.SYS hands over\n"
      "  DROPFILE=PATH                 the drop file, in place of CONFIG-FILE's line 1\n"
      "  CONSOLE=terminal|socket[:PATH]|none   where the sysop's screen is\n"
      "  SPEAKER=auto|alsa[:DEVICE]|wav:PATH|none\n"
      "  PAGE_COMMAND=PROGRAM          run without a shell when the page starts\n"
      "  LOG=PATH|none                 the log of calls and pages\n"
      "  HOURS=HH:MM-HH:MM[,...]       when the sysop may be paged (default: always)\n"
      "\n"
      "The sysop's side, for doors that serve their console (CONSOLE=socket):\n"
      "  --attach         attach to the only running door, or list the running doors\n"
      "  --attach NODE    attach to the door of that node\n"
      "  --attach SOCKET  attach to the door on that socket\n"
      "  --attach --wait  attach to each door that pages, one after the other\n"
      "  --pages [N]      list the pages in the log (the last N)\n"
      "  --help, --version  show this help, or the version, and exit\n"
      "\n"
      "Exit status: 0 when the call ended, 1 when the door could not start or could\n"
      "not write the drop file back, 2 for a command line it does not understand.\n"
      "\n"
      "See beckonary(1) for the configuration file, the drop files and the keys.\n",
      stdout);
}

// A command line the program does not understand: what is wrong, where to
// look, and the usage exit code.
int usageError(const std::string& what) {
  host::sayOnStandardError(what);
  std::fputs("Try 'beckonary --help'.\n", stderr);
  return USAGE_ERROR;
}

// The program's own options come first; a configuration file whose name
// begins with '-' is given as ./-name.
bool isOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

}  // namespace

int main(int argc, char** argv) {
  // Before the program opens anything: a line setting may name only what the
  // board handed over.
  host::noteDescriptorsAtStart();
  std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && (words[0] == "--help" || words[0] == "-h" || words[0] == "--version")) {
    if (words.size() > 1) return usageError(words[0] + " takes no other words ('" + words[1] + "')");
    if (words[0] == "--version") std::printf("beckonary %s\n", BECKONARY_VERSION);
    else printUsage();
    return 0;
  }

  if (!words.empty() && words[0] == "--attach") {
    auto terminalConsole = [](pc::Keyboard& keyboard) { return host::makeTerminalConsole(keyboard, false); };
    if (words.size() == 2 && words[1] == "--wait") return attach::runAttachWait(terminalConsole);
    if (words.size() > 2 || (words.size() == 2 && isOption(words[1])))
      return usageError("--attach takes a node number, a socket path or --wait, not '" + joinWords({words.begin() + 1, words.end()}) + "'");
    return attach::runAttachClient(words.size() == 2 ? words[1] : "", terminalConsole);
  }
  if (!words.empty() && words[0] == "--pages") {
    size_t count = 0;
    std::vector<SettingWord> settings;
    std::string problem;
    if (!readPagesWords(words, count, settings, problem)) return usageError(problem);
    for (const SettingWord& word : settings) setenv(word.variable.c_str(), word.value.c_str(), 1);
    return host::printPages(host::logPath(), count, stdout, stderr);
  }
  if (!words.empty() && isOption(words[0])) return usageError("unrecognized option '" + words[0] + "'");

  // Host settings given as words after the configuration file become the
  // environment the host set-up reads; the door sees the rest of the line.
  SettingWords given = takeHostSettingWords(words);
  host::LinuxHost linuxHost;
  for (const SettingWord& word : given.settings) {
    setenv(word.variable.c_str(), word.value.c_str(), 1);
    linuxHost.settingNames().noteWord(word.variable, word.written);
  }

  // Before the first word anything could write there.
  host::setupStandardError();
  // From here on every start-up error is kept.
  linuxHost.openLog();
  // A misspelt setting would leave the line, the console or the drop file
  // other than the sysop meant: nothing starts.
  if (!given.unknown.empty()) {
    const std::string& word = given.unknown.front();
    linuxHost.report(EventLog::Severity::ERROR, word.substr(0, word.find('=')) + ": no such setting (in '" + word +
                                                    "'); see beckonary --help");
    return 1;
  }
  for (const std::string& word : unusedWords(words))
    linuxHost.report(EventLog::Severity::INFO, word + ": neither a keyword nor a setting; left unused");
  return runDoorOnHost(linuxHost, words);
}
