#include "common/config_file.h"

#include <gtest/gtest.h>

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

}  // namespace
