// The layer check run on small trees of its own: a clean one passes, and each
// include or library that reaches up, sideways or into the tests fails with
// the file or library named.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/door_process.h"

namespace {

const std::string SCRIPT = std::string(BECKONARY_SOURCE_DIR) + "/scripts/folder-graph";

struct Result {
  // Stays -1 when the command could not be started or was ended by a signal. No test expects that
  // value, so either case fails the check of the status.
  int status = -1;
  std::string output;  // standard output and standard error together
};

Result run(const std::string& command) {
  Result r;
  // The command goes through the shell, and its error output joins the same pipe, so the messages
  // can be searched in one string.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) r.output.append(buffer.data(), n);
  // The pipe is read to its end first, since closing it earlier could kill a command that is still
  // writing. pclose gives a wait status, from which the exit code has to be taken.
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A door of three folders with a host of three rooms beside it: text at the
// bottom, lines and consoles side by side on it, and only top/ above the host.
class LayerTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lists run from the bottom up. The second one also tests the reading of them: it goes
    // over several lines, has a comment in the middle, and uses a comma for folders of the same
    // height, which may not include each other.
    put("CMakeLists.txt",
        "# what the check reads\n"
        "set(DOOR_LAYERS base middle top)\n"
        "set(HOST_LAYERS base host/text\n"
        "    host/lines,host/console  # side by side\n"
        "    top)\n");
    // The headers have no guards. They hold only declarations, which may be repeated, so
    // middle.cpp still compiles although base.h reaches it twice.
    put("base/base.h", "int baseValue();\n");
    put("base/base.cpp", "#include \"base/base.h\"\nint baseValue() { return 1; }\n");
    put("middle/middle.h", "#include \"base/base.h\"\nint middleValue();\n");
    // Three spellings the check has to tell apart: a header beside the file, a path relative to
    // it, and an include inside a comment, which must not count as reaching up to top/.
    put("middle/middle.cpp",
        "#include \"middle.h\"\n"
        "#include \"../base/base.h\"\n"
        "// #include \"top/top.h\" is what it must never do\n"
        "int middleValue() { return baseValue() + 1; }\n");
    // A folder no list names is part of the one above it.
    put("middle/extra/more.cpp", "#include \"middle/middle.h\"\n#include \"../../base/base.h\"\n");
    put("host/text/text.h", "int textValue();\n");
    put("host/text/text.cpp", "#include \"host/text/text.h\"\nint textValue() { return 2; }\n");
    put("host/lines/line.h", "int lineValue();\n");
    put("host/lines/line.cpp",
        "#include \"host/lines/line.h\"\n#include \"../text/text.h\"\n"
        "int lineValue() { return textValue(); }\n");
    put("host/console/console.h", "int consoleValue();\n");
    put("host/console/console.cpp",
        "#include \"host/console/console.h\"\n#include \"host/text/text.h\"\n#include <base/base.h>\n"
        "int consoleValue() { return textValue() + baseValue(); }\n");
    put("top/top.h", "int topValue();\n");
    // <vector> belongs to no folder of the tree and must be passed over, while <middle/middle.h>
    // in the same brackets is a folder's header.
    put("top/main.cpp",
        "#include <middle/middle.h>\n#include <vector>\n#include \"host/lines/line.h\"\n"
        "#include \"host/console/console.h\"\n#include \"top/top.h\"\n"
        "int topValue() { return middleValue() + lineValue() + consoleValue(); }\n");
    // Tests and benchmarks may include anything.
    put("tests/support/helper.h", "#include \"top/top.h\"\n");
    put("tests/base/base_test.cpp", "#include \"top/top.h\"\n#include \"support/helper.h\"\n");
    put("bench/bench.cpp", "#include \"top/top.h\"\n");
  }

  // Tests also use this for names that SetUp has written, such as CMakeLists.txt, and count on the
  // new content taking the place of the old.
  void put(const std::string& name, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
    dir.write(name, content);
  }

  Result check() { return run(SCRIPT + " --check " + dir.path); }

  // gtest makes a new fixture object for each test, so each starts from a tree of its own and
  // changes to it do not carry over.
  test::TempDir dir;
};

TEST_F(LayerTree, ACleanTreePasses) {
  Result r = check();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("every folder includes only folders below it"), std::string::npos) << r.output;
}

struct BadInclude {
  const char* name;
  const char* file;
  const char* text;
  const char* expected;  // a line of the check's output
};

void PrintTo(const BadInclude& c, std::ostream* os) { *os << c.name; }

class BadIncludes : public LayerTree, public ::testing::WithParamInterface<BadInclude> {};

