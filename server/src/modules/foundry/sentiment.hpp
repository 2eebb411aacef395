#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantlock::api::foundry {

// How positive or negative a text reads, from -1 (negative) to 1 (positive), judged on this machine by a word
// list: each listed word counts with its weight, "very"/"really"/... before it strengthen it, "slightly"/...
// weaken it, and a negation ("not", "never", "don't", ...) up to three words before it turns it round at half
// strength ("not good" is mildly negative); a sentence break ends a negation. The score is the mean of the
// weighed words, 0 for text without any. Nothing for text with no words at all.
std::optional<double> lexicon_sentiment(std::string_view text);

// Scores a batch of texts, one score per text in order. The word list is the scorer a workspace always has;
// an AI provider, once a workspace can configure one, scores through the same interface.
class SentimentScorer {
public:
    virtual ~SentimentScorer() = default;
    virtual std::vector<std::optional<double>> score(const std::vector<std::string> &texts) = 0;
    // How the job result names the scorer: "lexicon".
    virtual std::string_view name() const = 0;
};

// The scorer the refresh uses.
std::unique_ptr<SentimentScorer> sentiment_scorer();

} // namespace vantlock::api::foundry
