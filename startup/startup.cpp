// Start-up: the local screen, the command line, the first four lines of the
// configuration file, the board type and the one reader that fills the caller.
#include "startup/startup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/door_state.h"
#include "common/event_log.h"
#include "common/local_screen.h"
#include "common/paging_hours.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/dos_find.h"
#include "platform/pc/machine.h"
#include "screen/windows.h"
#include "serial/serial.h"
#include "startup/drop_files.h"

namespace {

constexpr int BRIGHT_RED = 12;
constexpr int YELLOW = 14;

const char* const USAGE_LINE_1 = "Example: DOOR DOORCONF.CFG        (for local or remote use)";
const char* const USAGE_LINE_2 = "         DOOR DOORCONF.CFG LOCAL  (for local mode use)";

std::string upperCased(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool endsWith(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// The length of the UTF-8 sequence starting at `at` and its code point; 0
// when the bytes there are not one.
size_t utf8Sequence(std::string_view text, size_t at, uint32_t& codePoint) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
  codePoint = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[at + i]);
    if ((c & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (c & 0x3F);
  }
  const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

// The text as a terminal may be given it: every control character, C0, DEL
// and C1 (80h-9Fh, which a terminal may take as the start of an escape code,
// raw or written in UTF-8), shown as "?". A path in UTF-8 keeps its letters.
std::string maskedForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    uint32_t codePoint = 0;
    if (size_t length = c >= 0x80 ? utf8Sequence(text, at, codePoint) : 0; length > 0) {
      if (codePoint <= 0x9F) out += '?';
      else out += text.substr(at, length);
      at += length;
      continue;
    }
    out += c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) ? '?' : static_cast<char>(c);
    ++at;
  }
  return out;
}

// A start-up message on the local screen, and on standard error, since the
// sysop's terminal is given back (and its screen with it) as the program ends
// and a board running the door headless has nothing else to show it. Control
// characters are masked there so that a name cannot reach the terminal as an
// escape sequence.
void showStartUpLine(std::string_view text, int colour, std::string_view reason = {}) {
  std::string shown(text);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32) c = '?';
  door.currentWindow = 1;
  setLocalColour(colour, 0);
  localPrint(shown, 1);
  if (reason.empty()) {
    startUpNote(text);
    return;
  }
  // "what: why" on standard error; the screen keeps the line as it is.
  std::string what(text);
  if (what.ends_with('!')) what.pop_back();
  startUpNote(what + ": " + std::string(reason));
}

[[noreturn]] void failWithUsage(std::string_view message) {
  logStartUpError(message);
  showStartUpLine(message, BRIGHT_RED);
  showStartUpLine(USAGE_LINE_1, YELLOW);
  showStartUpLine(USAGE_LINE_2, YELLOW);
  pc::machine().exitProgram(1);
}

std::string clockText() {
  pc::LocalTime t = pc::machine().clock().localTime();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return text;
}

