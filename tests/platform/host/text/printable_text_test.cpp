// Texts from the caller and the board leave the door for other programs (the
// page command) as UTF-8 that nothing can turn into terminal commands.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/text/cp437.h"

namespace {

// The name also becomes part of the test's name, where googletest accepts only letters, digits and
// underscores. The texts are std::string because some of them contain a NUL.
struct PrintableCase {
  const char* name;
  std::string cp437;
  std::string utf8;
};

// Googletest finds this by argument-dependent lookup and shows a case by its name instead of
// dumping the bytes of the struct.
void PrintTo(const PrintableCase& c, std::ostream* os) { *os << c.name; }

class PrintableUtf8 : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableUtf8, ShowsTheTextAndNothingThatSteersATerminal) {
  EXPECT_EQ(host::printableUtf8(GetParam().cp437), GetParam().utf8);
}

// Literals are split after a hex escape where the next letter is a hex digit too: "\x07" "e" would
// otherwise be read as one number. A text with a NUL needs its length, such as 3 for "a\0b". In
// SequenceBrokenByACharacter the byte 82h cannot continue the sequence, so ESC [ 3 is dropped
// while 82h itself is kept as an accented e.
INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableUtf8,
    ::testing::Values(
        PrintableCase{"PlainText", "JOHN SMITH, Leeds", "JOHN SMITH, Leeds"},
        PrintableCase{"ColourSequenceAndAccent", std::string("caf\x82 \x1b[31m red"), "caf\u00E9  red"},
        PrintableCase{"UpperHalfOfTheCodePage", "\x99\x81\xE1\xAF\xC4\xB3\xDB\xFF", "\u00D6\u00FC\u00DF\u00BB\u2500\u2502\u2588\u00A0"},
        PrintableCase{"ControlCharacters", std::string("a\rb\nc\td\x07" "e\x7f" "f\x01g", 13), "abcdefg"},
        PrintableCase{"Nul", std::string("a\0b", 3), "ab"},
        PrintableCase{"CursorMovesAndClears", "\x1b[2J\x1b[1;1Hx\x1b[?25ly\x1b[K", "xy"},
        PrintableCase{"TitleEndedByBell", "\x1b]0;owned\x07ok", "ok"},
        PrintableCase{"ClipboardEndedByStringTerminator", "\x1b]52;c;Zm9v\x1b\\ok", "ok"},
        PrintableCase{"DeviceControlString", "\x1bPq#0;2;0;0;0\x1b\\ok", "ok"},
        PrintableCase{"ShortForms", "\x1b" "c\x1b(Bok\x1b" "7", "ok"},
        PrintableCase{"SequenceCutShortAtTheEnd", "help\x1b[3", "help"},
        PrintableCase{"LoneEscapeAtTheEnd", "help\x1b", "help"},
        PrintableCase{"UnendedTitleAtTheEnd", "help\x1b]0;never ended", "help"},
        PrintableCase{"SequenceBrokenByACharacter", "\x1b[3\x82x", "\u00E9x"},
        PrintableCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
