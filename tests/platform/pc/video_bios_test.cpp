/*
 * Exercises the video services of interrupt 10h and judges them by returned registers, text memory
 * and the words kept at segment 40h. A test prepares a cursor or a lettered screen, issues its
 * call through int10 and reads cells or words back. Where a call must leave other memory alone,
 * snapshots from before and after it are compared and the differing addresses checked. The scroll
 * cases share one body and vary count, direction and rectangle width.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/pc/bios_data.h"
#include "platform/pc/machine.h"
#include "tests/support/test_machine.h"
#include "tests/support/video_memory.h"

namespace {

using namespace test;

// The handler works on r itself, so the copy returned holds its answers; arguments left out go in
// as zero.
pc::Registers int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  pc::machine().callInterrupt(0x10, r);
  return r;
}

// Each row of a screen filled with its own letter, so moved rows show.
void fillRowsWithLetters(uint16_t segment = COLOUR) {
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      // Two bytes a cell, character then attribute: row 2, column 1 is at offset 160 and row 25,
      // column 80 at 3998.
      uint16_t at = static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2);
      pc::machine().pokeByte(segment, at, static_cast<uint8_t>('A' + row - 1));
      pc::machine().pokeByte(segment, static_cast<uint16_t>(at + 1), 0x07);
    }
}

class VideoBios : public testing::Test {
 protected:
  void SetUp() override { test::freshMachine(); }
};

TEST_F(VideoBios, CursorPositionsAreKeptPerPageInTheDataArea) {
  // BH is the page, and each page owns one word from 40:50 on, row in the high byte: page 2 lands
  // at 50h + 2 * 2 = 54h.
  int10(0x0200, 0x0000, 0, 0x0C22);  // page 0: row 12, column 34
  int10(0x0200, 0x0200, 0, 0x0103);  // page 2: row 1, column 3
  EXPECT_EQ(pc::machine().peekWord(0x40, 0x50), 0x0C22);
  EXPECT_EQ(pc::machine().peekWord(0x40, 0x54), 0x0103);
  EXPECT_EQ(int10(0x0300, 0x0000).dx, 0x0C22);
  EXPECT_EQ(int10(0x0300, 0x0200).dx, 0x0103);
  // A page number past the eighth stays inside the cursor table.
  auto before = memorySnapshot();
  // Taken as it stands, page 255 would write at 50h + 255 * 2 = 24Eh, far past the table's end at
  // 5Fh.
  int10(0x0200, 0xFF00, 0, 0x0505);
  for (uint32_t a : changedAddresses(before, memorySnapshot())) EXPECT_TRUE(isCursorTable(a)) << std::hex << a;
}

TEST_F(VideoBios, CursorShapeIsStoredAndReported) {
  int10(0x0100, 0, 0x2000);  // start line 20h: the hidden cursor
  EXPECT_EQ(pc::machine().peekWord(0x40, 0x60), 0x2000);
  EXPECT_EQ(int10(0x0300).cx, 0x2000);
}

struct ScrollCase {
  const char* name;
  // 06h in the high byte moves up, 07h down; in the low byte 0 blanks the whole rectangle.
  uint16_t ax;  // function and line count
  // Expected letters of rows 2..6 inside the rectangle (columns 11-20, or
  // whole rows); '.' is a blank in attribute 1Eh.
  const char* rows;
  bool wholeRows = false;
};

void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.name; }

class VideoScroll : public VideoBios, public testing::WithParamInterface<ScrollCase> {};

TEST_P(VideoScroll, MovesOnlyTheRectangle) {
  const ScrollCase& c = GetParam();
  fillRowsWithLetters();
  // Rectangle rows 2-6, columns 11-20 or 1-80 (1-based); blank lines in
  // yellow on blue.
  const int first = c.wholeRows ? 1 : 11, last = c.wholeRows ? 80 : 20;
  // The corners go in zero-based, row in the high byte: 010Ah to 0513h for columns 11-20, 0100h to
  // 054Fh for whole rows. BH is the attribute of the blanks.
  int10(c.ax, 0x1E00, static_cast<uint16_t>(0x0100 | (first - 1)), static_cast<uint16_t>(0x0500 | (last - 1)));
  for (int i = 0; i < 5; ++i) {
    int row = 2 + i;
    char want = c.rows[i];
    for (int column = first; column <= last; ++column) {
      if (want == '.') {
        EXPECT_EQ(charAt(row, column), ' ') << row << "," << column;
        EXPECT_EQ(attrAt(row, column), 0x1E) << row << "," << column;
      } else {
        EXPECT_EQ(charAt(row, column), want) << row << "," << column;
        EXPECT_EQ(attrAt(row, column), 0x07) << row << "," << column;
      }
    }
    // Just outside the rectangle on either side: untouched.
    if (c.wholeRows) continue;
    EXPECT_EQ(charAt(row, 10), 'A' + row - 1);
    EXPECT_EQ(charAt(row, 21), 'A' + row - 1);
  }
  EXPECT_EQ(textAt(1, 1, 80), std::string(80, 'A'));
  EXPECT_EQ(textAt(7, 1, 80), std::string(80, 'G'));
}

// Rows 2-6 start as B to F. Up two puts D, E, F in rows 2-4 and blanks 5 and 6; down three leaves
// B and C in rows 5 and 6.
INSTANTIATE_TEST_SUITE_P(Cases, VideoScroll,
                         testing::Values(ScrollCase{"UpOne", 0x0601, "CDEF."},
                                         ScrollCase{"UpTwo", 0x0602, "DEF.."},
                                         ScrollCase{"ClearWithZero", 0x0600, "....."},
                                         ScrollCase{"MoreLinesThanRowsClears", 0x0609, "....."},
                                         ScrollCase{"DownOne", 0x0701, ".BCDE"},
                                         ScrollCase{"DownThree", 0x0703, "...BC"},
                                         // Whole rows, which move as one block.
                                         ScrollCase{"WholeRowsUpOne", 0x0601, "CDEF.", true},
                                         ScrollCase{"WholeRowsUpFour", 0x0604, "F....", true},
                                         ScrollCase{"WholeRowsClearWithZero", 0x0600, ".....", true},
                                         ScrollCase{"WholeRowsDownOne", 0x0701, ".BCDE", true},
                                         ScrollCase{"WholeRowsDownThree", 0x0703, "...BC", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoBios, ScrollRectangleIsClippedToTheScreen) {
  auto before = memorySnapshot();
  int10(0x0600, 0x1E00, 0x1800, 0xFFFF);  // row 24 to row 255, column 255
  auto changed = changedAddresses(before, memorySnapshot());
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(changed.empty());
  for (uint32_t a : changed) {
    EXPECT_GE(a, cellAddress(25, 1));
    EXPECT_LT(a, cellAddress(25, 80) + 2);
  }
  // A rectangle whose top is below its bottom does nothing.
  before = memorySnapshot();
  // Top row 10, bottom row 5, and a count of 0, which would blank the rectangle if it were
  // accepted.
  int10(0x0600, 0x1E00, 0x0A00, 0x054F);
  EXPECT_TRUE(changedAddresses(before, memorySnapshot()).empty());
}

TEST_F(VideoBios, MonochromeEquipmentScrollsTheMonochromeMemory) {
  pc::machine().pokeWord(pc::bda::SEGMENT, pc::bda::EQUIPMENT,
                         pc::machine().peekWord(pc::bda::SEGMENT, pc::bda::EQUIPMENT) | pc::bda::EQUIPMENT_MONO);
  // Both memories get the letters, so a scroll in the wrong one would show.
  fillRowsWithLetters(pc::MONO_SEGMENT);
  fillRowsWithLetters(COLOUR);
  int10(0x0601, 0x0700, 0x0000, 0x184F);
  EXPECT_EQ(charAt(1, 1, 0xB000), 'B');
  EXPECT_EQ(charAt(25, 1, 0xB000), ' ');
  EXPECT_EQ(charAt(1, 1, COLOUR), 'A');
}

TEST_F(VideoBios, EgaQueryChangesBlAndOtherQueriesDoNot) {
  // BL carries the subfunction in and the answer out, so a caller can tell by the missing 10h that
  // the query was understood.
  pc::Registers ega = int10(0x1200, 0x0010);
  EXPECT_NE(ega.bl(), 0x10);
  EXPECT_EQ(ega.bh(), 0);
  EXPECT_EQ(ega.bl(), 3);
  pc::Registers other = int10(0x1200, 0x0020);
  EXPECT_EQ(other.bx, 0x0020);
}

TEST_F(VideoBios, VideoModeReportsModeColumnsAndPage) {
  pc::Registers r = int10(0x0F00);
  EXPECT_EQ(r.al(), 3);
  EXPECT_EQ(r.ah(), 80);
  EXPECT_EQ(r.bh(), 0);
}

TEST_F(VideoBios, TeletypeWritesAtTheCursorAndBellWritesNothing) {
  int10(0x0200, 0, 0, 0x0A4E);  // row 10, column 78
  auto before = memorySnapshot();
  int10(0x0E07);
  // Time may pass during the bell, so the tick count is the one change allowed.
  for (uint32_t a : changedAddresses(before, memorySnapshot())) EXPECT_TRUE(isTickCount(a)) << std::hex << a;
  int10(0x0E00 | 'x');
  int10(0x0E00 | 'y');
  EXPECT_EQ(charAt(11, 79), 'x');
  EXPECT_EQ(charAt(11, 80), 'y');
  // The line was full: the cursor wrapped to the next row's start.
  EXPECT_EQ(pc::machine().peekWord(0x40, 0x50), 0x0B00);
  // At column 0 a backspace must not climb to the row above, and a carriage return has nothing to
  // undo.
  int10(0x0E08);
  int10(0x0E0D);
  EXPECT_EQ(pc::machine().peekWord(0x40, 0x50), 0x0B00);
}

TEST_F(VideoBios, TeletypeLineFeedOnTheLastRowScrollsTheScreen) {
  fillRowsWithLetters();
  // Zero-based row 24 is the last on the screen: the line feed moves Y from row 25 to 24, and the
  // cursor keeps its place.
  int10(0x0200, 0, 0, 0x1800);
  int10(0x0E0A);
  EXPECT_EQ(charAt(1, 1), 'B');
  EXPECT_EQ(charAt(24, 1), 'Y');
  EXPECT_EQ(charAt(25, 1), ' ');
  EXPECT_EQ(pc::machine().peekWord(0x40, 0x50), 0x1800);
}

}  // namespace