TEST_P(BadIncludes, FailAndNameTheFile) {
  const BadInclude& c = GetParam();
  // The tree passes without this file, so the failure comes from it alone.
  put(c.file, c.text);
  Result r = check();
  // Status 1 means a broken rule; unusable layer lists give 2, as the tests further down show.
  EXPECT_EQ(r.status, 1) << r.output;
  // The added line end makes the expected text reach to the end of its line, so extra words after
  // it would fail.
  EXPECT_NE(r.output.find(std::string(c.expected) + "\n"), std::string::npos) << r.output;
}

// However the include is spelled, the check names the header by its path from the root:
// "../top/top.h" in middle/ comes out as top/top.h. A subfolder is judged by the listed folder
// above it, so middle/extra counts as middle, while tools/more has no such folder and is named
// itself.
INSTANTIATE_TEST_SUITE_P(
    LayerCheck, BadIncludes,
    ::testing::Values(
        BadInclude{"UpwardFromTheRoot", "middle/up.cpp", "#include \"top/top.h\"\n",
                   "middle/up.cpp includes top/top.h, which is not below middle"},
        BadInclude{"UpwardRelative", "middle/up.cpp", "#include \"../top/top.h\"\n",
                   "middle/up.cpp includes top/top.h, which is not below middle"},
        BadInclude{"UpwardInAngleBrackets", "middle/up.cpp", "#include <top/top.h>\n",
                   "middle/up.cpp includes top/top.h, which is not below middle"},
        BadInclude{"UpwardWithBlanksAroundTheHash", "middle/up.cpp", "int x;\n  #  include \"top/top.h\"\n",
                   "middle/up.cpp includes top/top.h, which is not below middle"},
        BadInclude{"UpwardFromAHeader", "middle/up.h", "#include \"top/top.h\"\n",
                   "middle/up.h includes top/top.h, which is not below middle"},
        BadInclude{"TheHostFromTheDoorBelowTheTop", "middle/up.cpp", "#include \"host/lines/line.h\"\n",
                   "middle/up.cpp includes host/lines/line.h, which is not below middle"},
        BadInclude{"TheDoorFromTheHost", "host/lines/telnet.cpp", "#include \"middle/middle.h\"\n",
                   "host/lines/telnet.cpp includes middle/middle.h, which is not below host/lines"},
        BadInclude{"ALineIncludesAConsole", "host/lines/keys.cpp", "#include \"host/console/console.h\"\n",
                   "host/lines/keys.cpp includes host/console/console.h, which is not below host/lines"},
        BadInclude{"AConsoleIncludesALineRelative", "host/console/tty.cpp", "#include \"../lines/line.h\"\n",
                   "host/console/tty.cpp includes host/lines/line.h, which is not below host/console"},
        BadInclude{"TheBottomRoomIncludesOneAboveIt", "host/text/up.h", "#include \"../lines/line.h\"\n",
                   "host/text/up.h includes host/lines/line.h, which is not below host/text"},
        BadInclude{"TheTests", "middle/fake.cpp", "#include \"tests/support/helper.h\"\n",
                   "middle/fake.cpp includes tests/support/helper.h: the door must not need tests/"},
        BadInclude{"UpwardFromASubFolderInNoList", "middle/extra/up.cpp", "#include \"../../top/top.h\"\n",
                   "middle/extra/up.cpp includes top/top.h, which is not below middle"},
        BadInclude{"ASubFolderOfAFolderInNoList", "tools/more/tool.cpp", "int x;\n",
                   "tools/more is in no layer list (DOOR_LAYERS HOST_LAYERS in CMakeLists.txt)"},
        BadInclude{"AFolderInNoList", "tools/tool.cpp", "int x;\n",
                   "tools is in no layer list (DOOR_LAYERS HOST_LAYERS in CMakeLists.txt)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayerTree, LayerListsThatMakeACircleAreRefused) {
  // The first list puts base below top and the second puts top below base, so no order satisfies
  // both. middle lies between them and is named along with them.
  put("CMakeLists.txt", "set(DOOR_LAYERS base middle top)\nset(OTHER_LAYERS top base)\n");
  Result r = check();
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("below themselves: base middle top"), std::string::npos) << r.output;
}

TEST_F(LayerTree, ATreeWithoutLayerListsIsRefused) {
  // The only list stands in a comment, so a check that did not strip comments would find one.
  put("CMakeLists.txt", "project(nothing)\n# set(DOOR_LAYERS base middle top)\n");
  Result r = check();
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("sets no NAME_LAYERS list"), std::string::npos) << r.output;
}

