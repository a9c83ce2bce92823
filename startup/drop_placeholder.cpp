// Stand-ins for the drop-file readers and writers until they are built: a
// remote call ends its start-up with a clear message instead of running on
// with an empty caller record.
#include <string>

#include "startup/door_state.h"
#include "startup/drop_files.h"
#include "startup/startup.h"

namespace {

[[noreturn]] void notBuiltYet() {
  failStartUp("Board type " + door.boardType + " is not supported yet: run the door with LOCAL!");
}

}  // namespace

__attribute__((weak)) void readPcbSys14(std::string_view, std::string_view) { notBuiltYet(); }
__attribute__((weak)) void readPcbSys12(std::string_view, std::string_view) { notBuiltYet(); }
__attribute__((weak)) void readDoorSys(std::string_view, std::string_view) { notBuiltYet(); }
__attribute__((weak)) void readDorinfo(std::string_view, std::string_view) { notBuiltYet(); }
__attribute__((weak)) void readCallInfo(std::string_view, std::string_view) { notBuiltYet(); }
__attribute__((weak)) void writePcbSys14() {}
__attribute__((weak)) void writePcbSys12() {}
__attribute__((weak)) void writeDoorSys() {}
__attribute__((weak)) void writeDorinfo() {}
__attribute__((weak)) void writeCallInfo() {}
__attribute__((weak)) void openCommPort(std::string_view, std::string_view) { notBuiltYet(); }
