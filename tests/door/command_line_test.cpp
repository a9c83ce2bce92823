#include <gtest/gtest.h>

#include "door/command_line.h"

namespace {

struct Case {
  std::vector<std::string> words;
  std::string tail;
  std::vector<std::string> settings;  // variable=value as written:written name
  std::vector<std::string> unknown;
};

void PrintTo(const Case& c, std::ostream* os) { *os << ::testing::PrintToString(c.words); }

class HostSettingWords : public ::testing::TestWithParam<Case> {};

TEST_P(HostSettingWords, AreCutOutBeforeTheDoorSeesTheTail) {
  Case c = GetParam();
  SettingWords found = takeHostSettingWords(c.words);
  EXPECT_EQ(joinWords(c.words), c.tail);
  std::vector<std::string> settings;
  for (const SettingWord& s : found.settings) settings.push_back(s.variable + "=" + s.value + ":" + s.written);
  EXPECT_EQ(settings, c.settings);
  EXPECT_EQ(found.unknown, c.unknown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostSettingWords,
    ::testing::Values(
        Case{{"door.cfg", "LOCAL"}, "door.cfg LOCAL", {}, {}},
        Case{{"door.cfg", "COM1=fd:5", "DOORSYS"}, "door.cfg DOORSYS", {"BECKONARY_COM1=fd:5:COM1"}, {}},
        Case{{"door.cfg", "IRQ=5", "CONSOLE=none", "SPEAKER=wav:/tmp/a=b.wav"},
             "door.cfg IRQ=5",
             {"BECKONARY_CONSOLE=none:CONSOLE", "BECKONARY_SPEAKER=wav:/tmp/a=b.wav:SPEAKER"},
             {}},
        // The configuration file's name is never taken as a setting.
        Case{{"COM1=x", "LOCAL"}, "COM1=x LOCAL", {}, {}},
        // Names in any case, and as the variable's; the door's port keywords
        // stay with the door in any case too.
        Case{{"door.cfg", "ADDR=&H2E8", "com1=fd:3", "irq=4", "Beckonary_Console=none"},
             "door.cfg ADDR=&H2E8 irq=4",
             {"BECKONARY_COM1=fd:3:com1", "BECKONARY_CONSOLE=none:Beckonary_Console"},
             {}},
        // A misspelt name is no setting; a word whose '=' follows no name
        // (a path, a bare '=') is no setting either and stays in the tail.
        Case{{"door.cfg", "CONSOL=none", "LOG=none", "HOURS=09:00-17:00", "COM5=stdio", "/x=y", "=none"},
             "door.cfg /x=y =none",
             {"BECKONARY_LOG=none:LOG", "BECKONARY_HOURS=09:00-17:00:HOURS"},
             {"CONSOL=none", "COM5=stdio"}},
        // A drop-file path may hold keywords (LOCAL, RBBS): the door never sees it.
        Case{{"door.cfg", "DROPFILE=/bbs/local/rbbs/door32.sys", "DOOR32_LINE=telnet", "DOOR32"},
             "door.cfg DOOR32",
             {"BECKONARY_DROPFILE=/bbs/local/rbbs/door32.sys:DROPFILE", "BECKONARY_DOOR32_LINE=telnet:DOOR32_LINE"},
             {}},
        Case{{}, "", {}, {}}));

TEST(UnusedWords, AreTheWordsThatHoldNoKeyword) {
  // Keywords are found anywhere in a word, in any case, as the start-up
  // finds them; the port options run to the end of their word.
  EXPECT_EQ(unusedWords({"door.cfg", "LOCL", "local", "pcb121", "IRQ=5", "ADDR=&H2E8", "NETWORKPS2", "lokal"}),
            (std::vector<std::string>{"LOCL", "lokal"}));
  EXPECT_EQ(unusedWords({"LOCL"}), std::vector<std::string>{}) << "the first word is the configuration file";
  EXPECT_EQ(unusedWords({"door.cfg", "XDOORSYS"}), std::vector<std::string>{"XDOORSYS"});
}

}  // namespace
