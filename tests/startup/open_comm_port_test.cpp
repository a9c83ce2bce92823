// How the door opens the caller's port: the driver arguments it derives from
// the door state and the command-line options, and what the UART is given.
#include "startup/drop_files.h"
#include "startup/open_comm_port.h"
#include "tests/startup/drop_test_support.h"

namespace {

TEST(CommPortSettings, SpeedsBecomeTheDriversBaudCodes) {
  struct Case {
    int32_t rate;
    int code;
  };
  // From 38400 up, the standard speeds in the table are passed as minus the rate over 100. Other
  // rates keep their low 16 bits read as a signed number: 28800 fits, 33600 becomes -31936, and
  // 65536 + 2400 comes out as 2400.
  for (Case c : {Case{300, 300}, Case{2400, 2400}, Case{14400, 14400}, Case{19200, 19200}, Case{38400, -384},
                 Case{57600, -576}, Case{76800, -768}, Case{115200, -1152}, Case{28800, 28800},
                 Case{33600, 33600 - 65536}, Case{0, 0}, Case{65536 + 2400, 2400}}) {
    EXPECT_EQ(baudCodeFor(c.rate), c.code) << c.rate;
    EXPECT_EQ(commPortSettings(1, c.rate, 8, "", "").baudCode, c.code) << c.rate;
  }
}

TEST(CommPortSettings, DataBitsChooseTheLineSettings) {
  struct Case {
    int32_t dataBits;
    int bits, parity, stop;
  };
  // Parity code 2 is even and 0 is none, as the line control bytes further down show. A size other
  // than 7 or 8 zeroes all three line settings but keeps the port number.
  for (Case c : {Case{7, 7, 2, 1}, Case{8, 8, 0, 1}, Case{0, 0, 0, 0}, Case{6, 0, 0, 0}}) {
    CommPortSettings s = commPortSettings(2, 2400, c.dataBits, "", "");
    EXPECT_EQ(s.dataBits, c.bits) << c.dataBits;
    EXPECT_EQ(s.parityCode, c.parity) << c.dataBits;
    EXPECT_EQ(s.stopBits, c.stop) << c.dataBits;
    EXPECT_EQ(s.port, 2);
  }
}

TEST(CommPortSettings, AddressAndIrqChangeThePortTableOnlyWhenBothAreGiven) {
  struct Case {
    std::string irq, address;
    bool set;
    int irqValue, addressValue;
  };
  // An option without a usable number counts as not given, and then the other one's value is
  // dropped too, leaving both at 0. A fraction is rounded: 4.6 gives IRQ 5.
  for (const Case& c : {Case{"IRQ=5", "ADDR=&H2E8", true, 5, 0x2E8}, Case{"IRQ=10", "ADDR=&H3220", true, 10, 0x3220},
                        Case{"IRQ=5", "", false, 0, 0}, Case{"", "ADDR=&H2E8", false, 0, 0},
                        Case{"IRQ=", "ADDR=&H2E8", false, 0, 0}, Case{"IRQ=5", "ADDR=&HZZ", false, 0, 0},
                        Case{"IRQ=4.6", "ADDR=&H3F8", true, 5, 0x3F8}}) {
    CommPortSettings s = commPortSettings(1, 2400, 8, c.irq, c.address);
    EXPECT_EQ(s.setAddressAndIrq, c.set) << c.irq << " " << c.address;
    EXPECT_EQ(s.irq, c.irqValue) << c.irq;
    EXPECT_EQ(s.address, c.addressValue) << c.address;
  }
}

class OpenCommPort : public drop_test::DropFileTest {
 protected:
  // Sets the door state that openCommPort reads; its two arguments carry only the port options.
  void remoteCall(int comPort, int32_t baudRate, int32_t dataBits) {
    door.comPort = comPort;
    door.baudRate = baudRate;
    door.dataBits = dataBits;
  }
};

TEST_F(OpenCommPort, ProgramsTheUartWithTheDivisorAndLineControl) {
  struct Case {
    int comPort;
    int32_t rate, dataBits;
    uint16_t divisor;
    uint8_t lcr;
  };
  // The divisor is 115200 over the rate, so 2400 gives 48 and 38400 gives 3. Line control 0x03 is
  // 8 data bits, no parity, 1 stop bit; 0x1A is 7 data bits, even parity, 1 stop bit. Both have
  // bit 7 clear, so the divisor latch must be closed again at the end.
  for (Case c : {Case{1, 2400, 8, 48, 0x03}, Case{1, 38400, 8, 3, 0x03}, Case{2, 57600, 8, 2, 0x03},
                 Case{2, 115200, 7, 1, 0x1A}, Case{1, 19200, 7, 6, 0x1A}}) {
    // Gives every row new UARTs with zeroed registers, so that values left by the row before
    // cannot satisfy the checks.
    SetUp();
    remoteCall(c.comPort, c.rate, c.dataBits);
    ASSERT_EQ(run([] { openCommPort("", ""); }), std::nullopt) << c.rate << screenText();
    EXPECT_EQ(uart(c.comPort).divisor, c.divisor) << c.rate;
    EXPECT_EQ(uart(c.comPort).lcr, c.lcr) << c.rate;
    // On a PC, OUT2 lets the UART's interrupt reach the interrupt controller.
    EXPECT_EQ(uart(c.comPort).mcr & 0x0B, 0x0B) << "DTR, RTS and OUT2 on";
  }
}

TEST_F(OpenCommPort, AddressAndIrqOptionsMoveThePort) {
  remoteCall(2, 9600, 8);
  ASSERT_EQ(run([] { openCommPort("IRQ=5", "ADDR=&H2E8"); }), std::nullopt) << screenText();
  // 2E8h is COM4's built-in address, so the caller's port 2 now programs that UART, with 115200 /
  // 9600 = 12.
  EXPECT_EQ(uart(4).divisor, 12);
  // Counts writes to the low divisor byte, so 0 shows that no speed was set at COM2's own address.
  EXPECT_EQ(uart(2).divisorWrites, 0);
  // The line the driver unmasked is IRQ 5's.
  EXPECT_EQ(pc::machine().picMask() & (1 << 5), 0);
}

TEST_F(OpenCommPort, OnlyOneOptionLeavesThePortTableAlone) {
  remoteCall(2, 9600, 8);
  ASSERT_EQ(run([] { openCommPort("IRQ=5", ""); }), std::nullopt) << screenText();
  EXPECT_EQ(uart(2).divisor, 12);
  EXPECT_EQ(uart(4).divisorWrites, 0);
}

// The name also becomes part of the test's name, so it must be unique and hold only letters and
// digits.
struct Failure {
  std::string name;
  int comPort;
  int32_t rate, dataBits;
  std::string irq, address;
  std::string message;
};

void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class OpenCommPortFailure : public OpenCommPort, public ::testing::WithParamInterface<Failure> {};

TEST_P(OpenCommPortFailure, EndsTheStartUpWithOneBrightRedLine) {
  const Failure& f = GetParam();
  remoteCall(f.comPort, f.rate, f.dataBits);
  EXPECT_EQ(run([&] { openCommPort(f.irq, f.address); }), 1);
  EXPECT_NE(screenText().find(f.message), std::string::npos) << screenText();
  EXPECT_EQ(attributeOf(f.message), 0x0C);
}

// 76800 does get a code, -768, but the driver refuses it. The last two cases give both options,
// since one alone would be ignored: no UART is mapped at 100h, and IRQ 16 is past the controllers'
// 0 to 15 while its address is a working one, so the IRQ alone is at fault.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenCommPortFailure,
    ::testing::Values(Failure{"SpeedTheDriverHasNoCodeFor", 1, 76800, 8, "", "", "Error -2 opening comm port"},
                      Failure{"DataBitsNeitherSevenNorEight", 1, 2400, 6, "", "", "Error -4 opening comm port"},
                      Failure{"NoPortNumber", 0, 2400, 8, "", "", "Error -1 opening comm port"},
                      Failure{"NothingAnswersAtTheAddress", 1, 2400, 8, "IRQ=4", "ADDR=&H100",
                              "Error -9 opening comm port"},
                      Failure{"IrqTheControllerHasNot", 1, 2400, 8, "IRQ=16", "ADDR=&H2E8",
                              "Not able to set new IRQ and Address"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
