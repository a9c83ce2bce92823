// The rules every text drop file is read and written by, and the way a drop
// file is replaced on disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/number_text.h"
#include "startup/drop_common.h"
#include "startup/drop_record.h"
#include "tests/support/door_process.h"

namespace {

TEST(TextItem, IsTheWholeLineTrimmedOrTheQuotedText) {
  struct Case {
    std::string line, item;
  };
  for (const Case& c : {Case{"JOHN SMITH", "JOHN SMITH"}, Case{"  \tJOHN SMITH   ", "JOHN SMITH"},
                        Case{"SMITH, JOHN", "SMITH, JOHN"}, Case{"1,2,3,4,5", "1,2,3,4,5"},
                        Case{"\"  JOHN  \" trailing", "  JOHN  "}, Case{"\"unclosed, quote", "unclosed, quote"},
                        Case{"", ""}, Case{"    ", ""}, Case{"trailing tab\t", "trailing tab\t"}}) {
    EXPECT_EQ(textItem(c.line), c.item) << c.line;
  }
}

TEST(RecordFields, EncodeLittleEndianAndTheFlagText) {
  PcbRecord r{};
  putRecordInt16(r, 10, -2);
  putRecordInt32(r, 20, 0x12345678);
  putRecordSingle(r, 30, 6180.0f);
  EXPECT_EQ(r[10], 0xFE);
  EXPECT_EQ(r[11], 0xFF);
  EXPECT_EQ(recordInt16(r, 10), -2);
  EXPECT_EQ((std::array<uint8_t, 4>{r[20], r[21], r[22], r[23]}), (std::array<uint8_t, 4>{0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(recordInt32(r, 20), 0x12345678);
  // 6180.0 as an IEEE single is 45C12000h.
  EXPECT_EQ((std::array<uint8_t, 4>{r[30], r[31], r[32], r[33]}), (std::array<uint8_t, 4>{0x00, 0x20, 0xC1, 0x45}));
  EXPECT_FLOAT_EQ(recordSingle(r, 30), 6180.0f);

  EXPECT_EQ(flagText(-1), "-1");
  EXPECT_EQ(flagText(0), "0 ");
  EXPECT_EQ(flagText(1), "1 ");
  EXPECT_EQ(sysopLetter(-1, 0), "N");
  EXPECT_EQ(sysopLetter(0, -1), "X");
  EXPECT_EQ(sysopLetter(-1, -1), "X");
  EXPECT_EQ(sysopLetter(0, 0), " ");
}

// A text drop file under a name that tells no kind is read as a record; its
// lines must be told from a record's bytes. A record's numbers put NULs and
// small bytes into it (a node number, the high byte of the minutes).
TEST(RecordFields, LinesOfTextAreToldFromARecord) {
  auto recordOf = [](const std::string& bytes) {
    PcbRecord r{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), r.size()), r.begin());
    return r;
  };
  std::string record(128, ' ');
  record.replace(0, 8, "-1 0 0-1");
  record[63] = 0, record[64] = 4, record[109] = 55, record[110] = 0, record[111] = 3;
  std::string recordWithLineEnds = record;
  recordWithLineEnds[23] = '\n', recordWithLineEnds[24] = '\r', recordWithLineEnds[78] = '\n';
  struct Case {
    const char* name;
    std::string bytes;
    bool text;
  };
  for (const Case& c : {
           Case{"a record", record, false},
           Case{"a record whose numbers hold line ends", recordWithLineEnds, false},
           Case{"DOOR.SYS with LF ends, shorter than a record", "COM1:\n2400\n8\n1\nY\nY\nY\nY\nY\nJOHN\n", true},
           Case{"CALLINFO.BBS with CR LF ends", "JOHN SMITH\r\n3\r\nLeeds\r\n50\r\n60\r\n", true},
           Case{"text with a name in code page 437", "J\x99RG\r\n2400\r\n8\r\n", true},
           Case{"two lines only", "JOHN SMITH\r\n3\r\n", false},
           Case{"empty", "", false},
       }) {
    EXPECT_EQ(looksLikeLinesOfText(recordOf(c.bytes), std::min<size_t>(c.bytes.size(), 128)), c.text) << c.name;
  }
}

class DropLinesTest : public ::testing::Test {
 protected:
  std::vector<std::string> read(const std::string& content, size_t count) {
    dir.write("drop.txt", content);
    std::vector<std::string> lines;
    pc::Result read = readDropLines(dir.file("drop.txt"), count, lines);
    EXPECT_TRUE(read) << read.reason();
    return lines;
  }
  test::TempDir dir;
};

struct LineEndCase {
  const char* name;
  std::string content;
  size_t count;
  std::vector<std::string> lines;
};

void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }

class DropLineEndTest : public DropLinesTest, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(DropLineEndTest, SplitsTheFileIntoItsLines) {
  const LineEndCase& c = GetParam();
  EXPECT_EQ(read(c.content, c.count), c.lines);
}

// Boards write CR LF, LF alone (Linux) or CR alone (older Macintosh-era
// writers); each is one line end, and so is every mixture of them.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, DropLineEndTest,
    ::testing::Values(
        LineEndCase{"CrLf", "a\r\nb\r\nc\r\n", 3, {"a", "b", "c"}},
        LineEndCase{"LfAlone", "a\nb\nc\n", 3, {"a", "b", "c"}},
        LineEndCase{"CrAlone", "COM1:\r38400\r8\r", 3, {"COM1:", "38400", "8"}},
        LineEndCase{"Mixed", "a\r\nb\nc\rd\r\ne", 5, {"a", "b", "c", "d", "e"}},
        LineEndCase{"NoFinalEndAfterCrLf", "a\r\nb", 2, {"a", "b"}},
        LineEndCase{"NoFinalEndAfterCr", "a\rb", 2, {"a", "b"}},
        LineEndCase{"NoFinalEndAfterLf", "a\nb", 2, {"a", "b"}},
        // A CR LF is one end: no empty line between its two bytes.
        LineEndCase{"CrLfIsOneEnd", "a\r\n\r\nc", 3, {"a", "", "c"}},
        // LF CR is two ends, and CR CR LF a CR followed by a CR LF.
        LineEndCase{"LfCrIsTwoEnds", "a\n\rc", 3, {"a", "", "c"}},
        LineEndCase{"CrCrLf", "a\r\r\nc", 3, {"a", "", "c"}},
        LineEndCase{"BlankCrLines", "a\r\r\rd\r", 4, {"a", "", "", "d"}},
        // Lines past those used are not read; missing ones are empty.
        LineEndCase{"StopsAtTheLinesItUses", "a\r\nb\r\nc\r\nextra\r\n; comment\r\n", 2, {"a", "b"}},
        LineEndCase{"StopsAtTheLinesItUsesWithCr", "a\rb\rc\r", 2, {"a", "b"}},
        LineEndCase{"MissingLinesAreEmpty", "a\r\n\r\nc", 5, {"a", "", "c", "", ""}},
        LineEndCase{"EmptyFile", "", 2, {"", ""}},
        LineEndCase{"NulIsKept", std::string("x\0y\n", 4), 1, {std::string("x\0y", 3)}}),
    [](const auto& info) { return std::string(info.param.name); });

