#include "common/config_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/door_process.h"

namespace {

std::vector<std::string> allLines(ConfigFile& file) {
  std::vector<std::string> lines;
  for (std::string line; file.readLine(line);) lines.push_back(line);
  return lines;
}

struct LinesCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

class ConfigFileLines : public ::testing::TestWithParam<LinesCase> {};

// The same lines from a file on disk and from a text: up to each line feed,
// the carriage return left for the reader, a last line without its line end.
TEST_P(ConfigFileLines, AreSplitAtTheLineFeeds) {
  const LinesCase& c = GetParam();
  test::TempDir dir;
  dir.write("door.cfg", c.text);
  auto onDisk = ConfigFile::open(dir.file("door.cfg"));
  ASSERT_TRUE(onDisk);
  EXPECT_EQ(allLines(*onDisk), c.lines);
  EXPECT_FALSE(onDisk->failed());
  EXPECT_EQ(allLines(*ConfigFile::ofText(c.text)), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConfigFileLines,
    ::testing::Values(LinesCase{"Empty", "", {}}, LinesCase{"CrLf", "a\r\nb\r\n", {"a\r", "b\r"}},
                      LinesCase{"LastLineWithoutItsEnd", "a\nb", {"a", "b"}},
                      LinesCase{"EmptyLines", "\n\nx\n", {"", "", "x"}},
                      LinesCase{"NulAndHighBytesKept", std::string("a\0\x82\n", 4), {std::string("a\0\x82", 3)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigFileOpen, AFileThatIsNotThereIsNull) {
  test::TempDir dir;
  EXPECT_EQ(ConfigFile::open(dir.file("missing.cfg")), nullptr);
}

// A read that fails is told apart from the end of the file.
TEST(ConfigFileOpen, AReadThatFailsIsNoLine) {
  test::TempDir dir;
  auto file = ConfigFile::open(dir.path);
  if (!file) GTEST_SKIP() << "this C library does not open a directory for reading";
  std::string line = "left over";
  EXPECT_FALSE(file->readLine(line));
  EXPECT_EQ(line, "");
  EXPECT_TRUE(file->failed());
}

// Opening never waits, not even for a named pipe nobody writes into; what the
// file is shows in its kind.
TEST(ConfigFileOpen, ANamedPipeOpensAtOnceAndSaysWhatItIs) {
  test::TempDir dir;
  dir.write("plain.cfg", "line\n");
  ASSERT_EQ(mkfifo(dir.file("pipe.cfg").c_str(), 0600), 0);
  auto plain = ConfigFile::open(dir.file("plain.cfg"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->kind(), "");
  auto pipe = ConfigFile::open(dir.file("pipe.cfg"));
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(pipe->kind(), "a named pipe");
  auto folder = ConfigFile::open(dir.path);
  if (folder) {
    EXPECT_EQ(folder->kind(), "a directory");
  }
}

TEST(ConfigFileLine, ALineGivenBackIsReadAgainBeforeTheRest) {
  auto file = ConfigFile::ofText("one\r\ntwo\n");
  std::string line;
  ASSERT_TRUE(file->readLine(line));
  file->pushBack(line);
  EXPECT_EQ(allLines(*file), (std::vector<std::string>{"one\r", "two"}));
  // At the end too: the line given back is the only one left.
  file->pushBack("last");
  EXPECT_EQ(allLines(*file), (std::vector<std::string>{"last"}));
}

TEST(ConfigFileLine, TheFirstControlCharacterIsFound) {
  struct Case {
    std::string line;
    size_t at;
  };
  for (const Case& c : {Case{"Harbour BBS", std::string::npos}, Case{"", std::string::npos},
                        Case{"caf\x82 \xAF\xFF", std::string::npos}, Case{std::string("a\0b", 3), 1},
                        Case{"\x1b[2J", 0}, Case{"tab\there", 3}, Case{"cr\rlf", 2}, Case{"del\x7f", 3},
                        Case{"last\x1f", 4}}) {
    EXPECT_EQ(ConfigFile::controlCharacterAt(c.line), c.at) << testing::PrintToString(c.line);
  }
}

}  // namespace
