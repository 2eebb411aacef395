/*
 * Scores how positive or negative a text reads from a fixed word list. tokens splits the text into
 * lower-cased words, with an empty token at each sentence break. lexicon_sentiment looks each word
 * up in a weight map built on first use, scales it by a strengthening or weakening word just
 * before it, flips it at half strength for a negation a few words back in the same sentence,
 * clamps it to [-1, 1] and returns the mean. LexiconScorer applies that to each text of a batch
 * behind the SentimentScorer interface, and sentiment_scorer hands out a new one.
 */
#include "modules/foundry/sentiment.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace vantlock::api::foundry {

namespace {

// A weight between -1 and 1; positive words are above zero.
struct Weighted {
    std::string_view word;
    double weight;
};

// The words customer text turns on (tickets, notes, survey comments, e-mails), with their weight.
constexpr Weighted kWords[] = {
    {"good", 0.6},         {"great", 0.8},         {"excellent", 0.9},      {"amazing", 0.9},
    {"awesome", 0.9},      {"fantastic", 0.9},     {"wonderful", 0.9},      {"perfect", 0.9},
    {"outstanding", 0.9},  {"superb", 0.9},        {"love", 0.8},           {"loved", 0.8},
    {"loves", 0.8},        {"best", 0.8},          {"delighted", 0.8},      {"impressive", 0.7},
    {"happy", 0.7},        {"like", 0.4},          {"liked", 0.4},          {"nice", 0.5},
    {"pleased", 0.6},      {"satisfied", 0.6},     {"helpful", 0.6},        {"reliable", 0.6},
    {"recommend", 0.6},    {"appreciate", 0.6},    {"appreciated", 0.6},    {"glad", 0.6},
    {"valuable", 0.6},     {"seamless", 0.6},      {"grateful", 0.6},       {"enjoy", 0.6},
    {"enjoyed", 0.6},      {"success", 0.6},       {"successful", 0.6},     {"exceeded", 0.6},
    {"easy", 0.5},         {"smooth", 0.5},        {"useful", 0.5},         {"responsive", 0.5},
    {"friendly", 0.5},     {"efficient", 0.5},     {"intuitive", 0.5},      {"pleasant", 0.5},
    {"powerful", 0.5},     {"improved", 0.5},      {"positive", 0.5},       {"fast", 0.4},
    {"quick", 0.4},        {"better", 0.4},        {"thanks", 0.4},         {"thank", 0.4},
    {"resolved", 0.4},     {"fixed", 0.4},         {"stable", 0.4},         {"solid", 0.4},
    {"professional", 0.4}, {"works", 0.3},         {"clear", 0.3},          {"bad", -0.6},
    {"poor", -0.6},        {"terrible", -0.9},     {"awful", -0.9},         {"horrible", -0.9},
    {"worst", -0.9},       {"nightmare", -0.9},    {"unusable", -0.9},      {"useless", -0.8},
    {"hate", -0.8},        {"unacceptable", -0.8}, {"sucks", -0.8},         {"broken", -0.7},
    {"crash", -0.7},       {"crashes", -0.7},      {"crashed", -0.7},       {"frustrating", -0.7},
    {"frustrated", -0.7},  {"disappointed", -0.7}, {"disappointing", -0.7}, {"unhappy", -0.7},
    {"angry", -0.7},       {"outage", -0.7},       {"waste", -0.7},         {"annoying", -0.6},
    {"buggy", -0.6},       {"fail", -0.6},         {"fails", -0.6},         {"failed", -0.6},
    {"failing", -0.6},     {"failure", -0.6},      {"worse", -0.6},         {"unreliable", -0.6},
    {"churn", -0.6},       {"painful", -0.6},      {"mess", -0.6},          {"impossible", -0.6},
    {"sad", -0.6},         {"slow", -0.5},         {"difficult", -0.5},     {"confusing", -0.5},
    {"cancel", -0.5},      {"cancelled", -0.5},    {"cancellation", -0.5},  {"complaint", -0.5},
    {"complain", -0.5},    {"unstable", -0.5},     {"wrong", -0.5},         {"ugly", -0.5},
    {"stuck", -0.5},       {"bug", -0.4},          {"bugs", -0.4},          {"error", -0.4},
    {"errors", -0.4},      {"problem", -0.4},      {"problems", -0.4},      {"expensive", -0.4},
    {"delay", -0.4},       {"delayed", -0.4},      {"lost", -0.4},          {"refund", -0.4},
    {"lacking", -0.4},     {"blocked", -0.4},      {"confused", -0.4},      {"timeout", -0.4},
    {"timeouts", -0.4},    {"issue", -0.3},        {"issues", -0.3},        {"missing", -0.3},
    {"concern", -0.3},     {"concerns", -0.3},     {"concerned", -0.3},     {"risk", -0.3},
    {"sorry", -0.3},       {"lack", -0.3},
};

// Besides these, every word ending in "n't"; the forms below are the same words typed without the apostrophe.
constexpr std::string_view kNegations[] = {"not",      "no",      "never",   "none",   "nobody", "nothing", "neither",
                                           "nor",      "cannot",  "without", "hardly", "barely", "dont",    "cant",
                                           "wont",     "isnt",    "doesnt",  "didnt",  "wasnt",  "arent",   "couldnt",
                                           "shouldnt", "wouldnt", "havent",  "hasnt",  "aint"};

// Only the word directly before a scored word is checked against this list and kWeaker.
constexpr std::string_view kStronger[] = {"very",       "really",     "extremely",  "so",     "super",
                                          "incredibly", "totally",    "absolutely", "highly", "truly",
                                          "especially", "completely", "too"};

constexpr std::string_view kWeaker[] = {"slightly", "somewhat", "fairly", "bit", "mostly", "partly"};

// "very great" gives 0.8 × 1.5 = 1.2, which the per-word clamp cuts to 1.
constexpr double kStrongerFactor = 1.5;
constexpr double kWeakerFactor = 0.5;
// A negation flips the sign at half strength: "not good" gives 0.6 × -0.5 = -0.3.
constexpr double kNegatedFactor = -0.5;
// Counted in tokens back from the scored word, and the search stops early at a sentence break.
constexpr std::size_t kNegationReach = 3; // words

// A linear search, used for the short modifier and negation lists.
template <std::size_t N> bool listed(const std::string_view (&list)[N], std::string_view word) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

// Built once on the first call (initialising a function-local static is thread-safe in C++11 and
// later); the keys view the constexpr literals, which live as long as the program.
const std::unordered_map<std::string_view, double> &weights() {
    static const auto map = [] {
        std::unordered_map<std::string_view, double> built;
        for (const auto &[word, weight] : kWords) {
            built.emplace(word, weight);
        }
        return built;
    }();
    return map;
}

bool negation(std::string_view word) {
    // Also catches "don't" typed with the typographic apostrophe, since tokens turns that into the
    // plain one.
    return listed(kNegations, word) || word.ends_with("n't");
}

// A token: a lower-cased word, or a sentence break (empty).
std::vector<std::string> tokens(std::string_view text) {
    // "Not now. Good!" becomes not, now, "", good: punctuation ends words and sentence marks add
    // the empty break token.
    std::vector<std::string> out;
    std::string word;
    const auto flush = [&] {
        // Trailing apostrophes are dropped, so a quoted word like 'good' still matches the list.
        while (!word.empty() && word.back() == '\'') {
            word.pop_back();
        }
        if (!word.empty()) {
            out.push_back(std::move(word));
        }
        word.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The unsigned cast makes bytes of 0x80 and above compare as such; all of them count as
        // word characters, so UTF-8 letters stay inside words but are never lower-cased.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') {
            word.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80) {
            // The typographic apostrophe (U+2019) reads as the plain one, so "don’t" is a negation.
            if (c == 0xE2 && text.substr(i, 3) == "\xE2\x80\x99") {
                if (!word.empty()) {
                    word.push_back('\'');
                }
                // Skips the two continuation bytes of the three-byte apostrophe, turning "don’t"
                // into "don't".
                i += 2;
                continue;
            }
            word.push_back(static_cast<char>(c));
        } else if (c == '\'') {
            // A plain apostrophe is kept only inside or after a word, so a leading one never
            // starts a word.
            if (!word.empty()) {
                word.push_back('\'');
            }
        } else {
            // Any other character ends the current word.
            flush();
            if (c == '.' || c == '!' || c == '?' || c == ';') {
                // At most one break in a row and none at the start, so "Stop!!" yields stop and a
                // single empty token.
                if (!out.empty() && !out.back().empty()) {
                    out.emplace_back();
                }
            }
        }
    }
    flush();
    return out;
}

