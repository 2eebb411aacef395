#pragma once

#include "common/result.hpp"
#include "modules/foundry/csv_writer.hpp"

#include <string>
#include <vector>

namespace vantlock::api::foundry {

// A word found in a picture: its box in pixels (y grows downwards, `right` and `bottom` exclusive), its text and
// how sure the reader was of it (0 to 100).
struct WordBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    std::string text;
    float confidence = 100;
};

// Two readings of the same picture made one: a word of the second reading that covers half of a word of the
// first (or more) is the same word, and the surer of the two is kept; the others are added. Each way of reading
// a page misses something the other finds (a lone digit, a header in white on a dark band).
std::vector<WordBox> merge_word_readings(std::vector<WordBox> first, const std::vector<WordBox> &second);

// Rebuilds the table the words were laid out in:
// - words the reader was hardly sure of, and drawn rules read as text (a lone "|", runs of dashes), are dropped;
// - rows are words whose boxes overlap vertically (by half the shorter height or more);
// - in a row, words closer than about a character's height are one cell's text, joined with spaces;
// - columns are the horizontal ranges those cells cover, merged across rows, so a gap between two columns is
//   one that no row bridges (rows with a single cell are left out of this, since a caption may span columns,
//   and are put in the column they overlap most);
// - rows at the top with a single cell (a title, a caption) are dropped, and the first row left is the header.
// Fails with a text for the user when no words are left, when they do not fall into at least two columns, or
// when there is no row of values under the header.
Result<TableRows> rebuild_table(std::vector<WordBox> words);

} // namespace vantlock::api::foundry
