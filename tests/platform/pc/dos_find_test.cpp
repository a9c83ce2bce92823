// Find-first over a real folder: what the door's file test and EXIST see.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/pc/dos_find.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using pc::ATTR_ARCHIVE;
using pc::ATTR_DIRECTORY;
using pc::ATTR_HIDDEN;
using pc::ATTR_READ_ONLY;

// 63 is 3Fh, all six DOS attribute bits: read-only, hidden, system, volume label, directory and
// archive.
constexpr uint8_t EVERY_ATTRIBUTE = 63;

// A folder with a file, a hidden file, a folder, a hidden folder and a
// read-only file.
class DosFind : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/dosfindXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    write("PCBOARD.SYS", std::string(128, 'x'));
    write("door.cfg", "cfg");
    write(".hidden", "h");
    write("README", "r");
    write("locked.txt", "l");
    ::chmod((dir / "locked.txt").c_str(), 0444);
    fs::create_directory(dir / "NODES");
    fs::create_directory(dir / ".secret");
  }
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream is flushed and closed when the statement ends, so the file has its full
  // size before a search looks at it.
  void write(const std::string& name, const std::string& content) { std::ofstream(dir / name) << content; }
  std::string at(const std::string& name) const { return (dir / name).string(); }

  fs::path dir;
};

TEST_F(DosFind, ResultsAndErrorCodes) {
  struct Case {
    std::string pattern;
    uint8_t mask;
    int rc;
    std::string name;
    uint8_t attribute;
  };
  // The mask only has to cover the hidden and directory bits of an entry: locked.txt is found with
  // mask 0 despite its read-only and archive bits. A plain name without a match gives
  // DOS_FILE_NOT_FOUND, a wildcard without one DOS_NO_MORE_FILES, and a folder that is missing
  // DOS_PATH_NOT_FOUND. Names are taken in byte order, so "*" with every attribute starts at
  // .hidden, while "*.*" with mask 0 passes over .hidden, .secret and NODES and stops at
  // PCBOARD.SYS.
  const Case cases[] = {
      {"PCBOARD.SYS", 0, 0, "PCBOARD.SYS", ATTR_ARCHIVE},
      {"PCBOARD.SYS", EVERY_ATTRIBUTE, 0, "PCBOARD.SYS", ATTR_ARCHIVE},
      {"pcboard.sys", EVERY_ATTRIBUTE, pc::DOS_FILE_NOT_FOUND, "", 0},  // Linux names keep their case
      {"MISSING.SYS", EVERY_ATTRIBUTE, pc::DOS_FILE_NOT_FOUND, "", 0},
      {"nowhere/PCBOARD.SYS", EVERY_ATTRIBUTE, pc::DOS_PATH_NOT_FOUND, "", 0},
      {"PCBOARD.SYS/x", EVERY_ATTRIBUTE, pc::DOS_PATH_NOT_FOUND, "", 0},  // a file is no folder
      {".hidden", EVERY_ATTRIBUTE, 0, ".hidden", ATTR_HIDDEN | ATTR_ARCHIVE},
      {".hidden", 0, pc::DOS_FILE_NOT_FOUND, "", 0},
      {".hidden", ATTR_HIDDEN, 0, ".hidden", ATTR_HIDDEN | ATTR_ARCHIVE},
      {"NODES", EVERY_ATTRIBUTE, 0, "NODES", ATTR_DIRECTORY},
      {"NODES", 0, pc::DOS_FILE_NOT_FOUND, "", 0},
      {".secret", ATTR_DIRECTORY, pc::DOS_FILE_NOT_FOUND, "", 0},  // hidden too: both bits needed
      {".secret", ATTR_DIRECTORY | ATTR_HIDDEN, 0, ".secret", ATTR_DIRECTORY | ATTR_HIDDEN},
      {"locked.txt", 0, 0, "locked.txt", ATTR_READ_ONLY | ATTR_ARCHIVE},
      {"*.SYS", 0, 0, "PCBOARD.SYS", ATTR_ARCHIVE},
      {"PCB?ARD.*", 0, 0, "PCBOARD.SYS", ATTR_ARCHIVE},
      {"*.sys", EVERY_ATTRIBUTE, pc::DOS_NO_MORE_FILES, "", 0},
      {"?", EVERY_ATTRIBUTE, pc::DOS_NO_MORE_FILES, "", 0},
      {"README.*", 0, 0, "README", ATTR_ARCHIVE},  // NAME.* also finds NAME
      {"*.*", 0, 0, "PCBOARD.SYS", ATTR_ARCHIVE},  // first in name order, no hidden, no folders
      {"*", EVERY_ATTRIBUTE, 0, ".hidden", ATTR_HIDDEN | ATTR_ARCHIVE},
      {"N*", 0, pc::DOS_NO_MORE_FILES, "", 0},
      {"N*", ATTR_DIRECTORY, 0, "NODES", ATTR_DIRECTORY},
      {"nowhere/*", EVERY_ATTRIBUTE, pc::DOS_PATH_NOT_FOUND, "", 0},
      {"", EVERY_ATTRIBUTE, pc::DOS_FILE_NOT_FOUND, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " mask " + std::to_string(c.mask));
    pc::DosFindResult found;
    // A marker that no file here is called, so that a write to the result of a failed search shows
    // up.
    found.name = "untouched";
    EXPECT_EQ(pc::dosFindFirst(at(c.pattern), c.mask, found), c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(found.name, "untouched") << "nothing written on failure";
      continue;
    }
    EXPECT_EQ(found.name, c.name);
    EXPECT_EQ(found.attribute, c.attribute);
  }
}

