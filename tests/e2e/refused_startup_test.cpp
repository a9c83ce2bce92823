// Start-up files the built program refuses: a configuration line or drop-file
// setting with a control character in it, a text drop file that holds no text
// or binary bytes, a named pipe or a device in place of a file, a DOOR32.SYS
// cut short, and a text drop file that only its name would have read as a
// PCBOARD.SYS record. Each ends the start-up at once with one line on standard
// error and exit code 1; nothing reaches the caller and no file is written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/fault_helpers.h"
#include "tests/support/door_process.h"

namespace {

using namespace std::chrono_literals;

std::string crlfLines(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& l : items) out += l + "\r\n";
  return out;
}

// A DOOR.SYS of 117 bytes as a small board writes it: the lines it needs,
// LF ends.
std::string shortDoorSys() {
  std::string out;
  for (const char* l : {"2400", "8", "1", "Y", "Y", "Y", "Y", "Y", "JOHN SMITH", "Leeds", "555-1234", "555-9876",
                        "", "10", "5", "12-21-26", "3600", "60", "GR", "23", "Y", "", "", "", "1"})
    out += std::string(l) + "\n";
  return "COM1:\n" + out;
}

std::string dorinfo() {
  return crlfLines({"Harbour BBS", "MORGAN", "ASHDOWN", "COM1", "2400 BAUD,N,8,1", "1", "JOHN", "SMITH", "Leeds",
                    "1", "30", "45"});
}

std::string callinfo() {
  return crlfLines({"JOHN SMITH", "3", "Leeds", "50", "60", "COLOR", "SECRET", "17", "12", "10:15", "10:20", "1,2,3",
                    "5", "12.5", "2048", "100", "555-123-4567", "12/20/26", "EXPERT", "Z", "ABCDEFGHIJKLMN", "42",
                    "24", "7", "5", "9", "8", "REMOTE", "COM1"});
}

std::string door32(int lines = 11) {
  const char* const all[] = {"2", "3", "38400", "Harbour BBS 1.0", "17", "John Smith", "JS", "50", "60", "1", "1"};
  std::string out;
  for (int i = 0; i < lines; ++i) out += std::string(all[i]) + "\n";
  return out;
}

struct Family {
  const char* name;
  const char* fileName;
  std::function<std::string()> content;
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

const Family TEXT_FAMILIES[] = {
    {"DoorSys", "DOOR.SYS", [] { return shortDoorSys(); }},
    {"Dorinfo", "DORINFO1.DEF", dorinfo},
    {"Callinfo", "CALLINFO.BBS", callinfo},
    {"Door32", "door32.sys", [] { return door32(); }},
};

// What a refused start-up leaves: exit 1, the one line, nothing sent, the
// board's files as they were and nothing beside them.
struct Refusal {
  test::TempDir dir;
  std::vector<std::string> files;  // names in dir, with their contents before
  std::vector<std::string> before;

  void write(const std::string& name, const std::string& content) {
    dir.write(name, content);
    files.push_back(name);
    before.push_back(content);
  }