// The file is read in blocks: a CR LF split across two of them is still one
// line end, and a CR at a block's end still ends its line.
TEST_F(DropLinesTest, ALineEndSplitAcrossReadsIsOneLineEnd) {
  constexpr size_t BLOCK = 1 << 16;
  std::string first(BLOCK - 1, 'A');
  EXPECT_EQ(read(first + "\r\nnext\r\n", 2), (std::vector<std::string>{first, "next"}));
  EXPECT_EQ(read(first + "\rnext\r", 2), (std::vector<std::string>{first, "next"}));
  EXPECT_EQ(read(first + "\r\n\nnext", 3), (std::vector<std::string>{first, "", "next"}));
}

TEST_F(DropLinesTest, KeepsLongLinesUpToTheLimitAndSkipsTheRest) {
  std::string hundredThousand(100000, 'A');
  EXPECT_EQ(read(hundredThousand + "\r\nnext\r\n", 2), (std::vector<std::string>{hundredThousand, "next"}));
  std::string huge(MAX_LINE_BYTES + 5000, 'B');
  auto lines = read(huge + "\nnext\n", 2);
  EXPECT_EQ(lines[0].size(), MAX_LINE_BYTES);
  EXPECT_EQ(lines[1], "next");
}

TEST_F(DropLinesTest, ReportsAFileThatCannotBeRead) {
  std::vector<std::string> lines;
  pc::Result read = readDropLines(dir.file("absent"), 3, lines);
  EXPECT_FALSE(read);
  EXPECT_EQ(read.reason(), "No such file or directory");
  std::filesystem::create_directory(dir.file("folder"));
  read = readDropLines(dir.file("folder"), 3, lines);
  EXPECT_FALSE(read);
  EXPECT_EQ(read.reason(), "it is a directory, not a file");
  // A named pipe is refused at once: opening it to read would wait for a
  // writer.
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  read = readDropLines(dir.file("pipe"), 3, lines);
  EXPECT_FALSE(read);
  EXPECT_EQ(read.reason(), "it is a named pipe, not a file");
}