TEST_F(DosFind, PathEndsAtItsFirstNul) {
  pc::DosFindResult found;
  // The length 11 is given because the literal would otherwise end at the NUL: 6 letters, the NUL
  // and 4 more characters.
  EXPECT_EQ(pc::dosFindFirst(at(std::string("README\0.txt", 11)), 0, found), 0);
  EXPECT_EQ(found.name, "README");
}

TEST_F(DosFind, WildcardsOnlyInTheLastComponent) {
  fs::create_directory(dir / "a*b");
  write("a*b/inner", "i");
  pc::DosFindResult found;
  EXPECT_EQ(pc::dosFindFirst(at("a*b/inner"), 0, found), 0) << "a star in a folder name is that character";
  // If the star were expanded, the search would enter NODES and miss only the file there, giving
  // DOS_FILE_NOT_FOUND. The path error shows that a folder literally called N* was looked for.
  EXPECT_EQ(pc::dosFindFirst(at("N*/x"), EVERY_ATTRIBUTE, found), pc::DOS_PATH_NOT_FOUND);
}

TEST_F(DosFind, SizeAndTimestamp) {
  // Stamped with the present time so that the lower bound on the year below holds.
  fs::last_write_time(dir / "PCBOARD.SYS", fs::file_time_type::clock::now());
  pc::DosFindResult found;
  ASSERT_EQ(pc::dosFindFirst(at("PCBOARD.SYS"), 0, found), 0);
  EXPECT_EQ(found.size, 128u);
  // A DOS date keeps the years since 1980 in its upper 7 bits, then 4 bits of month and 5 of day,
  // so 2024 is stored as 44. The hour is in the upper 5 bits of the time.
  const int year = (found.date >> 9) + 1980;
  EXPECT_GE(year, 2024);
  EXPECT_GE((found.date >> 5) & 15, 1);
  EXPECT_LE(found.time >> 11, 23);
}

TEST_F(DosFind, RelativePatternSearchesTheWorkingFolder) {
  // The working folder is shared by the whole process. It is put back before the checks, and
  // before TearDown deletes the folder it was moved to.
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  pc::DosFindResult found;
  int rc = pc::dosFindFirst("door.*", 0, found);
  fs::current_path(before);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(found.name, "door.cfg");
}