// One line of the configuration file: up to the line feed, without the
// carriage return before it, so files written on DOS and on Linux both read.
bool readConfigLine(ConfigFile& in, std::string& line) {
  if (!in.readLine(line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// A variable of the program's environment; empty when it is not there.
std::string environmentValue(std::string_view name) {
  for (const std::string& entry : pc::machine().dos().environment)
    if (entry.size() > name.size() && entry[name.size()] == '=' && entry.starts_with(name))
      return entry.substr(name.size() + 1);
  return {};
}

// Cuts the word starting with the prefix (up to the next blank) and that blank
// from the tail, and returns the word; empty when the prefix is not there.
std::string takeOptionWord(std::string& tail, std::string_view prefix) {
  size_t at = tail.find(prefix);
  if (at == std::string::npos) return {};
  size_t blank = tail.find(' ', at);
  size_t end = blank == std::string::npos ? tail.size() : blank;
  std::string word = tail.substr(at, end - at);
  tail = cutText(tail, static_cast<int>(at) + 1, static_cast<int>(end) + 1);
  return word;
}

// Cuts the first occurrence of the keyword's own characters from the tail.
bool takeKeyword(std::string& tail, std::string_view keyword) {
  size_t at = tail.find(keyword);
  if (at == std::string::npos) return false;
  tail = cutText(tail, static_cast<int>(at) + 1, static_cast<int>(at + keyword.size()));
  return true;
}

// The sysop's console, made once the node is known and before anything
// reaches the caller: a console socket that another door still serves stops
// this door here, since nobody could answer its page.
void claimConsole() {
  if (pc::Result started = pc::machine().startConsole(); !started)
    failStartUp("Cannot serve the sysop's console: " + started.reason());
}

// BECKONARY_HOURS: checked before anything else, so that a sysop who
// mistyped it learns so at the first call rather than at the first page.
void takePagingHours() {
  const std::string hours = environmentValue("BECKONARY_HOURS");
  if (pc::ErrorOr<std::vector<PagingRange>> ranges = parsePagingHours(hours); !ranges)
    failStartUp("BECKONARY_HOURS=" + hours + ": " + ranges.reason());
  door.pagingHours = hours;
}

// The call's first line in the log: the board, the line, the minutes left.
void logCallStart() {
  std::string line = "local";
  if (door.baudRate != 1) {
    const EventLog* log = eventLog();
    line = log ? log->lineKind(door.comPort) : std::string();
    if (line.empty()) line = "COM" + std::to_string(door.comPort);
  }
  logEvent("start", {{"board", door.boardType},
                     {"line", line},
                     {"port", door.baudRate == 1 ? std::string("-") : "COM" + std::to_string(door.comPort)},
                     {"minutes", std::to_string(door.minutesLeft)}});
}

// "00h at column 20": the control character and where it is, for a message.
std::string controlCharacterText(std::string_view text, size_t at) {
  char code[8];
  std::snprintf(code, sizeof code, "%02Xh", static_cast<unsigned char>(text[at]));
  return std::string(code) + " at column " + std::to_string(at + 1);
}

// A path or a name with a control character in it is not what the sysop
// meant to write: the file would be opened by one part of it and its kind
// told by another, and the names would reach the status line. The start-up
// stops before anything is read by it.
void refuseControlCharacters(const std::string& name, int lineNumber, const std::string& line) {
  size_t at = ConfigFile::controlCharacterAt(line);
  if (at == std::string::npos) return;
  failStartUp("Configuration file ( " + name + " ) line " + std::to_string(lineNumber) +
              " holds a control character (" + controlCharacterText(line, at) + ")!");
}

// The configuration file's first four lines, with the messages for a file
// that is missing, unnamed, short or not a plain file; the file stays open
// for the tune selector. A drop file named in the environment replaces line
// 1, so that one configuration serves every node.
void readConfigurationFile(const std::string& name) {
  if (name.empty()) failWithUsage("No configuration file given!");
  if (upperCased(name) == "LOCAL") failWithUsage("Must still include a configuration file for local mode use!");
  if (!fileExists(name)) failStartUpBecause("Configuration file ( " + name + " ) not found!", missingReason(name));

  std::shared_ptr<ConfigFile> file = ConfigFile::open(name);
  if (!file) {
    const int error = errno;
    failStartUpBecause("Configuration file ( " + name + " ) cannot be opened!", std::strerror(error));
  }
  if (!file->kind().empty()) failStartUp("Configuration file ( " + name + " ) is " + file->kind() + ", not a file!");
  std::string* fields[4] = {&door.dropFilePath, &door.bbsName, &door.sysopFirstName, &door.sysopLastName};
  for (int i = 0; i < 4; ++i) {
    errno = 0;
    if (!readConfigLine(*file, *fields[i])) {
      const int error = errno;
      if (file->failed())
        failStartUpBecause("Configuration file ( " + name + " ) cannot be read!", error ? std::strerror(error) : "");
      failStartUp("Configuration file ( " + name + " ) holds only " + std::to_string(i) +
                  " of its 4 lines!");
    }
    refuseControlCharacters(name, i + 1, *fields[i]);
  }
  // The tune selector is read once the caller is on, but checked now, while
  // a fault still costs the caller nothing.
  if (std::string raw; file->readLine(raw)) {
    std::string tune = raw;
    if (!tune.empty() && tune.back() == '\r') tune.pop_back();
    refuseControlCharacters(name, 5, tune);
    file->pushBack(std::move(raw));
  }
  door.configFile = file;
  if (std::string dropFile = environmentValue("BECKONARY_DROPFILE"); !dropFile.empty()) {
    if (size_t at = ConfigFile::controlCharacterAt(dropFile); at != std::string::npos)
      failStartUp("The drop file setting ( " + dropFile + " ) holds a control character (" +
                  controlCharacterText(dropFile, at) + ")!");
    door.dropFilePath = dropFile;
  }
}

// The board type from the drop file's name. Linux paths are usually lower
// case, so the ending is recognised in either case.
void boardTypeFromDropFileName() {
  std::string path = upperCased(door.dropFilePath);
  if (endsWith(path, "PCBOARD.SYS")) door.boardType = "PCB14";
  if (endsWith(path, "DOOR.SYS")) door.boardType = "DOORSYS";
  if (endsWith(path, "CALLINFO.BBS")) door.boardType = "WILDCAT";
  if (path.find("DORINFO") != std::string::npos) door.boardType = "RBBS";
  if (endsWith(path, "DOOR32.SYS")) door.boardType = "DOOR32";
}

// The command line's keywords for the port table and the board type; where
// several name a board, the last one tested here wins.
void takeBoardKeywords(std::string& tail) {
  if (takeKeyword(tail, "PS2")) usePs2PortTable();
  if (takeKeyword(tail, "LOCAL")) door.boardType = "LOCAL";
  if (takeKeyword(tail, "PCB121")) door.boardType = "PCB121";
  if (takeKeyword(tail, "PCB122")) door.boardType = "PCB122";
  if (takeKeyword(tail, "DOORSYS")) door.boardType = "DOORSYS";
  if (takeKeyword(tail, "RBBS")) door.boardType = "RBBS";
  if (takeKeyword(tail, "WILDCAT")) door.boardType = "WILDCAT";
  if (takeKeyword(tail, "DOOR32")) door.boardType = "DOOR32";
}

// File sharing: DOS 3 or later with SHARE loaded, whose retry count is then
// raised for the drop file (the closing puts it back).
void detectFileSharing() {
  pc::Machine& m = pc::machine();
  pc::Registers r;
  r.ax = 0x3000;
  m.callInterrupt(0x21, r);
  const int dosMajor = r.al();
  door.sharingMode = 0;
  if (dosMajor < 3) return;
  r = pc::Registers{};
  r.ax = 0x1000;
  m.callInterrupt(0x2F, r);
  if (r.al() != 0xFF) return;
  door.sharingMode = 1;
  r = pc::Registers{};
  r.ax = 0x440B;
  r.dx = 5;
  r.cx = 2;
  m.callInterrupt(0x21, r);
}

// The one reader of the board type, which fills in the caller. A local call
// asks its questions on the console, so that console must be there first.
void readTheCaller(const std::string& irqOption, const std::string& addressOption) {
  if (door.boardType == "LOCAL") claimConsole();
  if (door.boardType == "LOCAL") localLogOn();
  else if (door.boardType.substr(0, 5) == "PCB12") readPcbSys12(irqOption, addressOption);
  else if (door.boardType == "PCB14") readPcbSys14(irqOption, addressOption);
  else if (door.boardType == "DOORSYS") readDoorSys(irqOption, addressOption);
  else if (door.boardType == "RBBS") readDorinfo(irqOption, addressOption);
  else if (door.boardType == "WILDCAT") readCallInfo(irqOption, addressOption);
  else if (door.boardType == "DOOR32") readDoor32(irqOption, addressOption);
}

}  // namespace

void startUpNote(std::string_view text) {
  std::string plain = maskedForTerminal(text);
  std::fprintf(stderr, "beckonary: %s\n", plain.c_str());
  std::fflush(stderr);
}

void failStartUp(std::string_view message) {
  logStartUpError(message);
  endWithError(message);
}

void endWithError(std::string_view message) {
  showStartUpLine(message, BRIGHT_RED);
  pc::machine().exitProgram(1);
}

void failStartUpBecause(std::string_view message, std::string_view reason) {
  showStartUpLine(message, BRIGHT_RED, reason);
  pc::machine().exitProgram(1);
}

std::string missingReason(std::string_view path) {
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) == 0) return {};
  return std::strerror(errno);
}

