// The table rebuilt from the boxes of words read in a picture, without reading any picture: the boxes are laid
// out here the way a screenshot of a table puts them.
#include "modules/foundry/table_grid.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace vantlock::api::foundry {
namespace {

// A word at (x, y): 10 pixels per character, 20 high.
WordBox word(int x, int y, const std::string &text, float confidence = 90) {
    return {x, y, x + 10 * static_cast<int>(text.size()), y + 20, text, confidence};
}

// Account | Region | ARR, a two-word cell, an empty cell, numbers set right.
std::vector<WordBox> accounts_table() {
    return {word(0, 0, "Account"), word(200, 0, "Region"), word(400, 0, "ARR"),
            word(0, 40, "Acme"),   word(46, 40, "Corp"),   word(200, 40, "EMEA"),
            word(400, 40, "1200"), word(0, 80, "Initech"), word(430, 80, "7")};
}

const TableRows kAccounts = {{"Account", "Region", "ARR"}, {"Acme Corp", "EMEA", "1200"}, {"Initech", "", "7"}};

TEST(TableGridTest, RowsAndColumnsComeBackFromTheWordBoxes) {
    struct Case {
        std::string name;
        std::vector<WordBox> words;
    };
    auto shuffled = accounts_table();
    std::reverse(shuffled.begin(), shuffled.end());
    auto uneven = accounts_table();
    for (std::size_t i = 0; i < uneven.size(); ++i) {
        const auto shift = static_cast<int>(i % 3) * 3; // baselines that wander a little, one word taller
        uneven[i].top += shift;
        uneven[i].bottom += shift;
    }
    uneven[5].top -= 6;
    auto noisy = accounts_table();
    noisy.push_back(word(150, 40, "|"));          // a drawn column border
    noisy.push_back(word(0, 62, "————————————")); // a drawn rule between rows
    noisy.push_back(word(300, 80, "%", 4));       // a smudge the reader was not sure of
    noisy.push_back(word(-40, -60, "Quarterly")); // a title above the table
    noisy.push_back(word(60, -60, "accounts"));
    const std::vector<Case> cases = {
        {"in reading order", accounts_table()},
        {"in any order", shuffled},
        {"with uneven baselines", uneven},
        {"with borders, rules, a smudge and a title", noisy},
    };
    for (const auto &c : cases) {
        const auto table = rebuild_table(c.words);
        ASSERT_TRUE(table.ok()) << c.name << ": " << table.error();
        EXPECT_EQ(*table, kAccounts) << c.name;
    }
}

TEST(TableGridTest, AColumnSomeRowsLeaveEmptyKeepsItsPlace) {
    // Notes is filled in one row only; the long first-column value does not reach into Owner.
    const std::vector<WordBox> words = {
        word(0, 0, "Name"),         word(250, 0, "Owner"), word(400, 0, "Notes"), word(0, 30, "Globex"),
        word(66, 30, "Industries"), word(250, 30, "Jane"), word(0, 60, "Bo"),     word(250, 60, "Ann"),
        word(400, 60, "renewal"),   word(476, 60, "due"),
    };
    const auto table = rebuild_table(words);
    ASSERT_TRUE(table.ok()) << table.error();
    EXPECT_EQ(*table,
              (TableRows{{"Name", "Owner", "Notes"}, {"Globex Industries", "Jane", ""}, {"Bo", "Ann", "renewal due"}}));
}

TEST(TableGridTest, TwoReadingsKeepEachWordOnceAndTheSurerReadingOfIt) {
    const std::vector<WordBox> sparse = {word(0, 0, "Name", 95), word(200, 0, "ARR", 95), word(0, 40, "Acme", 60)};
    const std::vector<WordBox> block = {word(2, 1, "Name", 90),  // the same word, a box a little off
                                        word(0, 41, "Acme", 96), // the same word, read with more certainty
                                        word(200, 40, "7", 97)}; // a word the first reading missed
    const auto merged = merge_word_readings(sparse, block);
    std::vector<std::pair<std::string, float>> read;
    read.reserve(merged.size());
    for (const auto &w : merged) {
        read.emplace_back(w.text, w.confidence);
    }
    EXPECT_EQ(read, (std::vector<std::pair<std::string, float>>{{"Name", 95}, {"ARR", 95}, {"Acme", 96}, {"7", 97}}));
    const auto table = rebuild_table(merged);
    ASSERT_TRUE(table.ok()) << table.error();
    EXPECT_EQ(*table, (TableRows{{"Name", "ARR"}, {"Acme", "7"}}));
}

TEST(TableGridTest, WhatIsNoTableFailsWithTheReason) {
    struct Case {
        std::string name;
        std::vector<WordBox> words;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no words", {}, "No text was found in the image."},
        {"only rules and smudges",
         {word(0, 0, "|"), word(0, 30, "-----"), word(40, 60, "x", 3)},
         "No text was found in the image."},
        {"a paragraph: one run of words per line",
         {word(0, 0, "The"), word(36, 0, "numbers"), word(0, 30, "are"), word(36, 30, "below"), word(0, 60, "soon")},
         "The text in the image is not set out in columns"},
        {"a header and nothing under it",
         {word(0, 0, "Name"), word(200, 0, "Owner"), word(400, 0, "ARR")},
         "Only one row of a table was found in the image"},
    };
    for (const auto &c : cases) {
        const auto table = rebuild_table(c.words);
        ASSERT_FALSE(table.ok()) << c.name;
        EXPECT_TRUE(table.error().starts_with(c.message)) << c.name << ": " << table.error();
    }
}

} // namespace
} // namespace vantlock::api::foundry
