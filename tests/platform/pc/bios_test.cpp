// What the door reads of the machine's BIOS: the data area, video memory and
// the colour adapter's status port, the configuration query and the keyboard.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_machine.h"

namespace {

TEST(BiosDataArea, HoldsAColourAdapterAndFourSerialPorts) {
  test::freshMachine();
  struct Word {
    uint16_t offset;
    uint16_t value;
    const char* what;
  };
  const Word words[] = {
      {0x00, 0x3F8, "COM1"}, {0x02, 0x2F8, "COM2"}, {0x04, 0x3E8, "COM3"},
      {0x06, 0x2E8, "COM4"}, {0x4A, 80, "columns"}, {0x63, 0x3D4, "CRT controller port"},
  };
  for (const Word& w : words) EXPECT_EQ(pc::machine().peekWord(0x40, w.offset), w.value) << w.what;
  const uint16_t equipment = pc::machine().peekWord(0x40, 0x10);
  EXPECT_EQ((equipment >> 4) & 3, 2) << "initial video mode: 80x25 colour, not monochrome (3)";
  EXPECT_EQ((equipment >> 9) & 7, 4) << "four serial ports";

  pc::Registers r;  // INT 11h hands out the same word
  pc::machine().callInterrupt(0x11, r);
  EXPECT_EQ(r.ax, equipment);
}

TEST(BiosDataArea, SameBytesThroughAnySegmentOffsetPair) {
  test::freshMachine();
  auto& m = pc::machine();
  EXPECT_EQ(m.peekWord(0x0000, 0x0463), 0x3D4);
  m.pokeWord(0x0000, 0x0400, 0x1234);
  EXPECT_EQ(m.peekWord(0x0040, 0x0000), 0x1234);
  m.pokeByte(0xFFFF, 0x0010, 0xAB);  // wraps at 1 MiB to linear 0
  EXPECT_EQ(m.peekByte(0x0000, 0x0000), 0xAB);
}

TEST(VideoMemory, BothTextBuffersStartBlankAndTrackChanges) {
  test::freshMachine();
  auto& m = pc::machine();
  for (uint16_t seg : {uint16_t{0xB000}, uint16_t{0xB800}}) {
    SCOPED_TRACE(seg);
    EXPECT_EQ(m.peekByte(seg, 0), ' ');
    EXPECT_EQ(m.peekByte(seg, 1), 0x07);
    EXPECT_EQ(m.peekByte(seg, 3998), ' ');
    EXPECT_EQ(m.peekByte(seg, 3999), 0x07);
    m.clearVideoChanged();
    m.pokeByte(seg, 10, ' ');
    EXPECT_FALSE(m.videoChanged()) << "writing the same value changes nothing";
    m.pokeByte(seg, 10, 'A');
    EXPECT_TRUE(m.videoChanged());
  }
  m.clearVideoChanged();
  m.pokeByte(0xA000, 0, 'x');
  m.pokeByte(0xC000, 0, 'x');
  EXPECT_FALSE(m.videoChanged()) << "outside B000h-BFFFh is not video memory";
  // A cursor move alone must reach the console too.
  m.pokeWord(0x40, 0x50, 0x0A05);
  EXPECT_TRUE(m.videoChanged()) << "the page-0 cursor is drawn";
  m.clearVideoChanged();
  m.pokeWord(0x40, 0x52, 0x0A05);
  EXPECT_FALSE(m.videoChanged()) << "page 1's cursor is not drawn";
}

// A window may be on any of the colour adapter's four pages (the monochrome
// adapter has one): each starts as blank cells, grey on black, to its last.
TEST(VideoMemory, EveryPageAWindowMayBeOnStartsBlank) {
  test::freshMachine();
  const auto& m = pc::machine();
  struct Page {
    uint16_t segment;
    int page;
  };
  for (const Page p : {Page{0xB000, 0}, Page{0xB800, 0}, Page{0xB800, 1}, Page{0xB800, 2}, Page{0xB800, 3}}) {
    SCOPED_TRACE(testing::Message() << std::hex << p.segment << " page " << p.page);
    const auto first = static_cast<uint16_t>(p.page * 0x1000);
    for (uint16_t cell : {first, static_cast<uint16_t>(first + 2000), static_cast<uint16_t>(first + 0x1000 - 2)}) {
      EXPECT_EQ(m.peekByte(p.segment, cell), ' ') << cell;
      EXPECT_EQ(m.peekByte(p.segment, static_cast<uint16_t>(cell + 1)), 0x07) << cell;
    }
  }
}

TEST(VideoMemory, StatusRegisterShowsRetraceOnAlternateReads) {
  test::freshMachine();
  auto& m = pc::machine();
  // A program waits for the retrace bit to be clear, then set: both must
  // come within a few reads.
  bool sawClear = false, sawSet = false;
  for (int i = 0; i < 4; ++i) {
    uint8_t v = m.inPort(0x3DA);
    (v & 0x08 ? sawSet : sawClear) = true;
  }
  EXPECT_TRUE(sawClear);
  EXPECT_TRUE(sawSet);
}

TEST(Bios, ConfigurationQuerySaysNotAPs2) {
  test::freshMachine();
  pc::Registers r;
  r.ax = 0xC000;
  r.es = 0x1234;
  r.bx = 0x5678;
  pc::machine().callInterrupt(0x15, r);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ah(), 0x86);
}

