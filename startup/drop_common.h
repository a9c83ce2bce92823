// What the four drop-file families share: the list-input rules of the text
// files, the number text and the number line they are written in, the reading
// and rewriting of the files themselves, and the steps every reader begins and
// ends with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- Numbers read from text ----

// The usual decimal text-to-number rule: leading blanks and tabs skipped, an
// optional sign, digits with an optional point and exponent (E or D);
// reading stops at the first character that cannot continue the number.
// "&H" reads hexadecimal digits, "&O" (or "&" alone) octal ones, as 16-bit
// values. An empty or non-numeric text gives 0.
double numberValue(std::string_view text);

// Whole numbers for the door state's fields, rounded to the nearest (halves
// to even) and held to the field's range, so a board's 65535 in a 16-bit
// field becomes 32767 rather than wrapping to -1.
int16_t toInt16(double value);
int32_t toInt32(double value);

// ---- List input over one line ----

// A text item: leading blanks and tabs skipped, trailing blanks removed. A
// text starting with a double quote ends at the next one; the quotes go and
// the blanks inside stay. The whole line is the item: a comma is kept, so a
// name like "Smith, John" never shifts the fields after it.
std::string textItem(std::string_view line);
// A number item: the number at the start of the line, 0 when there is none.
double numberItem(std::string_view line);

// ---- Numbers written as text ----

// The number text: a blank before a number that is not negative (a minus sign
// otherwise), no decimal point for whole values, at most 7 significant digits
// for single-precision values and 16 for double-precision ones, exponent form
// beyond that.
std::string numberText(double singleValue);
std::string doubleNumberText(double value);
// The exact text of a whole number (32-bit fields such as the speed).
std::string integerText(int64_t value);
// The number line's text: the number text and one blank (the line end is
// added by the writer).
std::string numberLine(std::string_view numberText);

// ---- Drop-file text ----

// The first `count` lines of a drop file: CR LF, LF alone, CR alone or a mix
// of them end a line; lines past `count` are not read; missing lines are
// empty. A line is kept up to MAX_LINE_BYTES, the rest of it skipped, so a
// file without line ends cannot take all memory. Returns false with the reason
// when the file cannot be opened or read.
constexpr size_t MAX_LINE_BYTES = 1 << 20;
bool readDropLines(const std::string& path, size_t count, std::vector<std::string>& lines, std::string& reason);

// The lines as the text drop files are written: each ended by CR LF.
std::string joinDropLines(const std::vector<std::string>& lines);

// Replaces the drop file with the content so that the board finds either the
// old file or the whole new one, never a part: a temporary file in the same
// folder, flushed to disk, then renamed over the old one, which keeps its
// permissions. Returns false with the reason (the old file left as it was)
// when the file cannot be written: read-only, folder gone, disk full.
bool replaceDropFile(const std::string& path, std::string_view content, std::string& reason);

// Ends the program when a drop file cannot be written back: one bright-red
// line naming the file and the reason, exit code 1.
[[noreturn]] void failDropFileWrite(const std::string& path, const std::string& reason);
// Ends the start-up when a drop file that exists cannot be read.
[[noreturn]] void failDropFileRead(const std::string& path, const std::string& reason);

// ---- Steps the readers share ----

// dataBits = 8, sysopFullName built, and the start-up ended with the "Could
// not find" message when the drop file is missing.
void beginDropFileReader();
// timeUpMinute from the clock and minutesAtEntry, minutesLeft, timeEnteredDoor.
void setEntryTimes();
// Whole minutes since midnight and the hh:mm text of the clock now.
int minuteOfDayNow();
std::string clockHourMinute();

// "JOHN SMITH" -> "JOHN", "SMITH": the text before the first blank and the
// text after it; a name without a blank is all first name.
void splitNameAtBlank(const std::string& fullName, std::string& firstName, std::string& lastName);
// "JOHN SMITH" -> "JOHN ", " SMITH": up to and including the first blank, and
// from that blank on; a name without a blank is all first name.
void splitNameKeepingBlank(const std::string& fullName, std::string& firstName, std::string& lastName);
