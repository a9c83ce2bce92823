// copyBytes, fillWords and pokeBytes must leave memory exactly as pokeByte or pokeWord
// of each in turn would, whether they take the block path or the byte loop:
// overlapping ranges in both directions, an offset range that wraps at the
// end of its segment and one that wraps at the top of the 1 MiB address
// space.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/pc/bios_data.h"
#include "tests/support/test_machine.h"

namespace {

struct CopyCase {
  const char* name;
  uint16_t segment, from, to, count;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

uint32_t linear(uint16_t seg, uint16_t off) { return ((uint32_t{seg} << 4) + off) & 0xFFFFF; }

// A byte pattern with no period that a wrong offset could hide behind.
uint8_t patternAt(uint32_t i) { return static_cast<uint8_t>(i * 7 + (i >> 8)); }

// Fills the segment with the pattern on a fresh machine and returns the model
// of memory that a test then changes as the operation should.
std::vector<uint8_t> patternedSegment(uint16_t segment) {
  test::freshMachine();
  pc::Machine& m = pc::machine();
  std::vector<uint8_t> model(0x100000);
  for (uint32_t i = 0; i < 0x10000; ++i) {
    uint16_t off = static_cast<uint16_t>(i);
    m.pokeByte(segment, off, patternAt(i));
    model[linear(segment, off)] = patternAt(i);
  }
  return model;
}

void expectSegmentMatches(uint16_t segment, const std::vector<uint8_t>& model) {
  for (uint32_t i = 0; i < 0x10000; ++i) {
    uint16_t off = static_cast<uint16_t>(i);
    ASSERT_EQ(pc::machine().peekByte(segment, off), model[linear(segment, off)]) << "offset " << i;
  }
}

class CopyBytes : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyBytes, MatchesAByteByByteCopyFromAnIntactSource) {
  const CopyCase& c = GetParam();
  // The model: the source is read whole before anything is written, as a
  // memmove does; an overlap must not copy bytes already overwritten.
  std::vector<uint8_t> model = patternedSegment(c.segment);
  std::vector<uint8_t> source(c.count);
  for (uint16_t i = 0; i < c.count; ++i) source[i] = model[linear(c.segment, static_cast<uint16_t>(c.from + i))];
  for (uint16_t i = 0; i < c.count; ++i) model[linear(c.segment, static_cast<uint16_t>(c.to + i))] = source[i];

  pc::machine().copyBytes(c.segment, c.from, c.to, c.count);