TEST_F(LayerTree, TheGraphShowsFoldersThatIncludeEachOther) {
  put("base/up.h", "#include \"../middle/middle.h\"\n");
  // Without --check the script prints the graph and exits 0, even though base now includes upward.
  Result r = run(SCRIPT + " " + dir.path);
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* line : {"middle -> base (2)\n", "base -> middle (1)\n", "base <-> middle\n",
                           "on a circle: base middle\n", "host/lines -> host/text (1)\n"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << " in\n" << r.output;
}

// The same tree compiled: one library per folder (or one for all of host/),
// and the symbol check over them.
class LayerLibraries : public LayerTree {
 protected:
  // Compiles every .cpp under each folder into lib<name>.a; returns the
  // FOLDER=LIBRARY arguments.
  std::string build(const std::vector<std::string>& folders) {
    // Each argument begins with a blank, which lets checkSymbols put the string straight after the
    // path.
    std::string arguments;
    for (const std::string& folder : folders) {
      // Only the last part of the path goes into the name: host/lines gives liblines.a and host
      // gives libhost.a. Folders built together must therefore differ in that last part.
      std::string library = dir.file("lib" + std::filesystem::path(folder).filename().string() + ".a");
      std::string objects;
      // The walk goes into subfolders, so middle/extra/more.cpp ends up in libmiddle.a, and host
      // gathers its three rooms. Object files are written into the folders being walked; the
      // extension test skips them, since base.cpp.o ends in .o.
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.file(folder))) {
        if (entry.path().extension() != ".cpp") continue;
        std::string object = entry.path().string() + ".o";
        Result c = run(std::string(TEST_CXX_COMPILER) + " -c -I" + dir.path + " -o " + object + " " +
                       entry.path().string());
        EXPECT_EQ(c.status, 0) << c.output;
        objects += " " + object;
      }
      Result a = run(std::string(TEST_AR) + " rcs " + library + objects);
      EXPECT_EQ(a.status, 0) << a.output;
      arguments += " " + folder + "=" + library;
    }
    return arguments;
  }

  Result checkSymbols(const std::string& arguments) {
    return run(SCRIPT + " --check-symbols " + dir.path + arguments);
  }
};

TEST_F(LayerLibraries, PassWhenEachNeedsOnlyLibrariesBelowIt) {
  // The same tree is cut in two ways. With one library for host/, calls between its rooms stay
  // inside that library; with one for each room they cross from library to library and are
  // checked.
  for (const auto& folders : std::vector<std::vector<std::string>>{
           {"base", "middle", "host/text", "host/lines", "host/console", "top"},
           {"base", "middle", "host", "top"}}) {
    Result r = checkSymbols(build(folders));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("no library needs one that is not below it"), std::string::npos) << r.output;
  }
}

struct BadLibrary {
  const char* name;
  const char* file;
  const char* text;
  // The folders that get a library. In the last case it is the three host rooms missing from this
  // list, not the source text, that make the check fail.
  std::vector<std::string> folders;
  std::vector<std::string> expected;  // lines of the check's output
};

void PrintTo(const BadLibrary& c, std::ostream* os) { *os << c.name; }

class BadLibraries : public LayerLibraries, public ::testing::WithParamInterface<BadLibrary> {};

TEST_P(BadLibraries, FailAndNameTheLibraryAndSymbol) {
  const BadLibrary& c = GetParam();
  put(c.file, c.text);
  // The libraries are archived but never linked, so a call to a function defined higher up does
  // not stop the build and is left for the check to find.
  Result r = checkSymbols(build(c.folders));
  EXPECT_EQ(r.status, 1) << r.output;
  for (const std::string& line : c.expected)
    EXPECT_NE(r.output.find(line + "\n"), std::string::npos) << line << " in\n" << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    LayerCheck, BadLibraries,
    ::testing::Values(
        // A declaration of its own, so that no include shows the edge.
        BadLibrary{"TheBottomCallsTheTop", "base/later.cpp",
                   "int topValue();\nint later() { return topValue(); }\n",
                   {"base", "middle", "host", "top"},
                   {"libbase.a (base) uses what libtop.a (top) defines, which is not below it:",
                    "  topValue()"}},
        BadLibrary{"TheHostCallsTheDoor", "host/lines/display.cpp",
                   "int middleValue();\nint shown() { return middleValue(); }\n",
                   {"base", "middle", "host", "top"},
                   {"libhost.a (host) uses what libmiddle.a (middle) defines, which is not below it:",
                    "  middleValue()"}},
        BadLibrary{"ALineCallsAConsole", "host/lines/keys.cpp",
                   "int consoleValue();\nint keys() { return consoleValue(); }\n",
                   {"base", "middle", "host/text", "host/lines", "host/console", "top"},
                   {"liblines.a (host/lines) uses what libconsole.a (host/console) defines, which is not "
                    "below it:",
                    "  consoleValue()"}},
        BadLibrary{"AFolderWithNoLibrary", "base/base.cpp", "int baseValue() { return 1; }\n",
                   {"base", "middle", "top"},
                   {"host/console has sources but no library was given for it",
                    "host/lines has sources but no library was given for it",
                    "host/text has sources but no library was given for it"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
