// What the fuzz targets share: a fresh test machine and door state for every
// input, a private scratch folder for files made from the input, and a way to
// run a step that may end the program.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/door_state.h"
#include "platform/pc/machine.h"
#include "screen/windows.h"
#include "serial/serial.h"
#include "startup/startup.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_machine.h"

namespace fuzz {

inline std::string_view bytesOf(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// What a target makes of a door still waiting when its time is up.
enum class OverTime {
  HANG,      // the door should have ended by itself: a fault
  ENDS_CALL  // it waits for a key by design (a local log-on): end it there
};

// A fresh machine on a fresh test host, a zeroed door state and the two
// windows the start-up defines (ANSI on in both), window 1 current. The door
// waits on the fake clock, so its minutes cost nothing; once it has waited
// more than limitSeconds in all, overTime says what that is.
inline test::TestHost& freshDoor(int64_t limitSeconds = 4 * 3600, OverTime overTime = OverTime::HANG) {
  test::TestHost& host = test::freshMachine();
  host.onWait = [&host, limitSeconds, overTime] {
    if (host.waitedMicros <= limitSeconds * 1'000'000) return;
    if (overTime == OverTime::HANG) std::abort();
    throw pc::ProgramExit{-1};
  };
  defineDoorWindows();
  door.currentWindow = 1;
  return host;
}

// UARTs with a quiet, connected line behind them on COM1 and COM2, so that a
// reader's port opens and the reader goes on to its last step. COM3 and COM4
// stay empty: opening them fails with "no UART", which is a path too.
inline void connectedPorts() {
  test::installScriptedPort(1);
  test::installScriptedPort(2);
}

// Runs a step; true when it ended the program.
template <class Step>
bool endsProgram(Step&& step) {
  try {
    step();
  } catch (const pc::ProgramExit&) {
    return true;
  }
  return false;
}

// The process's own folder under the system's temporary folder, removed when
// the fuzzer exits.
inline const std::filesystem::path& scratchFolder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "door-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    static std::filesystem::path made = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    return made;
  }();
  return folder;
}

// Writes the bytes to a file in the scratch folder and returns its path.
inline std::string scratchFile(const std::string& name, std::string_view bytes) {
  std::filesystem::path path = scratchFolder() / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
  return path.string();
}

// The fixed-width caller fields keep their widths whatever a board wrote,
// since the writers put them back into fixed-width records and lines.
inline void checkFixedWidths() {
  struct Field {
    const std::string& value;
    size_t width;
  };
  const Field fields[] = {
      {door.password, 12},       {door.city, 24},           {door.dataPhone, 13},
      {door.homePhone, 13},      {door.lastDateOn, 20},     {door.lastTimeOn, 5},
      {door.expertMode, 1},      {door.defaultProtocol, 5}, {door.expiryText, 20},
      {door.expirationDate, 10}, {door.conferencesRegistered, 50}, {door.loggedOnTimeText, 5},
      {door.callInfoText21, 10}, {door.startTimeText, 5},
  };
  for (const Field& f : fields)
    if (f.value.size() != f.width) std::abort();
}

using DropReader = void (*)(std::string_view irqOption, std::string_view addressOption);
using DropWriter = void (*)();

// One drop file made of the input, read as the start-up reads it for the
// board type; when the reader accepts it, the call's end writes it back in
// place.
inline void readAndWriteBack(const std::string& boardType, const std::string& fileName, DropReader read,
                             DropWriter write, std::string_view bytes) {
  test::TestHost& host = freshDoor(60);
  host.fakeClock().setLocalTime(2026, 12, 22, 10, 30, 15);
  connectedPorts();
  door.sysopFirstName = "Morgan";
  door.sysopLastName = "Ashdown";
  door.boardType = boardType;
  door.dropFilePath = scratchFile(fileName, bytes);
  if (endsProgram([read] { read("", ""); })) return;
  checkFixedWidths();
  endsProgram(write);
}

}  // namespace fuzz
