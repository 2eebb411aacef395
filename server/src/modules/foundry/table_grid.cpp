/*
 * Turns the word boxes read from a picture of a table into rows of cell texts, and merges two
 * readings of the same picture into one. rebuild_table drops unsure words and drawn rules and
 * takes the median word height as its scale. It then groups words into lines with grid_lines,
 * joins close words into cells with grid_cells, derives column ranges with grid_columns and places
 * each cell with grid_column_of. merge_word_readings matches the words of the second reading to
 * those of the first by box overlap through grid_same_word.
 */
#include "modules/foundry/table_grid.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace vantlock::api::foundry {

namespace {

// On the reader's 0 to 100 scale; rebuild_table drops words below it.
constexpr float kGridMinConfidence = 20.0F;
constexpr double kGridRowOverlap = 0.5; // of the lower of the two heights
constexpr double kGridCellGap = 0.8;    // of the typical word height: wider gaps end a cell

// A drawn rule or border that the reader took for text: a lone pipe, or a run of dashes, underscores or
// equals signs. A single dash stays: tables write "-" or "—" for "none".
bool grid_rule_word(std::string_view text) {
    if (text == "|" || text == "||" || text == "\xC2\xA6") {
        return true;
    }
    // An em or en dash counts as one mark although it is three bytes, and any other character
    // makes the word text. A rule needs three marks or more: "—" and "==" stay words, "———" and
    // "---" are rules.
    std::size_t marks = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto rest = text.substr(i);
        if (rest.starts_with("\xE2\x80\x94") || rest.starts_with("\xE2\x80\x93")) { // em and en dashes
            i += 3;
        } else if (std::string_view("-_=|~").find(text[i]) != std::string_view::npos) {
            i += 1;
        } else {
            return false;
        }
        ++marks;
    }
    return marks >= 3;
}

struct GridCell {
    // left and right grow as words join the cell; text is their words joined by spaces.
    int left = 0;
    int right = 0;
    std::string text;
};

struct GridLine {
    // top and bottom widen as words join, so the band the next word is compared with grows.
    int top = 0;
    int bottom = 0;
    std::vector<WordBox> words;
    std::vector<GridCell> cells;
};

int grid_height(const WordBox &word) {
    // Never below 1, so thresholds derived from heights stay positive.
    return std::max(1, word.bottom - word.top);
}

int grid_overlap(int a_from, int a_to, int b_from, int b_to) {
    // Negative when the ranges do not meet, the gap between them negated: 0–10 and 15–20 give -5.
    return std::min(a_to, b_to) - std::max(a_from, b_from);
}

// Lines of words, top to bottom, each word in the line its box overlaps most of.
std::vector<GridLine> grid_lines(std::vector<WordBox> words) {
    // Sorted by vertical centre (top + bottom, twice the centre) and then by left edge, so each
    // word needs comparing only with the last line, whose centres are the nearest above.
    std::sort(words.begin(), words.end(), [](const WordBox &a, const WordBox &b) {
        return std::pair(a.top + a.bottom, a.left) < std::pair(b.top + b.bottom, b.left);
    });
    std::vector<GridLine> lines;
    for (auto &word : words) {
        if (!lines.empty()) {
            auto &line = lines.back();
            // The overlap needed is half the smaller of the word's height and the line's current
            // height. Example: a word at 100–120 joins a line at 105–125 (overlap 15 ≥ 10), and
            // the line becomes 100–125.
            const auto lower = std::min(grid_height(word), std::max(1, line.bottom - line.top));
            if (grid_overlap(word.top, word.bottom, line.top, line.bottom) >= kGridRowOverlap * lower) {
                line.top = std::min(line.top, word.top);
                line.bottom = std::max(line.bottom, word.bottom);
                line.words.push_back(std::move(word));
                continue;
            }
        }
        GridLine line;
        line.top = word.top;
        line.bottom = word.bottom;
        line.words.push_back(std::move(word));
        lines.push_back(std::move(line));
    }
    return lines;
}

// Joins the words of a line into cells: a gap wider than `gap` pixels starts the next cell.
void grid_cells(GridLine &line, double gap) {
    // Words are taken left to right; a word joins the last cell when its gap from the cell's right
    // edge is at most `gap`, overlaps included. With a typical height of 20 the gap is 16: a word
    // 12 px after the cell joins it, one 20 px after starts a new cell.
    std::sort(line.words.begin(), line.words.end(), [](const WordBox &a, const WordBox &b) { return a.left < b.left; });
    for (const auto &word : line.words) {
        if (!line.cells.empty() && word.left - line.cells.back().right <= gap) {
            auto &cell = line.cells.back();
            cell.text += ' ';
            cell.text += word.text;
            cell.right = std::max(cell.right, word.right);
            continue;
        }
        line.cells.push_back({word.left, word.right, word.text});
    }
}

