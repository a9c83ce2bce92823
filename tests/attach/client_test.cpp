// The attach client on its own: a door's socket console on one side, the
// client on the other, and no machine anywhere. What the door's console was
// handed is what the client's console draws, and the client's keys reach the
// door.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "attach/client.h"
#include "platform/host/console/socket.h"
#include "platform/host/process/system_clock.h"
#include "platform/pc/machine.h"

namespace fs = std::filesystem;

namespace {

pc::TextScreen screenWith(std::string_view text, int row, uint8_t attribute, uint8_t cursorRow, uint8_t cursorColumn) {
  pc::TextScreen screen;
  for (size_t i = 0; i < screen.cells.size(); i += 2) screen.cells[i + 1] = 0x07;
  for (size_t c = 0; c < text.size(); ++c) {
    const size_t at = (static_cast<size_t>(row) * pc::TEXT_COLUMNS + c) * 2;
    screen.cells[at] = static_cast<uint8_t>(text[c]);
    screen.cells[at + 1] = attribute;
  }
  screen.cursorRow = cursorRow;
  screen.cursorColumn = cursorColumn;
  screen.cursorShape = 0x0607;
  return screen;
}

// What the client's console drew. It outlives the console, which the client
// deletes when it ends.
struct Drawn {
  std::mutex mutex;
  size_t seen = 0;  // how many of the wanted screens were drawn, in order
  pc::TextScreen last;
  bool drawnWithAMachine = false;
  bool typed = false;
};

// The client's console: notes what it is asked to draw and, once it has
// drawn the screens the test waits for, types the keys it was given.
class DrawnScreens : public pc::Console {
 public:
  DrawnScreens(Drawn& drawn, pc::Keyboard& keyboard, std::vector<pc::TextScreen> wanted,
               std::vector<std::string> keys)
      : drawn_(drawn), keyboard_(keyboard), wanted_(std::move(wanted)), keys_(std::move(keys)) {}

  void render(const pc::TextScreen& screen) override {
    std::lock_guard lock(drawn_.mutex);
    if (pc::machineInstalled()) drawn_.drawnWithAMachine = true;
    if (drawn_.seen < wanted_.size() && screen == wanted_[drawn_.seen]) ++drawn_.seen;
    drawn_.last = screen;
  }
  bool poll() override {
    std::lock_guard lock(drawn_.mutex);
    if (drawn_.seen == wanted_.size() && !drawn_.typed) {
      for (const std::string& key : keys_) keyboard_.push(key);
      drawn_.typed = true;
      return true;
    }
    return false;
  }
  void suspend() override {}
  void resume() override {}
  void restore() override {}

 private:
  Drawn& drawn_;
  pc::Keyboard& keyboard_;
  std::vector<pc::TextScreen> wanted_;
  std::vector<std::string> keys_;
};

TEST(AttachClient, DrawsTheDoorsScreenAndItsChangesAndSendsTheKeysWithNoMachine) {
  ASSERT_FALSE(pc::machineInstalled());
  setenv("BECKONARY_SPEAKER", "none", 1);
  char folderName[] = "/tmp/beckonary-attach-XXXXXX";
  const fs::path folder = mkdtemp(folderName);
  const std::string path = (folder / "node1.sock").string();

  // The door's side: a socket console handed two screens, the second a
  // change of one cell and the cursor.
  pc::Keyboard doorKeys;
  host::SystemClock clock;
  host::SocketConsole door(doorKeys, clock, path, nullptr);
  std::string reason;
  ASSERT_TRUE(door.start(reason)) << reason;
  const pc::TextScreen first = screenWith("HELLO \x82\xDB", 3, 0x1E, 3, 8);
  pc::TextScreen second = first;
  second.cells[(24 * pc::TEXT_COLUMNS + 79) * 2] = 'Z';  // the very last cell
  second.cells[(24 * pc::TEXT_COLUMNS + 79) * 2 + 1] = 0x4F;
  second.cursorRow = 24;
  second.cursorShape = 0x2000;  // hidden
  door.render(first);

  Drawn drawn;
  std::atomic<bool> ended = false;
  int exitCode = -1;
  std::thread client([&] {
    exitCode = attach::runAttachClient(path, [&](pc::Keyboard& keyboard) {
      return std::make_unique<DrawnScreens>(drawn, keyboard, std::vector<pc::TextScreen>{first, second},
                                            std::vector<std::string>{"a", std::string{'\0', 68},
                                                                     std::string(1, attach::DETACH_KEY)});
    });
    ended = true;
  });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool secondSent = false;
  while (!ended && std::chrono::steady_clock::now() < giveUp) {
    door.poll();
    // Once the client has drawn the first screen, the change goes as a
    // change.
    if (!secondSent) {
      std::lock_guard lock(drawn.mutex);
      if (drawn.seen == 1) {
        door.render(second);
        secondSent = true;
      }
    }
    usleep(1000);
  }
  if (!ended) {
    // Whatever went wrong, the client must not be left running.
    door.restore();
  }
  client.join();
  for (int i = 0; i < 50; ++i) door.poll();

  ASSERT_TRUE(ended);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(drawn.seen, 2u) << "both screens drawn, in order";
  EXPECT_TRUE(drawn.last == second);
  EXPECT_FALSE(drawn.last.cursorShown());
  EXPECT_FALSE(drawn.drawnWithAMachine);
  EXPECT_FALSE(pc::machineInstalled());
  EXPECT_EQ(doorKeys.readNoWait(), "a");
  EXPECT_EQ(doorKeys.readNoWait(), (std::string{'\0', 68}));
  EXPECT_TRUE(doorKeys.empty()) << "the detach key is the client's own";
  door.restore();
  unsetenv("BECKONARY_SPEAKER");
  fs::remove_all(folder);
}

}  // namespace