  void expectRefused(const std::vector<std::string>& args, const std::string& message,
                     const std::map<std::string, std::string>& env = {}) {
    test::DoorOptions options;
    options.args = args;
    options.env = env;
    test::DoorProcess process(options);
    const int code = process.waitExit(10s);
    const std::string err = process.standardError();
    EXPECT_EQ(code, 1) << err;
    EXPECT_EQ(fault::countOf(err, '\n'), 1) << "one line: " << err;
    EXPECT_NE(err.find(message), std::string::npos) << "wanted: " << message << "\ngot: " << err;
    EXPECT_EQ(process.callerReceived(), "");
    for (size_t i = 0; i < files.size(); ++i) {
      struct stat st {};
      if (lstat(dir.file(files[i]).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        EXPECT_EQ(dir.read(files[i]), before[i]) << files[i] << " was written";
      }
    }
    EXPECT_EQ(fault::strayFiles(dir.path, files), std::vector<std::string>{});
  }
};

// ---- Control characters in the configuration ----

struct ControlCase {
  const char* name;
  int line;              // of the configuration file, 0 for the setting
  std::string text;      // that line, or the setting's value
  bool settingAsWord;    // DROPFILE= after the file name, else BECKONARY_DROPFILE
  const char* message;
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class ControlCharacter : public ::testing::TestWithParam<ControlCase> {};

// Line 1 with a NUL opened the file by the path before it but told its kind
// by the whole line: the 117-byte DOOR.SYS was read as a record and the
// record written over it at the end.
TEST_P(ControlCharacter, InAConfigurationLineOrTheDropFileSettingEndsTheStartUp) {
  const ControlCase& c = GetParam();
  Refusal r;
  r.write("DOOR.SYS", shortDoorSys());
  const std::string dropFile = r.dir.file("DOOR.SYS");
  std::vector<std::string> lines = {dropFile, "Harbour BBS", "Morgan", "Ashdown", "2"};
  if (c.line > 0) {
    // "{drop}" in the case's line stands for the drop file's path.
    std::string& line = lines[c.line - 1] = c.text;
    if (size_t at = line.find("{drop}"); at != std::string::npos) line.replace(at, 6, dropFile);
  }
  r.write("door.cfg", crlfLines(lines));
  std::vector<std::string> args = {r.dir.file("door.cfg")};
  std::map<std::string, std::string> env;
  if (c.line == 0) {
    const std::string value = r.dir.path + "/" + c.text;
    if (c.settingAsWord) args.push_back("DROPFILE=" + value);
    else env["BECKONARY_DROPFILE"] = value;
  }
  r.expectRefused(args, c.message, env);
}

INSTANTIATE_TEST_SUITE_P(
    Configuration, ControlCharacter,
    ::testing::Values(
        ControlCase{"NulInTheDropFilePath", 1, std::string("{drop}\0junk", 11), false,
                    "line 1 holds a control character (00h at column"},
        ControlCase{"EscapeInTheBoardName", 2, "Harbour \x1b[2J BBS", false,
                    "line 2 holds a control character (1Bh at column 9)!"},
        ControlCase{"TabInTheSysopsName", 3, "Mor\tgan", false, "line 3 holds a control character (09h at column 4)!"},
        ControlCase{"CarriageReturnInsideALine", 4, "Ash\rdown", false,
                    "line 4 holds a control character (0Dh at column 4)!"},
        ControlCase{"ControlInTheTuneSelector", 5, "2\x01", false,
                    "line 5 holds a control character (01h at column 2)!"},
        ControlCase{"EscapeInTheDropFileWord", 0, "DOOR\x1b.SYS", true, "holds a control character (1Bh at column"},
        ControlCase{"LineFeedInTheDropFileVariable", 0, "DOOR\n.SYS", false,
                    "holds a control character (0Ah at column"}),
    [](const auto& info) { return std::string(info.param.name); });

// A configuration file named with C1 bytes: they are shown as "?" like the
// C0 controls, and the letters of a UTF-8 name stay.
TEST(StartUpErrorLine, ShowsC1BytesAsQuestionMarksAndKeepsUtf8Letters) {
  test::TempDir dir;
  const std::string name = dir.file("caf\xc3\xa9\x9b" "2J\xc2\x9b" "1m.cfg");
  test::DoorOptions options;
  options.args = {name};
  test::DoorProcess process(options);
  EXPECT_EQ(process.waitExit(10s), 1);
  EXPECT_EQ(process.standardError(),
            "beckonary: Configuration file ( " + dir.file("caf\xc3\xa9?2J?1m.cfg") +
                " ) not found: No such file or directory\n");
}

// A board that logs a door's output and errors to one file (`>door.log
// 2>&1`): the line saying why the door did not start is in that log, not
// thrown away as though the log were the caller's line.
TEST(StartUpErrorLine, ReachesALogFileThatIsAlsoStandardOutput) {
  test::TempDir dir;
  const std::string log = dir.file("door.log");
  const std::string missing = dir.file("missing.cfg");
  const std::string drop = dir.file("DOOR.SYS");
  const std::string shortConfig = dir.file("short.cfg");
  dir.write("short.cfg", drop + "\nHarbour BBS\n");
  const std::tuple<std::vector<std::string>, std::string> cases[] = {
      {{missing}, "beckonary: Configuration file ( " + missing + " ) not found: No such file or directory\n"},
      {{shortConfig}, "beckonary: Configuration file ( " + shortConfig + " ) holds only 2 of its 4 lines!\n"},
      {{shortConfig, "CONSOL=none"}, "beckonary: CONSOL: no such setting (in 'CONSOL=none'); see beckonary --help\n"},
  };
  for (const auto& [args, line] : cases) {
    ::unlink(log.c_str());
    test::DoorOptions options;
    options.args = args;
    options.callerSocket = false;
    options.openFiles = {{STDOUT_FILENO, log}, {STDERR_FILENO, log}};
    test::DoorProcess process(options);
    EXPECT_EQ(process.waitExit(10s), 1) << line;
    EXPECT_EQ(dir.read("door.log"), line);
  }
}

// ---- Text drop files with no text in them ----

struct Content {
  const char* name;
  std::function<std::string(const std::string& good)> make;
  const char* reason;
};

void PrintTo(const Content& c, std::ostream* os) { *os << c.name; }

const Content NOT_TEXT[] = {
    {"Empty", [](const std::string&) { return std::string(); }, " ): the file is empty"},
    {"OnlyBlankLines", [](const std::string&) { return std::string(" \r\n\r\n \t\r\n"); },
     " ): the file holds no line of text"},
    {"AllNul", [](const std::string& good) { return std::string(good.size(), '\0'); },
     " ): line 1 holds a NUL byte at column 1; it is not a text file"},
    {"NulInsideALine",
     [](const std::string& good) {
       std::string s = good;
       s[s.find('\n') + 1] = '\0';
       return s;
     },
     " ): line 2 holds a NUL byte at column 1; it is not a text file"},
    // 60 bytes of noise without a NUL, as a disk fault leaves them.
    {"BinaryWithoutNul",
     [](const std::string&) {
       std::string s;
       uint32_t x = 2463534242u;
       while (s.size() < 60) {
         x ^= x << 13, x ^= x >> 17, x ^= x << 5;
         if ((x & 0xFF) != 0) s += static_cast<char>(x & 0xFF);
       }
       return s;
     },
     " ): it holds "},
};

class NotText : public ::testing::TestWithParam<std::tuple<Family, Content>> {};

TEST_P(NotText, EndsTheStartUpNamingTheFile) {
  const auto& [family, content] = GetParam();
  Refusal r;
  r.write(family.fileName, content.make(family.content()));
  r.write("door.cfg", fault::configFor(r.dir.file(family.fileName), "2"));
  r.expectRefused({r.dir.file("door.cfg")},
                  "Could not read ( " + r.dir.file(family.fileName) + std::string(content.reason));
}

INSTANTIATE_TEST_SUITE_P(DropFiles, NotText,
                         ::testing::Combine(::testing::ValuesIn(TEXT_FAMILIES), ::testing::ValuesIn(NOT_TEXT)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---- Anything but a plain file ----

struct Special {
  const char* name;
  // Puts the thing at the path; false when this system cannot.
  std::function<bool(const std::string& path)> make;
  const char* kind;
};

void PrintTo(const Special& s, std::ostream* os) { *os << s.name; }

const Special SPECIALS[] = {
    {"NamedPipe", [](const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }, "a named pipe"},
    {"Device", [](const std::string& path) { return symlink("/dev/zero", path.c_str()) == 0; }, "a device"},
};

// A named pipe held the start-up for ever, the board's signal with it; a
// device never ended.
class NotAPlainFile : public ::testing::TestWithParam<std::tuple<Family, Special>> {};

TEST_P(NotAPlainFile, AsTheDropFileEndsTheStartUpAtOnce) {
  const auto& [family, special] = GetParam();
  Refusal r;
  ASSERT_TRUE(special.make(r.dir.file(family.fileName)));
  r.files.push_back(family.fileName);
  r.before.push_back("");
  r.write("door.cfg", fault::configFor(r.dir.file(family.fileName), "2"));
  r.expectRefused({r.dir.file("door.cfg")}, "Could not read ( " + r.dir.file(family.fileName) + " ): it is " +
                                                special.kind + ", not a file");
}

const Family ALL_FAMILIES[] = {
    TEXT_FAMILIES[0], TEXT_FAMILIES[1], TEXT_FAMILIES[2], TEXT_FAMILIES[3],
    {"Pcboard", "PCBOARD.SYS", [] { return fault::pcboardSys(); }},
};

INSTANTIATE_TEST_SUITE_P(DropFiles, NotAPlainFile,
                         ::testing::Combine(::testing::ValuesIn(ALL_FAMILIES), ::testing::ValuesIn(SPECIALS)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

class ConfigurationNotAPlainFile : public ::testing::TestWithParam<Special> {};

TEST_P(ConfigurationNotAPlainFile, EndsTheStartUpAtOnce) {
  Refusal r;
  r.write("DOOR.SYS", shortDoorSys());
  ASSERT_TRUE(GetParam().make(r.dir.file("door.cfg")));
  r.files.push_back("door.cfg");
  r.before.push_back("");
  r.expectRefused({r.dir.file("door.cfg")}, "Configuration file ( " + r.dir.file("door.cfg") + " ) is " +
                                                GetParam().kind + ", not a file!");
}

INSTANTIATE_TEST_SUITE_P(Configuration, ConfigurationNotAPlainFile, ::testing::ValuesIn(SPECIALS),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A DOOR32.SYS cut short ----

// Without line 9 the call began with the time up and ended at once, exit 0,
// with nothing said to the sysop.
class ShortDoor32 : public ::testing::TestWithParam<int> {};

TEST_P(ShortDoor32, WithoutTheMinutesLeftEndsTheStartUpNamingTheLine) {
  const int lines = GetParam();
  Refusal r;
  r.write("door32.sys", door32(lines));
  r.write("door.cfg", fault::configFor(r.dir.file("door32.sys"), "2"));
  r.expectRefused({r.dir.file("door.cfg")}, "Could not read ( " + r.dir.file("door32.sys") + " ): it ends after line " +
                                                std::to_string(lines) +
                                                " of 11; line 9, the minutes left, is missing\n");
}

INSTANTIATE_TEST_SUITE_P(DropFiles, ShortDoor32, ::testing::Values(1, 2, 6, 8),
                         [](const auto& info) { return std::to_string(info.param) + "Lines"; });

// ---- Text read as a PCBOARD.SYS record ----

struct RecordCase {
  const char* name;
  const char* fileName;
  std::function<std::string()> content;
  std::vector<std::string> keywords;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

// A DOOR.SYS whose byte 126, a record's port digit, is "0": read as a record,
// a local call nobody could answer. The city is padded until it is.
std::string doorSysWithRecordPortZero() {
  for (size_t pad = 0; pad < 128; ++pad) {
    std::string s = fault::doorSys();
    s.insert(s.find("Leeds") + 5, std::string(pad, ' '));
    if (s[125] == '0') return s;
  }
  ADD_FAILURE() << "no padding puts a 0 at byte 126";
  return {};
}

class TextAsRecord : public ::testing::TestWithParam<RecordCase> {};

// A DOOR.SYS saved as DOOR1.SYS was read as a record: "COM2 has no line", or,
// where its port read as COM0, a local call nobody could answer whose record
// was written over the text at the end.
TEST_P(TextAsRecord, EndsTheStartUpSayingHowToChooseTheReader) {
  const RecordCase& c = GetParam();
  Refusal r;
  r.write(c.fileName, c.content());
  r.write("door.cfg", fault::configFor(r.dir.file(c.fileName), "2"));
  std::vector<std::string> args = {r.dir.file("door.cfg")};
  args.insert(args.end(), c.keywords.begin(), c.keywords.end());
  r.expectRefused(args, "Could not read ( " + r.dir.file(c.fileName) +
                            " ) as a PCBOARD.SYS record: it holds lines of text. Name a text drop file after its "
                            "kind (DOOR.SYS, DORINFO1.DEF, CALLINFO.BBS, DOOR32.SYS) or give its keyword after the "
                            "configuration file (DOORSYS, RBBS, WILDCAT, DOOR32)\n");
}

INSTANTIATE_TEST_SUITE_P(
    DropFiles, TextAsRecord,
    ::testing::Values(
        RecordCase{"DoorSysAsDoor1Sys", "DOOR1.SYS", [] { return fault::doorSys(); }, {}},
        RecordCase{"DoorSysWhoseRecordPortIsComZero", "DOOR1.SYS", doorSysWithRecordPortZero, {}},
        RecordCase{"CallinfoUnderAnotherName", "CALLINFO.TXT", callinfo, {}},
        RecordCase{"DoorSysNamedPcboardSys", "PCBOARD.SYS", [] { return shortDoorSys(); }, {}},
        RecordCase{"DoorSysWithThePcboard12Keyword", "DOOR1.SYS", [] { return fault::doorSys(); }, {"PCB121"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The same file with its keyword is read as what it is. A PCBOARD.SYS
// record itself is never taken for text.
TEST(TextAsRecord, TheKeywordReadsTheFileAndARecordStillReads) {
  for (const auto& [fileName, content, keyword] :
       std::vector<std::tuple<std::string, std::string, std::string>>{{"DOOR1.SYS", fault::doorSys(), "DOORSYS"},
                                                                       {"PCBOARD.SYS", fault::pcboardSys(), ""}}) {
    SCOPED_TRACE(fileName);
    test::TempDir dir;
    dir.write(fileName, content);
    dir.write("door.cfg", fault::configFor(dir.file(fileName), "2"));
    test::DoorOptions options;
    options.args = {dir.file("door.cfg")};
    if (!keyword.empty()) options.args.push_back(keyword);
    test::DoorProcess process(options);
    EXPECT_NE(process.waitForCaller("continue:", 10s), std::string::npos) << process.standardError();
    process.hangUp();
    EXPECT_EQ(process.waitExit(10s), 0) << process.standardError();
  }
}

}  // namespace
