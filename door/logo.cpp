#include "door/logo.h"

#include <string_view>

namespace {

constexpr char FULL_BLOCK = '\xDB';
constexpr char UPPER_HALF = '\xDF';
constexpr char HORIZONTAL = '\xC4';
constexpr char VERTICAL = '\xB3';
constexpr char TOP_LEFT = '\xDA';
constexpr char TOP_RIGHT = '\xBF';
constexpr char BOTTOM_LEFT = '\xC0';
constexpr char BOTTOM_RIGHT = '\xD9';
constexpr int INNER_WIDTH = 34;
constexpr int GLYPH_ROWS = 5;

struct Glyph {
  char letter;
  std::string_view rows[GLYPH_ROWS];
};

constexpr Glyph GLYPHS[] = {
    {'A', {".###.", "#...#", "#####", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "####.", "#...#", "####."}},
    {'C', {".####", "#....", "#....", "#....", ".####"}},
    {'E', {"#####", "#....", "####.", "#....", "#####"}},
    {'K', {"#...#", "#..#.", "###..", "#..#.", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "####.", "#..#.", "#...#"}},
    {'Y', {"#...#", ".#.#.", "..#..", "..#..", "..#.."}},
};

const Glyph& glyphFor(char letter) {
  for (const Glyph& g : GLYPHS)
    if (g.letter == letter) return g;
  return GLYPHS[0];
}

// One band of the name: five rows of letters and a shadow row, each row a
// string of '#' (letter), '=' (shadow) and '.' (blank), centred in the frame.
std::array<std::string, GLYPH_ROWS + 1> bandCells(std::string_view word, int gap) {
  std::array<std::string, GLYPH_ROWS + 1> rows;
  for (size_t i = 0; i < word.size(); ++i) {
    const Glyph& g = glyphFor(word[i]);
    for (int r = 0; r < GLYPH_ROWS; ++r) {
      if (i > 0) rows[r] += std::string(gap, '.');
      rows[r] += g.rows[r];
    }
  }
  // The shadow falls under every column whose letter reaches the bottom row.
  for (char c : rows[GLYPH_ROWS - 1]) rows[GLYPH_ROWS] += c == '#' ? '=' : '.';
  for (auto& row : rows) {
    int left = (INNER_WIDTH - static_cast<int>(row.size())) / 2;
    row = std::string(left, '.') + row;
    row.resize(INNER_WIDTH, '.');
  }
  return rows;
}

// Turns a row of cells into display text, switching colour only where it
// changes: letters in the band's colour, shadow and blanks in the shade.
std::string bandRowText(const std::string& cells, std::string_view letterColour, std::string_view shadeColour) {
  std::string text;
  std::string_view current;
  for (char c : cells) {
    std::string_view want = c == '#' ? letterColour : shadeColour;
    if (want != current) {
      text += want;
      current = want;
    }
    text += c == '#' ? FULL_BLOCK : c == '=' ? UPPER_HALF : ' ';
  }
  return text;
}

}  // namespace

std::string logoHeader() { return "@X0F     Quenlowe Presents...."; }

std::array<std::string, LOGO_FRAME_LINES> logoFrameLines() {
  const std::string margin(21, ' ');
  std::array<std::string, LOGO_FRAME_LINES> lines;
  lines[0] = "@X0F" + margin + "@X0A" + TOP_LEFT + std::string(INNER_WIDTH, HORIZONTAL) + TOP_RIGHT;
  auto top = bandCells("BECK", 2);
  auto bottom = bandCells("ONARY", 1);
  for (int r = 0; r < 12; ++r) {
    std::string inner = r < 6 ? bandRowText(top[r], "@X04", "@X07") : bandRowText(bottom[r - 6], "@X09", "@X0F");
    // The first ten frame lines set white before the margin; the rest start
    // with the margin itself.
    std::string prefix = r + 1 < 10 ? "@X0F" : "";
    lines[r + 1] = prefix + margin + "@X0A" + VERTICAL + inner + "@X0A" + VERTICAL;
  }
  lines[13] = margin + "@X0A" + BOTTOM_LEFT + std::string(INNER_WIDTH, HORIZONTAL) + BOTTOM_RIGHT;
  return lines;
}