void failStartUp(std::string_view message, std::string_view note) {
  logStartUpError(message);
  showStartUpLine(message, BRIGHT_RED);
  if (!note.empty()) startUpNote(note);
  pc::machine().exitProgram(1);
}

std::string cutText(std::string_view text, int first, int last) {
  if (first < 1) first = 1;
  if (last < first || static_cast<size_t>(first) > text.size()) return std::string(text);
  size_t from = static_cast<size_t>(first - 1);
  size_t to = std::min(static_cast<size_t>(last), text.size());
  std::string s(text.substr(0, from));
  s += text.substr(to);
  return s;
}

bool fileExists(std::string_view path) {
  pc::DosFindResult entry;
  int code = pc::dosFindFirst(path, pc::ATTR_READ_ONLY | pc::ATTR_HIDDEN | pc::ATTR_SYSTEM | pc::ATTR_VOLUME |
                                        pc::ATTR_DIRECTORY | pc::ATTR_ARCHIVE,
                              entry);
  return code != pc::DOS_FILE_NOT_FOUND && code != pc::DOS_NO_MORE_FILES;
}

void defineDoorWindows() {
  door.currentWindow = 1;
  (void)defineWindow(1, 0, 1, 1, 23, 80);
  (void)enableAnsi(1);
  (void)defineWindow(2, 0, 24, 1, 25, 80);
  (void)enableAnsi(2);
  door.currentWindow = 1;
}

