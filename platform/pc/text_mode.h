// The colour text mode the machine starts in (mode 3), which every console
// draws: 80 columns by 25 rows, a character and an attribute byte a cell.
#pragma once

namespace pc {

inline constexpr int TEXT_COLUMNS = 80;
inline constexpr int TEXT_ROWS = 25;
inline constexpr int TEXT_CELL_BYTES = TEXT_COLUMNS * TEXT_ROWS * 2;

}  // namespace pc