// The horizontal ranges of the columns: the cells' ranges merged wherever they overlap.
std::vector<std::pair<int, int>> grid_columns(const std::vector<GridLine> &lines, bool only_split_lines) {
    std::vector<std::pair<int, int>> ranges;
    for (const auto &line : lines) {
        // With only_split_lines, lines of a single cell are left out, so a title spanning several
        // columns cannot merge them into one range.
        if (only_split_lines && line.cells.size() < 2) {
            continue;
        }
        for (const auto &cell : line.cells) {
            ranges.emplace_back(cell.left, cell.right);
        }
    }
    // Sorted by left edge, a range starting before the current column's right end extends it;
    // ranges that only touch stay apart. Example: (10,50), (40,80), (90,120) give (10,80) and
    // (90,120).
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int, int>> columns;
    for (const auto &range : ranges) {
        if (!columns.empty() && range.first < columns.back().second) {
            columns.back().second = std::max(columns.back().second, range.second);
        } else {
            columns.push_back(range);
        }
    }
    return columns;
}

// The column a cell belongs to: the one it overlaps most, else the nearest (a negative overlap is the gap).
std::size_t grid_column_of(const GridCell &cell, const std::vector<std::pair<int, int>> &columns) {
    // Ties keep the earlier column; since a gap gives a negative overlap, a cell outside every
    // column goes to the nearest one.
    std::size_t best = 0;
    for (std::size_t i = 1; i < columns.size(); ++i) {
        if (grid_overlap(cell.left, cell.right, columns[i].first, columns[i].second) >
            grid_overlap(cell.left, cell.right, columns[best].first, columns[best].second)) {
            best = i;
        }
    }
    return best;
}

long long grid_area(const WordBox &word) {
    // A negative width or height counts as 0, so such a box has no area.
    return static_cast<long long>(std::max(0, word.right - word.left)) * std::max(0, word.bottom - word.top);
}

bool grid_same_word(const WordBox &a, const WordBox &b) {
    // Two boxes are the same word when they intersect and the intersection covers at least half
    // the smaller box. Example: two 10×10 boxes offset by 5 px share 5×10 = 50, and 2×50 ≥ 100, so
    // they match.
    const auto width = grid_overlap(a.left, a.right, b.left, b.right);
    const auto height = grid_overlap(a.top, a.bottom, b.top, b.bottom);
    if (width <= 0 || height <= 0) {
        return false;
    }
    return 2 * static_cast<long long>(width) * height >= std::min(grid_area(a), grid_area(b));
}

} // namespace

std::vector<WordBox> merge_word_readings(std::vector<WordBox> first, const std::vector<WordBox> &second) {
    // Only the first reading's own words are searched, so words added from the second reading are
    // not matched against each other. On a match the surer word replaces the first's in place, and
    // a tie keeps the first reading's word.
    const auto known = first.size();
    for (const auto &word : second) {
        const auto same = std::find_if(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(known),
                                       [&word](const WordBox &seen) { return grid_same_word(seen, word); });
        if (same == first.begin() + static_cast<std::ptrdiff_t>(known)) {
            first.push_back(word);
        } else if (word.confidence > same->confidence) {
            *same = word;
        }
    }
    return first;
}

Result<TableRows> rebuild_table(std::vector<WordBox> words) {
    // Each word's text is trimmed in place before the tests, so kept words carry trimmed text.
    // Dropped are empty texts, low confidence, rules, and boxes of zero or negative width or
    // height.
    std::erase_if(words, [](WordBox &word) {
        word.text = std::string(trim(word.text));
        return word.text.empty() || word.confidence < kGridMinConfidence || grid_rule_word(word.text) ||
               word.right <= word.left || word.bottom <= word.top;
    });
    if (words.empty()) {
        return failed(std::string("No text was found in the image."));
    }
    std::vector<int> heights;
    for (const auto &word : words) {
        heights.push_back(grid_height(word));
    }
    // nth_element puts the median (the upper middle one for an even count) at size / 2. Example:
    // heights 10, 12 and 30 give 12, and a cell gap of 9.6 px.
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
    const auto typical_height = heights[heights.size() / 2];

    auto lines = grid_lines(std::move(words));
    for (auto &line : lines) {
        grid_cells(line, kGridCellGap * typical_height);
    }
    // Columns come from multi-cell lines first; if fewer than two result, for instance when every
    // line has a single cell, all lines are used.
    auto columns = grid_columns(lines, true);
    if (columns.size() < 2) {
        columns = grid_columns(lines, false);
    }
    if (columns.size() < 2) {
        return failed(std::string("The text in the image is not set out in columns, so no table could be rebuilt "
                                  "from it."));
    }
    TableRows rows;
    rows.reserve(lines.size());
    for (const auto &line : lines) {
        std::vector<std::string> row(columns.size());
        for (const auto &cell : line.cells) {
            // Cells of one line that fall in the same column are joined with a space, left to
            // right, since grid_cells sorted them.
            auto &text = row[grid_column_of(cell, columns)];
            text += text.empty() ? cell.text : " " + cell.text;
        }
        const auto filled = std::count_if(row.begin(), row.end(), [](const auto &text) { return !text.empty(); });
        // Only lines before the first kept row are dropped for filling fewer than two columns;
        // sparse lines after it stay as rows of values.
        if (rows.empty() && filled < 2) {
            continue; // a title or caption above the table
        }
        rows.push_back(std::move(row));
    }
    // The first kept row is the header, so at least one more row is needed for values.
    if (rows.size() < 2) {
        return failed(std::string("Only one row of a table was found in the image; a table needs a header row and "
                                  "at least one row of values."));
    }
    return rows;
}

} // namespace vantlock::api::foundry