void setUpLocalScreen() {
  // Video memory: an 80-column monochrome adapter has its own segment.
  door.videoSegment = pc::bda::videoSegment(pc::machine());
  // Under a multitasker the windows write to the video buffer it gives.
  const bool multitasker = multitaskerVersion() != 0;
  uint16_t multitaskerSegment = 0;
  if (multitasker) {
    int bh = 0, bl = 0;
    multitaskerSegment = multitaskerVideoSegment(bh, bl);
    door.videoSegment = multitaskerSegment;
  }
  defineDoorWindows();
  if (multitasker) {
    (void)setVideoSegment(1, multitaskerSegment);
    (void)setVideoSegment(2, multitaskerSegment);
  }
  door.currentWindow = 1;
}

void setInputDefaults() {
  door.inputColour = 11;
  door.allowedInputChars.clear();
  for (int c = 1; c <= 255; ++c) door.allowedInputChars += static_cast<char>(c);
  door.allInputChars = door.allowedInputChars;
  door.keyboardTimeoutSeconds = 300;
}

void startUp() {
  setUpLocalScreen();
  takePagingHours();
  // Unless the drop file's name or a keyword says otherwise.
  door.boardType = "PCB14";

  // Command line. Keywords are matched in capitals; the file name keeps its
  // case, since Linux file names tell upper from lower case.
  std::string line = pc::machine().dos().commandTail;
  line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '));
  size_t blank = line.find(' ');
  std::string name = line.substr(0, blank);
  std::string tail = blank == std::string::npos ? std::string() : upperCased(line.substr(blank + 1));

  readConfigurationFile(name);
  boardTypeFromDropFileName();

  // Port options for the reader.
  std::string irqOption = takeOptionWord(tail, "IRQ=");
  std::string addressOption = takeOptionWord(tail, "ADDR=&H");

  takeBoardKeywords(tail);
  detectFileSharing();
  // NETWORK asks for sharing even where SHARE was not found.
  if (takeKeyword(tail, "NETWORK")) door.sharingMode = 1;

  setInputDefaults();
  door.startTimeText = clockText().substr(0, 5);

  readTheCaller(irqOption, addressOption);
  door.chatMinutes = 0;
  claimConsole();
  logCallStart();
}
