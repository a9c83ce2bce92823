/*
 * Carries out one text or prompt command per call, all through the shared door record: runUtility
 * matches utilityCommand, works on utilityInput and leaves its result in utilityOutput. The two
 * prompts read a key through askOneKey instead and then wipe their own row with erasePromptLine. A
 * command that matches nothing leaves utilityOutput as it was.
 */
#include "call/utility.h"

#include <string>

#include "call/display.h"
#include "call/line_input.h"
#include "common/door_state.h"
#include "common/local_screen.h"
#include "common/number_text.h"
#include "platform/pc/machine.h"
#include "screen/windows.h"
#include "startup/startup.h"

namespace {

constexpr std::string_view MORE_PROMPT = "More [@X0CY@X0E]es, [@X0CN@X0E]o, [@X0CC@X0E]ontinous? ";
constexpr std::string_view PRESS_KEY_PROMPT = "                         Press [@X0CANY KEY@X0E] to continue:";

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

std::string upperCased(std::string s) {
  for (char& c : s)
    if (isLower(c)) c = static_cast<char>(c - 32);
  return s;
}

std::string lowerCased(std::string s) {
  for (char& c : s)
    if (isUpper(c)) c = static_cast<char>(c + 32);
  return s;
}

std::string trimmedLeft(const std::string& s) {
  size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

std::string trimmedRight(const std::string& s) {
  size_t last = s.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : s.substr(0, last + 1);
}

// Compares the leading letters only, so LTRIM and LTRI both match LTRI, while the shorter LTR does
// not.
bool commandIs(std::string_view letters) { return door.utilityCommand.compare(0, letters.size(), letters) == 0; }

// erasePromptLine wipes only the row the cursor is on, so the cursor must still be on the prompt's
// row once the key is in.
void askOneKey(std::string_view prompt) {
  door.suppressEnterNewline = 1;
  displayText(prompt, 0, 0, 14);
  int maximum = SINGLE_KEY;
  readLine("", maximum, 14);
}

void morePrompt() {
  askOneKey(MORE_PROMPT);
  door.inputResult = upperCased(door.inputResult);
  // Any other answer, an empty one included, counts as Y.
  if (door.inputResult != "Y" && door.inputResult != "N" && door.inputResult != "C") door.inputResult = "Y";
  door.utilityOutput = door.inputResult;
  erasePromptLine();
}

void pressAnyKey() {
  askOneKey(PRESS_KEY_PROMPT);
  erasePromptLine();
}

void properName() {
  if (door.utilityInput.empty()) return;
  std::string w = trimmedRight(trimmedLeft(door.utilityInput));
  if (!w.empty() && isLower(w[0])) w[0] = static_cast<char>(w[0] - 32);
  // 1-based walk; the bound is fixed before the loop. A separator at the very
  // end has nothing after it to raise.
  const size_t n = w.size();
  for (size_t i = 2; i <= n; ++i) {
    char c = w[i - 1];
    if (c == '.' || c == '\'' || c == ' ') {
      if (i < n && isLower(w[i])) w[i] = static_cast<char>(w[i] - 32);
      // Steps over the character after the separator; otherwise the next pass would lower the
      // capital just made. JOHN O'NEIL becomes John O'Neil this way.
      ++i;
    } else if (isUpper(c)) {
      w[i - 1] = static_cast<char>(c + 32);
    }
  }
  door.utilityOutput = w;
}

// XORs each byte with the key, repeated as needed, and with 80h, so a second run with the same key
// restores the input: 41h under key byte 4Eh gives 8Fh, and 8Fh gives 41h again.
void keyedTransform() {
  const std::string& input = door.utilityInput;
  const std::string& key = door.timeCheckFlag;
  if (input.empty() || key.empty()) {
    door.utilityOutput = input;
    return;
  }
  std::string out = input;
  for (size_t p = 0; p < out.size(); ++p)
    out[p] = static_cast<char>(static_cast<uint8_t>(input[p]) ^ static_cast<uint8_t>(key[p % key.size()]) ^ 0x80);
  door.utilityOutput = out;
}

}  // namespace

void runUtility() {
  door.utilityCommand = upperCased(door.utilityCommand);
  if (commandIs("LTRI")) door.utilityOutput = trimmedLeft(door.utilityInput);
  if (commandIs("RTRI")) door.utilityOutput = trimmedRight(door.utilityInput);
  if (commandIs("UPPE")) door.utilityOutput = upperCased(door.utilityInput);
  if (commandIs("LOWE")) door.utilityOutput = lowerCased(door.utilityInput);
  if (commandIs("DAYO")) door.utilityOutput = numberText(pc::machine().clock().localTime().weekday + 1);
  if (commandIs("MORE")) morePrompt();
  if (commandIs("PRES")) pressAnyKey();
  if (commandIs("EXIS")) door.utilityOutput = fileExists(door.utilityInput) ? "Y" : "N";
  if (commandIs("NAME")) properName();
  if (commandIs("CODE")) keyedTransform();
  // The two REVERSE commands are matched by longer names because their first seven letters are the
  // same.
  if (commandIs("REVERSECHAR")) door.utilityOutput = std::string(door.utilityInput.rbegin(), door.utilityInput.rend());
  if (commandIs("REVERSEBIT")) {
    std::string out = door.utilityInput;
    // Inverts the bits and keeps their order: 41h becomes BEh.
    for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ 0xFF);
    door.utilityOutput = out;
  }
}

void erasePromptLine() {
  int row = 0, column = 0;
  (void)getWindowCursor(door.currentWindow, row, column);
  // From column 5 this makes four erasures and ends at column 1; a column of 0 or 1 erases
  // nothing.
  for (int k = 1; k < column; ++k) {
    localPrint("\b \b", 0);
    if (door.baudRate != 1) sendToCaller("\b \b");
  }
}