class LexiconScorer final : public SentimentScorer {
public:
    std::vector<std::optional<double>> score(const std::vector<std::string> &texts) override {
        std::vector<std::optional<double>> scores;
        scores.reserve(texts.size());
        for (const auto &text : texts) {
            // One entry per text in the same order; a text with no words gives nullopt in its
            // slot.
            scores.push_back(lexicon_sentiment(text));
        }
        return scores;
    }
    std::string_view name() const override { return "lexicon"; }
};

} // namespace

std::optional<double> lexicon_sentiment(std::string_view text) {
    const auto words = tokens(text);
    // Text with no words (empty, or only punctuation and spaces) gives nullopt, which is not the
    // same as 0 for words none of which are listed.
    if (std::none_of(words.begin(), words.end(), [](const auto &word) { return !word.empty(); })) {
        return std::nullopt;
    }
    double total = 0;
    int counted = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Only listed words are scored; modifiers and negations carry no weight of their own.
        const auto found = weights().find(words[i]);
        if (found == weights().end()) {
            continue;
        }
        auto weight = found->second;
        // Only the word just before counts: "very very good" is 0.9, since the first "very" is
        // neither scored nor checked.
        if (i > 0 && listed(kStronger, words[i - 1])) {
            weight *= kStrongerFactor;
        } else if (i > 0 && listed(kWeaker, words[i - 1])) {
            weight *= kWeakerFactor;
        }
        // The search stops at the start of the text and at a break token: "not now. good" keeps
        // good at 0.6, while "not very good" is 0.9 × -0.5 = -0.45.
        for (std::size_t back = 1; back <= kNegationReach && back <= i && !words[i - back].empty(); ++back) {
            if (negation(words[i - back])) {
                weight *= kNegatedFactor;
                break;
            }
        }
        // Each word is clamped before it joins the sum, so one strengthened word weighs at most
        // ±1.
        total += std::clamp(weight, -1.0, 1.0);
        ++counted;
    }
    // The mean of the scored words: "great but slow" gives (0.8 - 0.5) / 2 = 0.15; words but none
    // listed give 0.
    return counted == 0 ? 0.0 : std::clamp(total / counted, -1.0, 1.0);
}

std::unique_ptr<SentimentScorer> sentiment_scorer() {
    // Each call returns a new scorer that the caller owns.
    return std::make_unique<LexiconScorer>();
}

} // namespace vantlock::api::foundry