  expectSegmentMatches(c.segment, model);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyBytes,
    ::testing::Values(CopyCase{"RowUpInVideoMemory", pc::COLOUR_SEGMENT, 160, 0, 3680},
                      CopyCase{"RowDownOverlapping", pc::COLOUR_SEGMENT, 0, 160, 3680},
                      CopyCase{"OneByteOver", pc::COLOUR_SEGMENT, 1, 0, 10},
                      CopyCase{"OffsetWrapsAtTheSegmentEnd", 0x2000, 0xFFF0, 0x0100, 0x40},
                      CopyCase{"TargetWrapsAtTheSegmentEnd", 0x2000, 0x0100, 0xFFE0, 0x40},
                      CopyCase{"OverlapAcrossTheSegmentEnd", 0x2000, 0xFFF0, 0xFFF8, 0x20},
                      CopyCase{"OverlapBothWrapped", 0x2000, 0xFFF0, 0x0008, 0x20},
                      CopyCase{"AddressWrapsAtOneMegabyte", 0xFFFF, 0x0000, 0x0020, 0x40},
                      CopyCase{"NothingToCopy", pc::COLOUR_SEGMENT, 0, 160, 0}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

TEST(CopyBytesVideo, MarksTheScreenChangedOnlyWhenShownBytesChange) {
  test::freshMachine();
  pc::Machine& m = pc::machine();
  // Two identical rows: moving one onto the other changes nothing shown.
  for (uint16_t i = 0; i < 160; ++i) {
    m.pokeByte(pc::COLOUR_SEGMENT, i, 'x');
    m.pokeByte(pc::COLOUR_SEGMENT, static_cast<uint16_t>(160 + i), 'x');
  }
  m.clearVideoChanged();
  m.copyBytes(pc::COLOUR_SEGMENT, 160, 0, 160);
  EXPECT_FALSE(m.videoChanged());
  m.pokeByte(pc::COLOUR_SEGMENT, 170, 'y');
  m.clearVideoChanged();
  m.copyBytes(pc::COLOUR_SEGMENT, 160, 0, 160);
  EXPECT_TRUE(m.videoChanged());
  EXPECT_EQ(m.peekByte(0xB800, 10), 'y');
  // Memory far from the screen never asks for a redraw.
  m.clearVideoChanged();
  m.copyBytes(0x2000, 0, 0x100, 0x80);
  EXPECT_FALSE(m.videoChanged());
}

// The same ranges for a fill: a model filled word by word with pokeWord.
struct FillCase {
  const char* name;
  uint16_t segment, offset, count;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class FillWords : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillWords, MatchesAWordByWordFill) {
  const FillCase& c = GetParam();
  std::vector<uint8_t> model = patternedSegment(c.segment);
  for (uint16_t i = 0; i < c.count; ++i) {
    uint16_t off = static_cast<uint16_t>(c.offset + i * 2);
    model[linear(c.segment, off)] = 0x20;
    model[linear(c.segment, static_cast<uint16_t>(off + 1))] = 0x1E;
  }

  pc::machine().fillWords(c.segment, c.offset, c.count, 0x1E20);

  expectSegmentMatches(c.segment, model);
}

INSTANTIATE_TEST_SUITE_P(Cases, FillWords,
                         ::testing::Values(FillCase{"RowInVideoMemory", pc::COLOUR_SEGMENT, 3840, 80},
                                           FillCase{"OddOffset", pc::COLOUR_SEGMENT, 3, 5},
                                           FillCase{"WholeScreenPastManyBlocks", pc::COLOUR_SEGMENT, 0, 2000},
                                           FillCase{"OneWordPastABlockAtAnOddOffset", 0x2000, 0x101, 257},
                                           FillCase{"OffsetWrapsAtTheSegmentEnd", 0x2000, 0xFFF9, 8},
                                           FillCase{"AddressWrapsAtOneMegabyte", 0xFFFF, 0x0008, 8},
                                           FillCase{"NothingToFill", pc::COLOUR_SEGMENT, 0, 0}),
                         [](const ::testing::TestParamInfo<FillCase>& info) { return info.param.name; });

TEST(FillWordsVideo, MarksTheScreenChangedOnlyWhenShownBytesChange) {
  test::freshMachine();
  pc::Machine& m = pc::machine();
  m.fillWords(pc::COLOUR_SEGMENT, 0, 80, 0x0720);
  m.clearVideoChanged();
  m.fillWords(pc::COLOUR_SEGMENT, 0, 80, 0x0720);
  EXPECT_FALSE(m.videoChanged()) << "the same blanks again";
  m.fillWords(pc::COLOUR_SEGMENT, 0, 80, 0x1720);
  EXPECT_TRUE(m.videoChanged()) << "a new attribute";
  m.clearVideoChanged();
  m.fillWords(0x2000, 0, 0x80, 0xFFFF);
  EXPECT_FALSE(m.videoChanged()) << "memory far from the screen";
  m.fillWords(pc::COLOUR_SEGMENT, 0, 2000, 0x0720);
  m.pokeWord(pc::COLOUR_SEGMENT, 3998, 0x4141);
  m.clearVideoChanged();
  m.fillWords(pc::COLOUR_SEGMENT, 0, 2000, 0x0720);
  EXPECT_TRUE(m.videoChanged()) << "only the screen's last cell differed";
}

}  // namespace

// A block stored at once: the same ranges as a fill, the bytes a pattern of
// their own.
class PokeBytes : public ::testing::TestWithParam<FillCase> {};

TEST_P(PokeBytes, MatchesAByteByByteStore) {
  const FillCase& c = GetParam();
  std::vector<uint8_t> model = patternedSegment(c.segment);
  std::vector<uint8_t> data(c.count);
  for (uint16_t i = 0; i < c.count; ++i) {
    data[i] = static_cast<uint8_t>(0xA5 ^ i);
    model[linear(c.segment, static_cast<uint16_t>(c.offset + i))] = data[i];
  }

  pc::machine().pokeBytes(c.segment, c.offset, data.data(), c.count);

  expectSegmentMatches(c.segment, model);
}

INSTANTIATE_TEST_SUITE_P(Cases, PokeBytes,
                         ::testing::Values(FillCase{"RowInVideoMemory", pc::COLOUR_SEGMENT, 3840, 160},
                                           FillCase{"OddOffset", pc::COLOUR_SEGMENT, 3, 5},
                                           FillCase{"OffsetWrapsAtTheSegmentEnd", 0x2000, 0xFFF9, 16},
                                           FillCase{"AddressWrapsAtOneMegabyte", 0xFFFF, 0x0008, 16},
                                           FillCase{"NothingToStore", pc::COLOUR_SEGMENT, 0, 0}),
                         [](const ::testing::TestParamInfo<FillCase>& info) { return info.param.name; });

TEST(PokeBytesVideo, MarksTheScreenChangedOnlyWhenShownBytesChange) {
  test::freshMachine();
  pc::Machine& m = pc::machine();
  const uint8_t cells[] = {'h', 0x07, 'i', 0x07};
  m.pokeBytes(pc::COLOUR_SEGMENT, 0, cells, sizeof cells);
  m.clearVideoChanged();
  m.pokeBytes(pc::COLOUR_SEGMENT, 0, cells, sizeof cells);
  EXPECT_FALSE(m.videoChanged()) << "the same cells again";
  const uint8_t other[] = {'h', 0x07, 'o', 0x07};
  m.pokeBytes(pc::COLOUR_SEGMENT, 0, other, sizeof other);
  EXPECT_TRUE(m.videoChanged());
  m.clearVideoChanged();
  m.pokeBytes(0x2000, 0, other, sizeof other);
  EXPECT_FALSE(m.videoChanged()) << "memory far from the screen";
}
