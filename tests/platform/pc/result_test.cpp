// A result nobody looks at must not build: the types carry [[nodiscard]]
// themselves and the build turns the warning into an error, so a function
// added tomorrow is covered without anyone remembering to mark it. Each case
// is compiled with the project's own options.
#include "platform/pc/result.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/door_process.h"

namespace {

// Outcome of one compiler run; ok stays false unless the compiler exits by itself with status 0.
struct Compiled {
  bool ok = false;
  std::string output;
};

// Wraps body in a function and has the compiler check it. step() and number() are only declared,
// which is enough because -fsyntax-only never links.
Compiled compile(const test::TempDir& dir, const std::string& body) {
  // The newline after body matters: a case ending in a // comment would otherwise swallow the
  // closing brace.
  dir.write("case.cpp", "#include \"platform/pc/result.h\"\n"
                        "pc::Result step();\n"
                        "pc::ErrorOr<int> number();\n"
                        "void caller() {\n" + body + "\n}\n");
  // popen reads standard output only, so 2>&1 is needed to capture the diagnostics.
  const std::string command = std::string(TEST_CXX_COMPILER) + " -std=c++20 " + TEST_CXX_OPTIONS + " -fsyntax-only -I" +
                              BECKONARY_SOURCE_DIR + " " + dir.file("case.cpp") + " 2>&1";
  Compiled c;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return c;
  std::array<char, 4096> buffer;
  // Drains the pipe to its end before pclose, so long diagnostics cannot block the compiler on a
  // full pipe.
  for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), p)) > 0;) c.output.append(buffer.data(), n);
  const int status = pclose(p);
  c.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return c;
}

TEST(ResultTest, ADroppedResultDoesNotBuildAndALookedAtOneDoes) {
  struct Case {
    const char* body;
    bool builds;
  };
  const Case cases[] = {
      {"step();", false},
      {"number();", false},
      {"if (!step()) return;", true},
      {"if (pc::ErrorOr<int> n = number()) (void)*n;", true},
      {"(void)step();  // said on purpose", true},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    Compiled got = compile(dir, c.body);
    EXPECT_EQ(got.ok, c.builds) << c.body << "\n" << got.output;
    // A missing header or a typo would also stop the build, so a rejected case must name nodiscard
    // in its output.
    if (!c.builds) {
      EXPECT_NE(got.output.find("nodiscard"), std::string::npos) << got.output;
    }
  }
}

TEST(ResultTest, AFailurePassedOnKeepsItsReason) {
  auto read = []() -> pc::Result { return pc::failure("No such file or directory"); };
  auto open = [&]() -> pc::ErrorOr<int> {
    // The failed Result becomes an ErrorOr<int> here, and error() below turns it back; the reason
    // must survive both conversions.
    if (pc::Result r = read(); !r) return r;
    return 3;
  };
  pc::ErrorOr<int> opened = open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.reason(), "No such file or directory");
  pc::Result back = opened.error();
  EXPECT_FALSE(back);
  EXPECT_EQ(back.reason(), "No such file or directory");
  EXPECT_EQ(*pc::ErrorOr<int>(7), 7);
  // Success has an empty reason, in both types.
  EXPECT_EQ(pc::ErrorOr<int>(7).reason(), "");
  EXPECT_TRUE(pc::Result{});
  EXPECT_EQ(pc::Result{}.reason(), "");
}

}  // namespace
