#include "door/command_line.h"

#include <array>

namespace {

constexpr std::string_view PREFIX = "BECKONARY_";

// The one list of the door's host settings: a word or a variable naming
// anything else is refused.
constexpr std::array<std::string_view, 11> HOST_SETTINGS = {
    "COM1",     "COM2",        "COM3", "COM4",  "CONSOLE", "SPEAKER", "PAGE_COMMAND",
    "DROPFILE", "DOOR32_LINE", "LOG",  "HOURS"};

// Keywords as the start-up finds them: anywhere in the upper-cased tail.
constexpr std::array<std::string_view, 9> KEYWORDS = {"PCB121", "PCB122",  "DOORSYS", "DOOR32", "WILDCAT",
                                                      "NETWORK", "LOCAL", "RBBS",    "PS2"};

std::string upperCased(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// NAME of a NAME=VALUE word: a letter, then letters, digits and underscores.
bool settingShaped(std::string_view word, std::string_view& name, std::string_view& value) {
  size_t eq = word.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  name = word.substr(0, eq);
  value = word.substr(eq + 1);
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  return true;
}

}  // namespace

std::span<const std::string_view> hostSettingNames() { return HOST_SETTINGS; }

SettingWords takeHostSettingWords(std::vector<std::string>& words) {
  SettingWords found;
  std::vector<std::string> kept;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view name, value;
    // The first word is always the configuration file's name.
    if (i == 0 || !settingShaped(words[i], name, value)) {
      kept.push_back(words[i]);
      continue;
    }
    std::string key = upperCased(name);
    if (key == "IRQ" || key == "ADDR") {
      kept.push_back(words[i]);  // the door's own port keywords
      continue;
    }
    if (std::string_view(key).starts_with(PREFIX)) key.erase(0, PREFIX.size());
    bool known = false;
    for (std::string_view setting : HOST_SETTINGS) known = known || key == setting;
    if (known) found.settings.push_back({std::string(PREFIX) + key, std::string(name), std::string(value)});
    else found.unknown.push_back(words[i]);
  }
  words = std::move(kept);
  return found;
}

std::vector<std::string> unusedWords(const std::vector<std::string>& words) {
  std::vector<std::string> unused;
  for (size_t i = 1; i < words.size(); ++i) {
    std::string rest = upperCased(words[i]);
    // The port options run to the end of their word.
    for (std::string_view option : {"IRQ=", "ADDR=&H"})
      if (size_t at = rest.find(option); at != std::string::npos) rest.erase(at);
    for (std::string_view keyword : KEYWORDS)
      for (size_t at; (at = rest.find(keyword)) != std::string::npos;) rest.erase(at, keyword.size());
    if (!rest.empty()) unused.push_back(words[i]);
  }
  return unused;
}

bool readPagesWords(const std::vector<std::string>& words, size_t& count, std::vector<SettingWord>& settings,
                    std::string& problem) {
  count = 20;
  bool counted = false;
  // The settings as a door's command line has them; the first word stands
  // where the configuration file would.
  std::vector<std::string> rest = words;
  SettingWords given = takeHostSettingWords(rest);
  if (!given.unknown.empty()) {
    problem = "unknown setting '" + given.unknown.front() + "'";
    return false;
  }
  settings = given.settings;
  for (size_t i = 1; i < rest.size(); ++i) {
    const std::string& word = rest[i];
    const bool digits = !word.empty() && word.size() <= 9 && word.find_first_not_of("0123456789") == std::string::npos;
    if (counted || !digits || std::stoul(word) == 0) {
      problem = "--pages takes one number of pages (1 or more) and settings such as LOG=PATH, not '" + word + "'";
      return false;
    }
    count = std::stoul(word);
    counted = true;
  }
  return true;
}

std::string joinWords(const std::vector<std::string>& words) {
  std::string tail;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += words[i];
  }
  return tail;
}