// The same through INT 21h: the pattern at DS:DX, the mask in CX, the match
// in the disk transfer area, then find-next for the rest.
TEST_F(DosFind, ThroughInt21WithTheTransferArea) {
  test::freshMachine();
  auto& m = pc::machine();
  const std::string pattern = at("*");
  // Runs one step past the last character to store the closing NUL, since DOS takes the pattern as
  // a NUL-terminated string.
  for (size_t i = 0; i <= pattern.size(); ++i)
    m.pokeByte(0x2000, static_cast<uint16_t>(i), i < pattern.size() ? static_cast<uint8_t>(pattern[i]) : 0);

  pc::Registers dta;
  // AH=1Ah makes DS:DX the transfer area, here 3000h:0100h. The record's fields are read relative
  // to it below: the attribute at 15h, the size at 1Ah and the name at 1Eh.
  dta.ax = 0x1A00;
  dta.ds = 0x3000;
  dta.dx = 0x0100;
  m.callInterrupt(0x21, dta);

  auto nameInDta = [&] {
    std::string s;
    // The name field holds 13 bytes, an 8.3 name and its NUL; the limit stops the loop if the NUL
    // is missing.
    for (uint16_t i = 0; i < 13 && m.peekByte(0x3000, 0x011E + i); ++i) s += static_cast<char>(m.peekByte(0x3000, 0x011E + i));
    return s;
  };

  pc::Registers first;
  first.ax = 0x4E00;
  // The directory bit adds folders to the ordinary files and does not replace them. Hidden entries
  // stay out, so neither .hidden nor .secret appears in the list.
  first.cx = ATTR_DIRECTORY;
  first.ds = 0x2000;
  first.dx = 0;
  m.callInterrupt(0x21, first);
  ASSERT_FALSE(first.carry);
  std::vector<std::string> names{nameInDta()};
  EXPECT_EQ(m.peekByte(0x3000, 0x0115), ATTR_DIRECTORY);
  // The low word of the size, which is 0 for a folder.
  EXPECT_EQ(m.peekWord(0x3000, 0x011A), 0);
  for (;;) {
    // Find-next gets neither pattern nor mask: it goes on with the search that AH=4Eh began, so no
    // other find-first may come between.
    pc::Registers next;
    next.ax = 0x4F00;
    m.callInterrupt(0x21, next);
    if (next.carry) {
      EXPECT_EQ(next.ax, pc::DOS_NO_MORE_FILES);
      break;
    }
    names.push_back(nameInDta());
  }
  // In byte order capitals come before small letters, which puts README ahead of door.cfg.
  EXPECT_EQ(names, (std::vector<std::string>{"NODES", "PCBOARD.SYS", "README", "door.cfg", "locked.txt"}));

  pc::Registers missing;
  const std::string none = at("nowhere/x");
  for (size_t i = 0; i <= none.size(); ++i)
    m.pokeByte(0x2000, static_cast<uint16_t>(i), i < none.size() ? static_cast<uint8_t>(none[i]) : 0);
  missing.ax = 0x4E00;
  missing.cx = EVERY_ATTRIBUTE;
  missing.ds = 0x2000;
  // DX was not set and has to be 0 by default, because the pattern lies at 2000h:0000h. On failure
  // the carry flag is set and AX holds the DOS error code.
  m.callInterrupt(0x21, missing);
  EXPECT_TRUE(missing.carry);
  EXPECT_EQ(missing.ax, pc::DOS_PATH_NOT_FOUND);
}

TEST_F(DosFind, LongNameIsCutToTheTransferAreaField) {
  test::freshMachine();
  auto& m = pc::machine();
  write("a-rather-long-file-name.txt", "x");
  const std::string pattern = at("a-rather*");
  for (size_t i = 0; i <= pattern.size(); ++i)
    m.pokeByte(0x2000, static_cast<uint16_t>(i), i < pattern.size() ? static_cast<uint8_t>(pattern[i]) : 0);
  // No AH=1Ah call is made here, so the record goes to the default transfer area at 0060h:0080h.
  // The 64 bytes are filled with EEh to show how far the record reaches.
  for (uint16_t i = 0; i < 64; ++i) m.pokeByte(0x0060, static_cast<uint16_t>(0x80 + i), 0xEE);
  pc::Registers r;
  r.ax = 0x4E00;
  r.ds = 0x2000;
  m.callInterrupt(0x21, r);
  ASSERT_FALSE(r.carry);
  // The name starts at 1Eh and keeps its first 12 characters, "a-rather-lon", so index 11 holds
  // the n and index 12 the NUL. The record ends at 1Eh + 13 = 2Bh, the first byte that must still
  // be EEh.
  EXPECT_EQ(m.peekByte(0x0060, 0x80 + 0x1E + 11), 'n');
  EXPECT_EQ(m.peekByte(0x0060, 0x80 + 0x1E + 12), 0) << "terminated inside its 13 bytes";
  EXPECT_EQ(m.peekByte(0x0060, 0x80 + 0x2B), 0xEE) << "nothing written past the record";
}

}  // namespace
