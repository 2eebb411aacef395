#include "modules/foundry/sentiment.hpp"

#include <gtest/gtest.h>

namespace vantlock::api::foundry {
namespace {

TEST(SentimentTest, WordsNegationsAndIntensifiersMoveTheScore) {
    struct Case {
        std::string text;
        double low;
        double high;
    };
    const Case cases[] = {
        {"Great onboarding", 0.5, 1.0},
        {"Slow support", -1.0, -0.3},
        {"The CSV export times out and crashes", -1.0, -0.3},
        {"Please update our billing contact", 0.0, 0.0}, // nothing to judge: neutral
        {"not good", -0.5, -0.1},                        // a negation turns a word round at half strength
        {"It isn't working well, not fast at all", -0.5, -0.05},
        {"I don’t like the new reports", -0.5, -0.05}, // the typographic apostrophe
        {"No issues since the upgrade", 0.05, 0.5},    // a negated complaint reads mildly positive
        {"Not slow. Great team!", 0.0, 0.8},           // the sentence break ends the negation
        {"GOOD", 0.5, 0.7},
    };
    for (const auto &c : cases) {
        const auto score = lexicon_sentiment(c.text);
        ASSERT_TRUE(score.has_value()) << c.text;
        EXPECT_GE(*score, c.low) << c.text;
        EXPECT_LE(*score, c.high) << c.text;
    }
    EXPECT_GT(*lexicon_sentiment("very good"), *lexicon_sentiment("good"));
    EXPECT_LT(*lexicon_sentiment("slightly slow"), 0.0);
    EXPECT_GT(*lexicon_sentiment("slightly slow"), *lexicon_sentiment("slow"));
    // A strengthened word counts at most fully: (0.9 + 0.9 + 0.9 + 0.8 + 1) ÷ 5.
    EXPECT_NEAR(*lexicon_sentiment("awesome, amazing, perfect and the best ever! absolutely excellent"), 0.9, 1e-9);
}

TEST(SentimentTest, TextWithoutWordsHasNoScore) {
    for (const std::string text : {"", "   ", "...", "\n\t"}) {
        EXPECT_FALSE(lexicon_sentiment(text).has_value()) << "[" << text << "]";
    }
    const auto scores = sentiment_scorer()->score({"good", "", "bad"});
    ASSERT_EQ(scores.size(), 3U);
    EXPECT_GT(*scores[0], 0.0);
    EXPECT_FALSE(scores[1].has_value());
    EXPECT_LT(*scores[2], 0.0);
}

} // namespace
} // namespace vantlock::api::foundry
