// What the four drop-file families share: the list-input rules of the text
// files, the reading
// and rewriting of the files themselves, and the steps every reader begins and
// ends with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/result.h"


// ---- List input over one line ----

// A text item: leading blanks and tabs skipped, trailing blanks removed. A
// text starting with a double quote ends at the next one; the quotes go and
// the blanks inside stay. The whole line is the item: a comma is kept, so a
// name like "Smith, John" never shifts the fields after it.
std::string textItem(std::string_view line);
// A number item: the number at the start of the line, 0 when there is none.
double numberItem(std::string_view line);

// ---- Drop-file text ----

// The first `count` lines of a drop file: CR LF, LF alone, CR alone or a mix
// of them end a line; lines past `count` are not read; missing lines are
// empty. A line is kept up to MAX_LINE_BYTES, the rest of it skipped, so a
// file without line ends cannot take all memory. Fails with the reason when
// the file cannot be opened or read, or is not a plain file (a named pipe, a
// device). `linesInFile`, when given, is how many of the `count` lines the
// file really holds (a last line without its end counts).
constexpr size_t MAX_LINE_BYTES = 1 << 20;
pc::Result readDropLines(const std::string& path, size_t count, std::vector<std::string>& lines,
                         size_t* linesInFile = nullptr);

// A reader's first `count` lines of the drop file, or the start-up ended
// with one line naming the file: it cannot be read, is empty, holds no line
// of text, or is binary (a NUL byte, or more than one byte in 16 a control
// character other than a tab), so that such a file is never read as a
// caller nor rewritten at the end.
// Returns how many lines the file really holds.
size_t readDropFileText(size_t count, std::vector<std::string>& lines);

// The lines as the text drop files are written: each ended by CR LF.
std::string joinDropLines(const std::vector<std::string>& lines);

// Replaces the drop file with the content so that the board finds either the
// old file or the whole new one, never a part: a temporary file in the same
// folder, flushed to disk, then renamed over the old one, which keeps its
// permissions. Fails with the reason (the old file left as it was) when the
// file cannot be written: read-only, folder gone, disk full.
pc::Result replaceDropFile(const std::string& path, std::string_view content);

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
// How the CALLINFO.BBS and DORINFOn.DEF readers end, once the file's fields
// are in: the port opened for a call that is not local, the entry times, and
// the page bell, caller alarm and node, which neither file has a line for,
// at their defaults.
void endReaderWithoutBoardFlags(std::string_view irqOption, std::string_view addressOption);

// The first `count` lines of the drop file as the board left it, for a
// writer that carries some of them back; the program ended when it cannot be
// read any more.
std::vector<std::string> dropLinesToWriteBack(size_t count);
// The drop file replaced by the lines, or the program ended.
void writeBackDropLines(const std::vector<std::string>& lines);

// "JOHN SMITH" -> "JOHN", "SMITH": the text before the first blank and the
// text after it; a name without a blank is all first name.
void splitNameAtBlank(const std::string& fullName, std::string& firstName, std::string& lastName);
// "JOHN SMITH" -> "JOHN ", " SMITH": up to and including the first blank, and
// from that blank on; a name without a blank is all first name.
void splitNameKeepingBlank(const std::string& fullName, std::string& firstName, std::string& lastName);
