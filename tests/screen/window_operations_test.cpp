// Defining windows on the different adapters, the video segment, the cursor
// operations, clearing and attributes.
#include <gtest/gtest.h>

#include "tests/screen/window_fixture.h"

namespace {

using namespace screen_test;

// A status register whose retrace bit toggles on every read, counting reads.
class CountingStatusPort : public pc::PortDevice {
 public:
  // The first read gives 1, the next 0, and so on, so code that waits for either state of the bit
  // gets it within two reads.
  uint8_t in(uint16_t) override {
    ++reads;
    phase ^= 0x01;
    if (!pc::machine().interruptsEnabled()) ++readsWithInterruptsOff;
    return phase;
  }
  void out(uint16_t, uint8_t) override {}
  int reads = 0;
  int readsWithInterruptsOff = 0;
  uint8_t phase = 0;
};

// Makes the BIOS leave BL at 10h for the EGA information request: a plain
// colour adapter.
void withoutEga() {
  pc::FarPtr bios = pc::machine().vector(0x10);
  pc::machine().setVector(0x10, pc::machine().registerHandler([bios](pc::Registers& r) {
    // Returning with the registers as they came swallows the request, whatever BL holds. Other
    // video calls go on to the BIOS handler, whose address was taken before the replacement.
    if (r.ah() == 0x12) return;
    pc::machine().callFar(bios, r);
  }));
}

void setMonochrome() {
  // The bits are OR-ed in, so the rest of the equipment word stays. Call this before the first
  // window is defined: that definition chooses the video segment and later ones reuse it.
  pc::machine().pokeWord(pc::bda::SEGMENT, pc::bda::EQUIPMENT,
                         pc::machine().peekWord(pc::bda::SEGMENT, pc::bda::EQUIPMENT) | pc::bda::EQUIPMENT_MONO);
}

class Windows : public testing::Test {
 protected:
  void SetUp() override {
    test::freshMachine();
    resetWindows();
  }
  void TearDown() override { resetWindows(); }
};

TEST_F(Windows, DefinitionPlacesCursorAndHardwareCursorAtTopLeft) {
  define(1, 0, 5, 10, 8, 30);
  EXPECT_EQ(cursorOf(1), std::make_pair(5, 10));
  // Row in the high byte, column in the low one, both counted from 0: row 5, column 10 is 0409h.
  EXPECT_EQ(pc::machine().peekWord(0x40, 0x50), 0x0409);
  print(1, "A");
  EXPECT_EQ(charAt(5, 10), 'A');
  EXPECT_EQ(attrAt(5, 10), 0x07);
}

TEST_F(Windows, ColourPagesAreFourKilobytesApart) {
  define(1, 2, 3, 4, 10, 20);
  print(1, "P");
  EXPECT_EQ(charAt(3, 4, COLOUR, 2), 'P');
  EXPECT_EQ(charAt(3, 4, COLOUR, 0), ' ');
  // The hardware cursor of page 2 moved; page 0's did not.
  EXPECT_EQ(pc::machine().peekWord(0x40, 0x54), 0x0204);
  EXPECT_EQ(pc::machine().peekWord(0x40, 0x50), 0x0000);
}

TEST_F(Windows, PageAboveThreeOnColourIsRefused) {
  define(1, 0, 2, 2, 5, 10);
  moveTo(1, 4, 6);
  EXPECT_EQ(defineWindow(1, 4, 10, 10, 20, 70), BAD_PAGE);
  // The old page offset and cursor stay: printing lands where it did before.
  EXPECT_EQ(cursorOf(1), std::make_pair(4, 6));
  print(1, "Q");
  EXPECT_EQ(charAt(4, 6), 'Q');
}

TEST_F(Windows, MonochromeUsesItsSegmentAndOnePage) {
  setMonochrome();
  define(1, 3, 2, 1, 10, 80);
  print(1, "M");
  EXPECT_EQ(charAt(2, 1, 0xB000), 'M');
  EXPECT_EQ(charAt(2, 1, COLOUR), ' ');
  // The page was forced to 0: the hardware cursor is page 0's.
  EXPECT_EQ(pc::machine().peekWord(0x40, 0x50), 0x0101);
}

TEST_F(Windows, VideoSegmentIsChosenOnceAndReused) {
  define(1, 0, 1, 1, 23, 80);
  // The change comes after window 1 has fixed the segment, so window 2 must still write to colour
  // memory.
  setMonochrome();
  define(2, 0, 24, 1, 25, 80);
  print(2, "c");
  EXPECT_EQ(charAt(24, 1, COLOUR), 'c');
  EXPECT_EQ(charAt(24, 1, 0xB000), ' ');
}

TEST_F(Windows, SetVideoSegmentMovesOutputAndLaterDefinitions) {
  constexpr uint16_t BUFFER = 0x9000;  // a multitasker's video buffer
  define(1, 0, 1, 1, 23, 80);
  EXPECT_EQ(setVideoSegment(1, BUFFER), WINDOW_OK);
  print(1, "v");
  EXPECT_EQ(pc::machine().peekByte(BUFFER, 0), 'v');
  EXPECT_EQ(charAt(1, 1), ' ');
  // Window 2 is never given the buffer itself; it takes over the segment that was set for window
  // 1.
  define(2, 0, 24, 1, 25, 80);
  print(2, "w");
  EXPECT_EQ(pc::machine().peekByte(BUFFER, (23 * 80) * 2), 'w');
}

TEST_F(Windows, PlainColourAdapterWaitsForRetraceWithInterruptsBriefly) {
  CountingStatusPort status;
  pc::machine().mapPorts(0x3DA, 1, status);
  withoutEga();
  define(1, 0, 1, 1, 23, 80);
  // Defining the window may already read the port; only the reads made by printing are to count.
  status.reads = 0;
  print(1, "abc");
  EXPECT_GT(status.reads, 0);
  EXPECT_GT(status.readsWithInterruptsOff, 0);
  EXPECT_TRUE(pc::machine().interruptsEnabled());
  EXPECT_EQ(textAt(1, 1, 3), "abc");
}

TEST_F(Windows, EgaAndMonochromeWriteWithoutWaiting) {
  CountingStatusPort status;
  pc::machine().mapPorts(0x3DA, 1, status);
  // Both status ports share one counter, so a wait on either of them shows.
  pc::machine().mapPorts(0x3BA, 1, status);
  define(1, 0, 1, 1, 23, 80);
  print(1, "ega");
  EXPECT_EQ(status.reads, 0);
  // Without the reset the second half would go on with the colour segment chosen above.
  resetWindows();
  setMonochrome();
  // With the EGA gone, only the monochrome adapter can be the reason for not waiting.
  withoutEga();
  define(1, 0, 1, 1, 23, 80);
  print(1, "mono");
  EXPECT_EQ(status.reads, 0);
}

TEST_F(Windows, RetraceWaitOnAPortThatNeverTogglesStillFinishes) {
  // The CRT port word points where nothing answers: the status reads FFh.
  pc::machine().pokeWord(pc::bda::SEGMENT, pc::bda::CRT_PORT, 0x300);
  withoutEga();
  define(1, 0, 1, 1, 23, 80);
  // ANSI is not switched on here, so the escape characters take cells like letters: 2 + 4 + 80 + 3
  // = 89 cells, which run on into row 2 and leave "ok" in place.
  print(1, "ok\x1b[7h" + std::string(80, 'x') + "\x1b[K");
  EXPECT_EQ(textAt(1, 1, 2), "ok");
  EXPECT_TRUE(pc::machine().interruptsEnabled());
}

TEST_F(Windows, RetraceWaitLeavesInterruptsOffWhenTheyWereOff) {
  CountingStatusPort status;
  pc::machine().mapPorts(0x3DA, 1, status);
  withoutEga();
  define(1, 0, 1, 1, 23, 80);
  // The print has to put the interrupt flag back as it found it; simply enabling interrupts after
  // the wait would fail here.
  pc::machine().disableInterrupts();
  print(1, "x");
  EXPECT_FALSE(pc::machine().interruptsEnabled());
  pc::machine().enableInterrupts();
}

struct CursorCase {
  const char* name;
  int row, column;
  std::pair<int, int> expected;
};

void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

class SetCursor : public Windows, public testing::WithParamInterface<CursorCase> {};

TEST_P(SetCursor, ClampedIntoTheWindow) {
  const CursorCase& c = GetParam();
  define(1, 0, 5, 11, 10, 40);
  moveTo(1, c.row, c.column);
  EXPECT_EQ(cursorOf(1), c.expected);
  // Row 7, column 20 gives 6 << 8 | 19 = 0613h.
  EXPECT_EQ(pc::machine().peekWord(0x40, 0x50), ((c.expected.first - 1) << 8) | (c.expected.second - 1));
  print(1, "*");
  // A character in the bottom-right cell scrolls the window up under it.
  bool corner = c.expected == std::make_pair(10, 40);
  EXPECT_EQ(charAt(c.expected.first - (corner ? 1 : 0), c.expected.second), '*');
}

INSTANTIATE_TEST_SUITE_P(Cases, SetCursor,
                         testing::Values(CursorCase{"Inside", 7, 20, {7, 20}},
                                         CursorCase{"Corners", 10, 40, {10, 40}},
                                         CursorCase{"AboveAndLeft", 1, 1, {5, 11}},
                                         CursorCase{"BelowAndRight", 25, 80, {10, 40}},
                                         CursorCase{"Negative", -3, -100, {5, 11}},
                                         CursorCase{"Huge", 100000, 100000, {10, 40}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Windows, ClearWindowBlanksTheRectangleInItsAttribute) {
  // Byte 18 of a row is the character of column 10. The attribute bytes are not touched and keep
  // 07h, which the checks below expect outside the window.
  for (int row = 1; row <= 25; ++row) pc::machine().pokeByte(COLOUR, static_cast<uint16_t>((row - 1) * 160 + 18), '#');
  define(1, 0, 3, 5, 6, 12);
  moveTo(1, 5, 9);
  attribute(1, 0x4E);
  EXPECT_EQ(clearWindow(1), WINDOW_OK);
  EXPECT_EQ(cursorOf(1), std::make_pair(3, 5));
  EXPECT_EQ(pc::machine().peekWord(0x40, 0x50), 0x0204);
  for (int row = 1; row <= 25; ++row) {
    bool inside = row >= 3 && row <= 6;
    EXPECT_EQ(charAt(row, 10), inside ? ' ' : '#') << row;
    EXPECT_EQ(attrAt(row, 5), inside ? 0x4E : 0x07) << row;
    // Columns 4 and 13 lie just outside the edges at 5 and 12, so a clear that is one cell too
    // wide shows.
    EXPECT_EQ(attrAt(row, 4), 0x07) << row;
    EXPECT_EQ(attrAt(row, 13), 0x07) << row;
  }
}

TEST_F(Windows, AttributeAppliesToFollowingOutput) {
  define(1, 0, 1, 1, 23, 80);
  print(1, "a");
  attribute(1, 0x9F);
  print(1, "b");
  EXPECT_EQ(attrAt(1, 1), 0x07);
  EXPECT_EQ(attrAt(1, 2), 0x9F);
}

TEST_F(Windows, RecordsStartPlainUndefinedGreyAndUnwrapped) {
  EXPECT_EQ(windowPrint(1, "x"), WINDOW_UNDEFINED);
  define(1, 0, 1, 1, 1, 10);
  // The four characters of the sequence are printed as they stand and, with a to f, fill the ten
  // columns; the row then scrolls away and g to l begin the new one.
  print(1, "\x1b[1mabcdefghijkl");
  // Plain handler, attribute 7, plain wrap in a one-row window.
  EXPECT_EQ(textAt(1, 1, 10), "ghijkl    ");
  EXPECT_EQ(attrAt(1, 1), 0x07);
}

struct AttributeCase {
  int foreground, background, expected;
};

TEST(MakeAttribute, ForegroundAndBackgroundWithBlink) {
  // Foreground numbers from 16 up set the blink bit: 30 on 1 is 14 + 16 * 1 + 80h = 9Eh.
  const AttributeCase cases[] = {
      {7, 0, 0x07}, {12, 0, 0x0C}, {15, 1, 0x1F}, {0, 7, 0x70}, {16, 0, 0x80}, {30, 1, 0x9E}, {31, 7, 0xFF},
  };
  for (const auto& c : cases)
    EXPECT_EQ(makeAttribute(c.foreground, c.background), c.expected) << c.foreground << "," << c.background;
}

}  // namespace
