// Start-up files the built program refuses: a configuration line or drop-file
// setting with a control character in it, a named pipe or a device in place
// of the configuration file. Each ends the start-up at once with one line on standard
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
std::string shortDoorSys(const std::string& port = "COM1:") {
  std::string out;
  for (const char* l : {"2400", "8", "1", "Y", "Y", "Y", "Y", "Y", "JOHN SMITH", "Leeds", "555-1234", "555-9876",
                        "", "10", "5", "12-21-26", "3600", "60", "GR", "23", "Y", "", "", "", "1"})
    out += std::string(l) + "\n";
  return port + "\n" + out;
}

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
            "Configuration file ( " + dir.file("caf\xc3\xa9?2J?1m.cfg") + " ) not found!\n");
}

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

}  // namespace