TEST(Bios, KeyboardCallsGiveAsciiOrNulAndScanCode) {
  struct Case {
    std::string key;
    uint16_t ax;
  };
  const Case cases[] = {
      {"a", 0x0061}, {"\r", 0x000D}, {"\x1b", 0x001B}, {"\xE9", 0x00E9},
      {std::string{'\0', 68}, 0x4400},  // F10
      {std::string{'\0', 45}, 0x2D00},  // Alt-X
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ax);
    test::freshMachine();
    auto& kb = pc::machine().keyboard();
    kb.push(c.key);
    kb.push("z");

    pc::Registers check;  // AH=01h: looks, leaves the key where it is
    check.ax = 0x0100;
    pc::machine().callInterrupt(0x16, check);
    EXPECT_FALSE(check.zero);
    EXPECT_EQ(check.ax, c.ax);
    EXPECT_EQ(kb.size(), 2u);

    pc::Registers read;  // AH=00h: takes it
    pc::machine().callInterrupt(0x16, read);
    EXPECT_EQ(read.ax, c.ax);
    EXPECT_EQ(kb.readNoWait(), "z") << "order kept";
  }
}

TEST(Bios, KeyboardStatusWithNothingWaiting) {
  test::freshMachine();
  pc::Registers r;
  r.ax = 0x0100;
  pc::machine().callInterrupt(0x16, r);
  EXPECT_TRUE(r.zero);
  EXPECT_TRUE(pc::machine().keyboard().empty());
}

TEST(Bios, KeyboardReadWaitsThroughIdleForTheKey) {
  auto& host = test::freshMachine();
  host.typeKeysAt(2'000'000, {std::string{'\0', 66}});
  const int64_t start = host.fakeClock().monotonicMicros();
  pc::Registers r;
  pc::machine().callInterrupt(0x16, r);
  EXPECT_EQ(r.ax, 0x4200);
  EXPECT_EQ(host.fakeClock().monotonicMicros() - start, 2'000'000);
}

TEST(Keyboard, ReadWithoutWaitingKeepsOrderAcrossManyKeys) {
  test::freshMachine();
  auto& kb = pc::machine().keyboard();
  EXPECT_EQ(kb.readNoWait(), "");
  std::string got;
  for (int round = 0; round < 3; ++round) {
    for (char c = 'a'; c <= 'e'; ++c) kb.push(std::string(1, c));
    got += kb.readNoWait();  // the door reads while more keys keep coming
    got += kb.readNoWait();
  }
  while (!kb.empty()) got += kb.readNoWait();
  EXPECT_EQ(got, "abcdeabcdeabcde");
  EXPECT_EQ(kb.pushCount(), 15u);
}

}  // namespace