// How many lines the file really holds, as against lines left empty by the
// reader: a last line without its end counts, lines past the count do not.
TEST_F(DropLinesTest, CountsTheLinesTheFileHolds) {
  struct Case {
    std::string content;
    size_t linesInFile;
  };
  for (const Case& c : {Case{"", 0}, Case{"\r\n", 1}, Case{"a\r\nb", 2}, Case{"a\r\nb\r\n", 2},
                        Case{"a\rb\n\nc", 4}, Case{"1\n2\n3\n4\n5\n", 3}, Case{"\r\n\r\n\r\n", 3}}) {
    dir.write("drop.txt", c.content);
    std::vector<std::string> lines;
    size_t linesInFile = 99;
    ASSERT_TRUE(readDropLines(dir.file("drop.txt"), 3, lines, &linesInFile));
    EXPECT_EQ(linesInFile, std::min<size_t>(c.linesInFile, 3)) << testing::PrintToString(c.content);
  }
}

class ReplaceTest : public ::testing::Test {
 protected:
  // Nothing but the file itself is left in the folder.
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  test::TempDir dir;
};

TEST_F(ReplaceTest, WritesTheNewContentAndKeepsThePermissions) {
  dir.write("DOOR.SYS", "old content that is longer than the new\r\n");
  ::chmod(dir.file("DOOR.SYS").c_str(), 0640);
  pc::Result replaced = replaceDropFile(dir.file("DOOR.SYS"), "new\r\n");
  ASSERT_TRUE(replaced) << replaced.reason();
  EXPECT_EQ(dir.read("DOOR.SYS"), "new\r\n");
  struct stat st {};
  ::stat(dir.file("DOOR.SYS").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(folderEntries(), (std::vector<std::string>{"DOOR.SYS"}));
}

TEST_F(ReplaceTest, ReplacesTheTargetOfALinkAndKeepsTheLink) {
  std::filesystem::create_directory(dir.file("board"));
  dir.write("board/DOOR.SYS", "old\r\n");
  std::filesystem::create_symlink(dir.file("board/DOOR.SYS"), dir.file("DOOR.SYS"));
  pc::Result replaced = replaceDropFile(dir.file("DOOR.SYS"), "new\r\n");
  ASSERT_TRUE(replaced) << replaced.reason();
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("DOOR.SYS")));
  EXPECT_EQ(dir.read("board/DOOR.SYS"), "new\r\n");
}

TEST_F(ReplaceTest, FailsWithTheReasonWhenTheFolderIsGone) {
  pc::Result replaced = replaceDropFile(dir.file("gone/DOOR.SYS"), "new\r\n");
  EXPECT_FALSE(replaced);
  EXPECT_EQ(replaced.reason(), "No such file or directory");
}

// A file the board made read-only in a folder the door may write to: as
// root every file is writable, so the attempt runs as an ordinary user then.
TEST_F(ReplaceTest, LeavesAReadOnlyFileWhole) {
  std::filesystem::create_directory(dir.file("node"));
  ::chmod(dir.file("node").c_str(), 0777);
  ::chmod(dir.path.c_str(), 0755);
  dir.write("node/DOOR.SYS", "old\r\n");
  ::chmod(dir.file("node/DOOR.SYS").c_str(), 0444);
  auto attempt = [&] {
    pc::Result replaced = replaceDropFile(dir.file("node/DOOR.SYS"), "new\r\n");
    return !replaced && replaced.reason() == "Permission denied";
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(attempt());
  } else {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      ::_exit(attempt() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(dir.read("node/DOOR.SYS"), "old\r\n");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("node"))) names.push_back(e.path().filename());
  EXPECT_EQ(names, (std::vector<std::string>{"DOOR.SYS"}));
}

// A disk that fills up in the middle of the write: the file-size limit makes
// the write fail after its first bytes, as a full disk would.
TEST_F(ReplaceTest, LeavesTheOldFileWholeWhenTheDiskFillsUp) {
  std::string old(5000, 'o');
  dir.write("DOOR.SYS", old);
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  pc::Result replaced = replaceDropFile(dir.file("DOOR.SYS"), std::string(20000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedSignal);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(replaced.reason(), "File too large");
  EXPECT_EQ(dir.read("DOOR.SYS"), old);
  EXPECT_EQ(folderEntries(), (std::vector<std::string>{"DOOR.SYS"}));
}

TEST(NameSplit, AtTheFirstBlankWithAndWithoutIt) {
  struct Case {
    std::string name, first, last, firstKeeping, lastKeeping;
  };
  for (const Case& c : {Case{"JOHN SMITH", "JOHN", "SMITH", "JOHN ", " SMITH"},
                        Case{"MARY ANN LEE", "MARY", "ANN LEE", "MARY ", " ANN LEE"},
                        Case{"CHER", "CHER", "", "CHER", ""}, Case{"", "", "", "", ""}}) {
    SCOPED_TRACE(::testing::PrintToString(c.name));
    std::string first, last;
    splitNameAtBlank(c.name, first, last);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
    splitNameKeepingBlank(c.name, first, last);
    EXPECT_EQ(first, c.firstKeeping);
    EXPECT_EQ(last, c.lastKeeping);
  }
}

}  // namespace
