#include <gtest/gtest.h>

#include "door/command_line.h"

namespace {

struct Case {
  std::vector<std::string> words;
  std::string tail;
  std::vector<std::pair<std::string, std::string>> settings;
};

void PrintTo(const Case& c, std::ostream* os) { *os << ::testing::PrintToString(c.words); }

class HostSettingWords : public ::testing::TestWithParam<Case> {};

TEST_P(HostSettingWords, AreCutOutBeforeTheDoorSeesTheTail) {
  Case c = GetParam();
  auto settings = takeHostSettingWords(c.words);
  EXPECT_EQ(joinWords(c.words), c.tail);
  EXPECT_EQ(settings, c.settings);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostSettingWords,
    ::testing::Values(
        Case{{"door.cfg", "LOCAL"}, "door.cfg LOCAL", {}},
        Case{{"door.cfg", "COM1=fd:5", "DOORSYS"}, "door.cfg DOORSYS", {{"BECKONARY_COM1", "fd:5"}}},
        Case{{"door.cfg", "IRQ=5", "CONSOLE=none", "SPEAKER=wav:/tmp/a.wav"},
             "door.cfg IRQ=5",
             {{"BECKONARY_CONSOLE", "none"}, {"BECKONARY_SPEAKER", "wav:/tmp/a.wav"}}},
        // The configuration file's name is never taken as a setting.
        Case{{"COM1=x", "LOCAL"}, "COM1=x LOCAL", {}},
        // Door keywords that look like settings stay with the door.
        Case{{"door.cfg", "ADDR=&H2E8", "com1=fd:3"}, "door.cfg ADDR=&H2E8 com1=fd:3", {}},
        // A drop-file path may hold keywords (LOCAL, RBBS): the door never sees it.
        Case{{"door.cfg", "DROPFILE=/bbs/local/rbbs/door32.sys", "DOOR32_LINE=telnet", "DOOR32"},
             "door.cfg DOOR32",
             {{"BECKONARY_DROPFILE", "/bbs/local/rbbs/door32.sys"}, {"BECKONARY_DOOR32_LINE", "telnet"}}},
        Case{{}, "", {}}));

}  // namespace
