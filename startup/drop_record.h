// The 128-byte record of PCBOARD.SYS and the encodings of its fields: number
// text, blank-padded text, 16- and 32-bit little-endian integers and the IEEE
// single, all at byte offsets from the record's start.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc/result.h"

constexpr size_t PCB_RECORD_SIZE = 128;
using PcbRecord = std::array<uint8_t, PCB_RECORD_SIZE>;

// Record 1 of the file. Bytes past the end of a shorter file read as NUL;
// `bytesRead`, when given, is how many the file held (at most 128). A file
// that is not a plain file (a named pipe, a device) is refused with the reason.
pc::Result readPcbRecord(const std::string& path, PcbRecord& record, size_t* bytesRead = nullptr);
// Whether the bytes read are plainly lines of text, as a DOOR.SYS is: three
// line ends at least among them, and none of the NULs and other control
// characters that a record's numbers put into it.
bool looksLikeLinesOfText(const PcbRecord& record, size_t bytesRead);
// Writes record 1 back in place, flushed to disk.
pc::Result writePcbRecord(const std::string& path, const PcbRecord& record);

std::string recordText(const PcbRecord& r, size_t offset, size_t width);
void putRecordText(PcbRecord& r, size_t offset, size_t width, std::string_view text);
double recordNumber(const PcbRecord& r, size_t offset, size_t width);
int16_t recordInt16(const PcbRecord& r, size_t offset);
void putRecordInt16(PcbRecord& r, size_t offset, int16_t value);
int32_t recordInt32(const PcbRecord& r, size_t offset);
void putRecordInt32(PcbRecord& r, size_t offset, int32_t value);
float recordSingle(const PcbRecord& r, size_t offset);
void putRecordSingle(PcbRecord& r, size_t offset, float value);

// A board flag as the record holds it: the number text without its leading
// blank, left-justified in 2 bytes, so -1 is "-1" and 0 is "0 ".
std::string flagText(int32_t flag);
// "N" for sysop next, then "X" for exit to DOS (which wins), else a blank.
std::string sysopLetter(int32_t sysopNextFlag, int32_t exitToDosFlag);
