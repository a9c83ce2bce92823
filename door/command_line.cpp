#include "door/command_line.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 11> HOST_SETTINGS = {
    "COM1", "COM2", "COM3", "COM4", "CONSOLE", "SPEAKER", "PAGE_COMMAND", "DROPFILE", "DOOR32_LINE", "LOG", "HOURS"};

bool isHostSetting(std::string_view word, std::string& name, std::string& value) {
  size_t eq = word.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view key = word.substr(0, eq);
  for (std::string_view known : HOST_SETTINGS) {
    if (key == known) {
      name = "BECKONARY_" + std::string(key);
      value = std::string(word.substr(eq + 1));
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> takeHostSettingWords(std::vector<std::string>& words) {
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<std::string> kept;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string name, value;
    // The first word is always the configuration file's name.
    if (i > 0 && isHostSetting(words[i], name, value)) settings.emplace_back(name, value);
    else kept.push_back(words[i]);
  }
  words = std::move(kept);
  return settings;
}

bool readPagesWords(const std::vector<std::string>& words, size_t& count,
                    std::vector<std::pair<std::string, std::string>>& settings, std::string& problem) {
  count = 20;
  bool counted = false;
  for (size_t i = 1; i < words.size(); ++i) {
    std::string name, value;
    if (isHostSetting(words[i], name, value)) {
      settings.emplace_back(name, value);
      continue;
    }
    const std::string& word = words[i];
    const bool digits = !word.empty() && word.size() <= 9 && word.find_first_not_of("0123456789") == std::string::npos;
    if (counted || !digits || std::stoul(word) == 0) {
      problem = "--pages takes one number of pages (1 or more), then settings such as LOG=PATH; not \"" + word + "\"";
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
