#include "door/command_line.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 9> HOST_SETTINGS = {"COM1",    "COM2",    "COM3",         "COM4",
                                                           "CONSOLE", "SPEAKER", "PAGE_COMMAND", "DROPFILE",
                                                           "DOOR32_LINE"};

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

std::string joinWords(const std::vector<std::string>& words) {
  std::string tail;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += words[i];
  }
  return tail;
}
