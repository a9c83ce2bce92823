// The multitasker queries through DOS function 2Bh.
#include <gtest/gtest.h>

#include <optional>

#include "tests/screen/window_fixture.h"

namespace {

struct Answer {
  uint16_t version;              // BX for AL=01h
  uint16_t videoSegment;         // DX for AL=04h
  uint16_t bx04;                 // BX for AL=04h
};

// Hooks INT 21h like a multitasker would, counting its calls; other calls go
// on to DOS. With no answer the hook passes 2Bh on too.
struct MultitaskerHook {
  // Left empty, the hook itself answers 2Bh calls with AL=FFh; the counters still go up, so a test
  // can see that the question was asked.
  std::optional<Answer> answer;
  int versionCalls = 0, segmentCalls = 0;

  void install() {
    pc::FarPtr dos = pc::machine().vector(0x21);
    // The old vector is read before this one replaces it, so the handler passes calls on to DOS
    // and not back to itself. It holds this object's address, so the hook must outlive the calls
    // made through it.
    pc::machine().setVector(0x21, pc::machine().registerHandler([this, dos](pc::Registers& r) {
      bool signature = r.ah() == 0x2B && r.cx == 0x4445 && r.dx == 0x5351;
      if (signature && r.al() == 0x01) ++versionCalls;
      if (signature && r.al() == 0x04) ++segmentCalls;
      if (!signature || !answer) {
        // A DOS without the hook: 2Bh is "set date", and this date is invalid.
        if (r.ah() == 0x2B) {
          r.setAl(0xFF);
          return;
        }
        pc::machine().callFar(dos, r);
        return;
      }
      if (r.al() == 0x01) {
        r.bx = answer->version;
        r.setAl(0x00);
      } else if (r.al() == 0x04) {
        r.dx = answer->videoSegment;
        r.bx = answer->bx04;
        r.setAl(0x00);
      }
    }));
  }
};

class Multitasker : public testing::Test {
 protected:
  void SetUp() override {
    test::freshMachine();
    resetWindows();
  }
  void TearDown() override { resetWindows(); }
};

TEST_F(Multitasker, AbsentMeansVersionZeroAndNoSegment) {
  MultitaskerHook hook;
  hook.install();
  EXPECT_EQ(multitaskerVersion(), 0);
  int bh = 9, bl = 9;
  EXPECT_EQ(multitaskerVideoSegment(bh, bl), 0);
  EXPECT_EQ(bh, 0);
  EXPECT_EQ(bl, 0);
  EXPECT_EQ(hook.segmentCalls, 0);
  // Two queries but one call: that no multitasker answered is remembered as well.
  EXPECT_EQ(hook.versionCalls, 1);
}

TEST_F(Multitasker, TheMachinesOwnDosReportsNoMultitasker) { EXPECT_EQ(multitaskerVersion(), 0); }

TEST_F(Multitasker, VersionNumbers) {
  // The result is the high byte times 100 plus the low byte: 0229h gives 2 * 100 + 41 = 241 and
  // FFFFh gives 25500 + 255 = 25755. 0002h is the exception and counts as 200.
  const std::pair<uint16_t, int> cases[] = {{0x0002, 200}, {0x0229, 241}, {0x020A, 210}, {0x0100, 100}, {0xFFFF, 25755}};
  for (auto [bx, expected] : cases) {
    // The version is remembered after the first query, so the state is reset before each case;
    // otherwise a case could see the BX of an earlier one.
    resetWindows();
    test::freshMachine();
    MultitaskerHook hook;
    hook.answer = Answer{bx, 0xB800, 0};
    hook.install();
    EXPECT_EQ(multitaskerVersion(), expected) << std::hex << bx;
  }
}

TEST_F(Multitasker, VersionIsAskedOnceAndTheSegmentComesFromDx) {
  MultitaskerHook hook;
  hook.answer = Answer{0x0229, 0xA123, 0x0506};
  hook.install();
  EXPECT_EQ(multitaskerVersion(), 241);
  EXPECT_EQ(multitaskerVersion(), 241);
  int bh = 0, bl = 0;
  EXPECT_EQ(multitaskerVideoSegment(bh, bl), 0xA123);
  EXPECT_EQ(bh, 5);
  EXPECT_EQ(bl, 6);
  EXPECT_EQ(hook.versionCalls, 1);
  EXPECT_EQ(hook.segmentCalls, 1);
}

TEST_F(Multitasker, StartUpUnderTheMultitaskerDrawsIntoItsBuffer) {
  MultitaskerHook hook;
  hook.answer = Answer{0x0229, 0x7000, 0};
  hook.install();
  (void)defineWindow(1, 0, 1, 1, 23, 80);
  (void)defineWindow(2, 0, 24, 1, 25, 80);
  int bh, bl;
  uint16_t segment = multitaskerVideoSegment(bh, bl);
  (void)setVideoSegment(1, segment);
  (void)setVideoSegment(2, segment);
  (void)windowPrint(1, "one");
  (void)windowPrint(2, "two");
  EXPECT_EQ(pc::machine().peekByte(0x7000, 0), 'o');
  // Row 24 begins 23 rows of 160 bytes into the buffer, two bytes to a cell.
  EXPECT_EQ(pc::machine().peekByte(0x7000, 23 * 160), 't');
  EXPECT_EQ(screen_test::charAt(1, 1), ' ');
}

}  // namespace
