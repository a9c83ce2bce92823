// The text screen the machine hands its consoles: page 0 of the adapter the
// equipment word names, and the BIOS's cursor.
#include <gtest/gtest.h>

#include "platform/pc/bios_data.h"
#include "platform/pc/machine.h"
#include "tests/support/test_machine.h"

namespace {

struct AdapterCase {
  const char* name;
  uint16_t videoBits;
  uint16_t shown, other;  // the segment drawn, and the one left alone
};

class TextScreenOfTheAdapter : public ::testing::TestWithParam<AdapterCase> {};

TEST_P(TextScreenOfTheAdapter, HoldsItsCellsAndTheCursor) {
  const AdapterCase& c = GetParam();
  test::freshMachine();
  pc::Machine& m = pc::machine();
  const uint16_t equipment = m.peekWord(pc::bda::SEGMENT, pc::bda::EQUIPMENT);
  m.pokeWord(pc::bda::SEGMENT, pc::bda::EQUIPMENT,
             static_cast<uint16_t>((equipment & ~pc::bda::EQUIPMENT_VIDEO_BITS) | c.videoBits));
  m.pokeByte(c.shown, 0, 'A');
  m.pokeByte(c.shown, 1, 0x1E);
  m.pokeByte(c.other, 2, 'Z');  // another adapter's memory is not on the screen
  // The last cell, to show the copy runs to the end of the page.
  m.pokeByte(c.shown, pc::TEXT_CELL_BYTES - 2, 'E');
  m.pokeByte(c.shown, pc::TEXT_CELL_BYTES - 1, 0x4F);
  m.pokeByte(c.shown, pc::TEXT_CELL_BYTES, 'X');  // page 1
  m.pokeWord(pc::bda::SEGMENT, pc::bda::CURSOR_POSITIONS, 0x1804);  // row 24, column 4
  m.pokeWord(pc::bda::SEGMENT, pc::bda::CURSOR_SHAPE, 0x0607);

  pc::TextScreen screen = m.textScreen();
  EXPECT_EQ(screen.character(0, 0), 'A');
  EXPECT_EQ(screen.attribute(0, 0), 0x1E);
  EXPECT_NE(screen.character(0, 1), 'Z');
  EXPECT_EQ(screen.character(pc::TEXT_ROWS - 1, pc::TEXT_COLUMNS - 1), 'E');
  EXPECT_EQ(screen.attribute(pc::TEXT_ROWS - 1, pc::TEXT_COLUMNS - 1), 0x4F);
  EXPECT_EQ(screen.cursorRow, 24);
  EXPECT_EQ(screen.cursorColumn, 4);
  EXPECT_EQ(screen.cursorShape, 0x0607);
  EXPECT_TRUE(screen.cursorShown());

  // The BIOS hides the cursor with a start line of 20h.
  m.pokeByte(pc::bda::SEGMENT, pc::bda::CURSOR_START, 0x20);
  EXPECT_FALSE(m.textScreen().cursorShown());
  m.pokeByte(pc::bda::SEGMENT, pc::bda::CURSOR_START, 0x1F);
  EXPECT_TRUE(m.textScreen().cursorShown());
}

INSTANTIATE_TEST_SUITE_P(Adapters, TextScreenOfTheAdapter,
                         ::testing::Values(AdapterCase{"Colour", pc::bda::EQUIPMENT_COLOUR_80, pc::COLOUR_SEGMENT,
                                                       pc::MONO_SEGMENT},
                                           AdapterCase{"Monochrome", pc::bda::EQUIPMENT_MONO, pc::MONO_SEGMENT,
                                                       pc::COLOUR_SEGMENT}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
