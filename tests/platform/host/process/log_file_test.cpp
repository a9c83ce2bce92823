// The log's file and system log: the line's form, values the door's texts
// cannot break, where the log goes, and a file that cannot be kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/process/log_file.h"
#include "platform/host/process/page_record.h"
#include "tests/support/door_process.h"

namespace {

struct Sent {
  bool error;
  std::string message;
};

// The log owns this object and destroys it with itself, so the entries go to a vector of the
// test's, which must outlive the log and can be read after it.
class RecordingSystemLog : public host::SystemLog {
 public:
  explicit RecordingSystemLog(std::vector<Sent>& sent) : sent_(sent) {}
  void send(bool error, const std::string& message) override { sent_.push_back({error, message}); }

 private:
  std::vector<Sent>& sent_;
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets an environment variable for a scope; unset when value is null.
class Environment {
 public:
  Environment(const char* name, const char* value) : name_(name) {
    // had_ keeps a variable that was set but empty apart from one that was unset, so the
    // destructor can put back either state. The old value is copied because setenv may invalidate
    // the pointer getenv returned.
    if (const char* old = getenv(name)) old_ = old, had_ = true;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~Environment() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// A POSIX zone string counts hours west of Greenwich, so its sign is the reverse of the offset in
// the log: NST3:30 gives -03:30. With IST-5:30, 22:11:51 plus 5:30 passes midnight, so the date
// moves to the 26th as well.
TEST(LogTime, IsLocalTimeWithItsOffset) {
  struct Case {
    const char* zone;
    const char* expected;
  };
  // 2026-12-25 22:11:51 UTC.
  const std::time_t when = 1798236711;
  for (const Case& c : {Case{"UTC0", "2026-12-25T22:11:51+00:00"}, Case{"CET-1", "2026-12-25T23:11:51+01:00"},
                        Case{"NST3:30", "2026-12-25T18:41:51-03:30"}, Case{"IST-5:30", "2026-12-26T03:41:51+05:30"}}) {
    Environment tz("TZ", c.zone);
    // A conversion need not notice a changed TZ by itself, so the zone is loaded here.
    tzset();
    EXPECT_EQ(host::logTime(when), c.expected) << c.zone;
  }
  // The last Environment has put TZ back by now; this makes the library follow it for later tests.
  tzset();
}

TEST(LogValue, IsPrintableUtf8QuotedWhereAReaderNeedsIt) {
  struct Case {
    std::string cp437;
    std::string value;
  };
  // Quotes go round an empty value and round one with a space, an equals sign, a quote or a
  // backslash; inner quotes and backslashes get a backslash in front. Unquoted, the final case
  // would read as extra fields, and a caller's text could pass for a node number and an event.
  // Removed control bytes do not call for quotes: redtext and twolines stay bare.
  const Case cases[] = {
      {"help", "help"},
      {"JOHN SMITH", "\"JOHN SMITH\""},
      {"", "\"\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"caf\x82", "caf\xc3\xa9"},                           // code page 437 e-acute
      {"red\x1b[31mtext\x1b[0m", "redtext"},                // an escape sequence left out
      {"two\r\nlines\x07\x08", "twolines"},                 // controls left out
      {"fake node=9 event=end", "\"fake node=9 event=end\""},
  };
  for (const Case& c : cases) EXPECT_EQ(host::logValue(c.cp437), c.value) << c.cp437;
}

TEST(LogLine, ReadsBackEveryValueTheLogWrites) {
  // Only values that lose nothing in logValue are listed, since removed control characters could
  // not come back. Each stands both in the middle of the line and at its end, so a following field
  // and the end of the line must both stop it.
  const std::vector<std::string> values = {"help", "JOHN SMITH", "", "a=b", "say \"hi\"", "back\\slash",
                                           "fake node=9 event=end", "trailing "};
  for (const std::string& v : values) {
    const std::string line = "2026-12-25T23:11:51+01:00 node=1 caller=" + host::logValue(v) + " event=page reason=" +
                             host::logValue(v);
    auto parsed = host::parseLogLine(line);
    ASSERT_TRUE(parsed) << line;
    EXPECT_EQ(parsed->time, "2026-12-25T23:11:51+01:00");
    EXPECT_EQ(parsed->field("caller"), v) << line;
    EXPECT_EQ(parsed->field("reason"), v) << line;
    EXPECT_EQ(parsed->field("event"), "page");
    EXPECT_EQ(parsed->field("node"), "1");
  }
  // In order: nothing at all, a time without fields, a quote never closed, words with no equals
  // sign, no event field, and a time that is too short.
  for (const char* broken : {"", "2026-12-25T23:11:51+01:00", "2026-12-25T23:11:51+01:00 node=1 caller=\"JOHN",
                             "2026-12-25T23:11:51+01:00 node=1 words without names event=page",
                             "2026-12-25T23:11:51+01:00 node=1 caller=x", "short node=1 event=page"})
    EXPECT_FALSE(host::parseLogLine(broken)) << broken;
}

TEST(LogPath, FollowsTheSettingThenTheStateFolders) {
  struct Case {
    const char* log;
    const char* xdg;
    const char* home;
    const char* path;
  };
  // An explicit path wins, and none turns the file off, shown as an empty path. An unset or empty
  // setting falls through to XDG_STATE_HOME, which counts only when absolute, then to .local/state
  // under HOME; without HOME there is no file.
  const Case cases[] = {
      {"/var/log/bbs/doors.log", "/xdg", "/home/sysop", "/var/log/bbs/doors.log"},
      {"none", "/xdg", "/home/sysop", ""},
      {nullptr, "/xdg", "/home/sysop", "/xdg/beckonary/beckonary.log"},
      {"", "/xdg", "/home/sysop", "/xdg/beckonary/beckonary.log"},
      {nullptr, nullptr, "/home/sysop", "/home/sysop/.local/state/beckonary/beckonary.log"},
      {nullptr, "relative/state", "/home/sysop", "/home/sysop/.local/state/beckonary/beckonary.log"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    Environment log("BECKONARY_LOG", c.log), xdg("XDG_STATE_HOME", c.xdg), home("HOME", c.home);
    EXPECT_EQ(host::logPath(), c.path) << (c.log ? c.log : "(unset)") << " " << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST(LogFile, AppendsWholeLinesAndHandsEachToTheSystemLog) {
  test::TempDir dir;
  const std::string path = dir.file("state/beckonary/beckonary.log");
  std::vector<Sent> sent;
  std::vector<std::string> complaints;
  // With the mask cleared, the modes checked below come from the log's own calls; a mask of 077
  // would give 0700 and 0600 by itself and prove nothing.
  const mode_t oldMask = umask(0);
  {
    host::LogFile log(path, std::make_unique<RecordingSystemLog>(sent),
                      [&](const std::string& line) { complaints.push_back(line); });
    ASSERT_TRUE(log.open());
    log.append(false, "node=1 caller=- event=start", 1798236711);
    log.append(true, "node=1 caller=- event=error message=x", 1798236712);
  }
  umask(oldMask);
  {
    // A second door on the same file appends after the first.
    host::LogFile log(path, nullptr, nullptr);
    ASSERT_TRUE(log.open());
    log.append(false, "node=2 caller=- event=start", 1798236713);
  }
  const std::string text = readAll(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  EXPECT_NE(text.find(" node=1 caller=- event=start\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(" node=2 caller=- event=start\n")) << text;
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0].error);
  EXPECT_EQ(sent[0].message, "node=1 caller=- event=start");
  EXPECT_TRUE(sent[1].error);
  EXPECT_TRUE(complaints.empty());
  // The folders the log made are the user's alone, and so is the file.
  struct stat st {};
  ASSERT_EQ(stat(dir.file("state").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(dir.file("state/beckonary").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// While the door starts, its events wait in memory: nothing is made on disk
// and nothing goes to the system log until the release (or the end), which
// writes them in their order with their own times, and later events go
// straight through.
TEST(LogFile, HeldEventsAreWrittenInTheirOrderWhenReleased) {
  // Both ways out of the hold are run: an explicit release with one more event after it, and the
  // destructor at the end of the block, which must write the two held events itself.
  for (bool released : {true, false}) {
    SCOPED_TRACE(released ? "released" : "ended while held");
    test::TempDir dir;
    const std::string path = dir.file("state/beckonary/beckonary.log");
    std::vector<Sent> sent;
    {
      host::LogFile log(path, std::make_unique<RecordingSystemLog>(sent), nullptr);
      log.hold();
      log.append(false, "node=1 caller=- event=start", 1798236711);
      log.append(true, "node=1 caller=- event=error message=x", 1798236712);
      EXPECT_FALSE(std::filesystem::exists(dir.file("state"))) << "the folder is made at the release";
      EXPECT_TRUE(sent.empty());
      if (released) {
        log.release();
        log.append(false, "node=1 caller=- event=end", 1798236713);
        EXPECT_EQ(sent.size(), 3u) << "after the release an event goes out at once";
      }
    }
    std::istringstream lines(readAll(path));
    std::vector<std::string> events;
    for (std::string line; std::getline(lines, line);) events.push_back(line);
    // The times are formatted from the moments passed to append, so stamps taken at the release
    // would not match.
    const std::vector<std::string> expected = {host::logTime(1798236711) + " node=1 caller=- event=start",
                                               host::logTime(1798236712) + " node=1 caller=- event=error message=x",
                                               host::logTime(1798236713) + " node=1 caller=- event=end"};
    EXPECT_EQ(events, std::vector<std::string>(expected.begin(), expected.begin() + (released ? 3 : 2)));
    ASSERT_EQ(sent.size(), released ? 3u : 2u);
    EXPECT_EQ(sent[0].message, "node=1 caller=- event=start");
    EXPECT_TRUE(sent[1].error);
  }
}

TEST(LogFile, LeavesTheModesOfWhatWasThere) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.file("shared"));
  // chmod sets the modes whatever the umask is. Both are wider than the 0700 and 0600 the log
  // gives to what it creates, so tightening them would show.
  chmod(dir.file("shared").c_str(), 0755);
  dir.write("shared/doors.log", "");
  chmod(dir.file("shared/doors.log").c_str(), 0640);
  host::LogFile log(dir.file("shared/doors.log"), nullptr, nullptr);
  ASSERT_TRUE(log.open());
  log.append(false, "node=1 caller=- event=start", 0);
  struct stat st {};
  ASSERT_EQ(stat(dir.file("shared").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(stat(dir.file("shared/doors.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(LogFile, ThatCannotBeKeptSaysSoOnceAndTheSystemLogStillGetsEveryEvent) {
  test::TempDir dir;
  dir.write("plain", "");
  mkfifo(dir.file("fifo").c_str(), 0600);
  struct Case {
    std::string path;
    bool opens;
    const char* said;
  };
  // The first path fails because plain is a regular file standing where a folder is needed.
  // /dev/full opens but refuses writes with a full-disk error, so its complaint is about writing,
  // not opening.
  for (const Case& c : {Case{dir.file("plain/beckonary.log"), false, "cannot open the log "},
                        Case{dir.file("fifo"), false, "cannot open the log "},  // nobody reads it: no wait
                        Case{"/dev/full", true, "cannot write the log /dev/full: "}}) {
    std::vector<Sent> sent;
    std::vector<std::string> complaints;
    host::LogFile log(c.path, std::make_unique<RecordingSystemLog>(sent),
                      [&](const std::string& line) { complaints.push_back(line); });
    EXPECT_EQ(log.open(), c.opens) << c.path;
    // Three events behind the same failure must give one complaint but three system log entries.
    for (int i = 0; i < 3; ++i) log.append(false, "node=1 caller=- event=start", 0);
    ASSERT_EQ(complaints.size(), 1u) << c.path;
    EXPECT_EQ(complaints[0].rfind(c.said, 0), 0u) << complaints[0];
    EXPECT_EQ(sent.size(), 3u) << c.path;
  }
}

TEST(PageRecordLine, FitsEightyColumnsWithEveryOutcome) {
  struct Case {
    std::string line;
    std::string shown;
  };
  const std::string head = "2026-12-25T23:11:51+01:00 node=3 caller=\"JOHN SMITH\" event=page ";
  // The widths are 16 for date and minute, 4 for the node, 18 for the name, 12 for the outcome and
  // 26 for the reason; gaps of 2, 1 and 1 after node, name and outcome bring the total to 80. The
  // ellipsis takes one column of its field, though three bytes in UTF-8, so a long name keeps 17
  // characters and a long reason 25.
  const Case cases[] = {
      {head + "result=answered where=terminal reason=help",
       "2026-12-25 23:11   3  JOHN SMITH         answered     help"},
      {head + "result=unanswered reason=\"need a file\"",
       "2026-12-25 23:11   3  JOHN SMITH         not answered need a file"},
      {head + "result=away reason=\"\"", "2026-12-25 23:11   3  JOHN SMITH         away"},
      {"2026-12-25T23:11:51+01:00 node=12 caller=\"A CALLER WITH A NAME FAR TOO LONG\" event=page result=away "
       "reason=\"a reason of forty characters, all of it!\"",
       "2026-12-25 23:11  12  A CALLER WITH A N\u2026 away         a reason of forty charact\u2026"},
  };
  for (const Case& c : cases) {
    auto parsed = host::parseLogLine(c.line);
    ASSERT_TRUE(parsed) << c.line;
    EXPECT_EQ(host::pageRecordLine(*parsed), c.shown);
  }
  // An event other than a page gives an empty string, so a caller can tell that there is nothing
  // to show for it.
  auto start = host::parseLogLine("2026-12-25T23:11:51+01:00 node=3 caller=x event=start board=PCB14");
  ASSERT_TRUE(start);
  EXPECT_EQ(host::pageRecordLine(*start), "");
}

}  // namespace
