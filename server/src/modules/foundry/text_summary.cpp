#include "modules/foundry/text_summary.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace vantlock::api::foundry {

namespace {

// Words too common to say what a text is about.
const std::set<std::string, std::less<>> kStopWords = {
    "the",   "and",   "for",  "are",   "but",  "not",   "you",   "all",    "any",   "can",   "had",   "her",   "was",
    "one",   "our",   "out",  "has",   "him",  "his",   "how",   "its",    "may",   "new",   "now",   "old",   "see",
    "two",   "who",   "did",  "get",   "she",  "too",   "use",   "that",   "with",  "have",  "this",  "will",  "your",
    "from",  "they",  "been", "were",  "said", "each",  "which", "their",  "there", "what",  "about", "would", "into",
    "than",  "them",  "then", "these", "some", "could", "other", "also",   "just",  "only",  "over",  "very",  "when",
    "where", "while", "more", "most",  "such", "like",  "does",  "should", "being", "after", "before"};

bool word_char(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c >= 0x80;
}

bool space(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == U'\f' || c == U'\v' || c == 0xA0;
}

// Runs of white space become one space, with none at either end.
std::u32string tidy(std::u32string_view text) {
    std::u32string out;
    for (const auto c : text) {
        if (space(c)) {
            if (!out.empty() && out.back() != U' ') {
                out.push_back(U' ');
            }
        } else {
            out.push_back(c);
        }
    }
    if (!out.empty() && out.back() == U' ') {
        out.pop_back();
    }
    return out;
}

// Sentences end at . ! ? followed by white space, and at line breaks.
std::vector<std::u32string> sentences(std::u32string_view text) {
    std::vector<std::u32string> found;
    std::size_t start = 0;
    const auto take = [&](std::size_t end) {
        auto sentence = tidy(text.substr(start, end - start));
        if (!sentence.empty()) {
            found.push_back(std::move(sentence));
        }
        start = end;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = text[i];
        const bool ends = (c == U'.' || c == U'!' || c == U'?') && (i + 1 == text.size() || space(text[i + 1]));
        if (c == U'\n' || ends) {
            take(i + 1);
        }
    }
    take(text.size());
    return found;
}

std::vector<std::string> content_words(std::u32string_view sentence) {
    std::vector<std::string> words;
    std::u32string word;
    const auto flush = [&] {
        if (word.size() >= 3) {
            auto text = ascii_lower(utf8_of(word));
            if (!kStopWords.contains(text)) {
                words.push_back(std::move(text));
            }
        }
        word.clear();
    };
    for (const auto c : sentence) {
        if (word_char(c)) {
            word.push_back(c);
        } else {
            flush();
        }
    }
    flush();
    return words;
}

// The best sentence that is too long on its own, cut at the last word that fits, with "…".
std::string cut_at_word(const std::u32string &sentence, std::size_t max_chars) {
    auto cut = sentence.substr(0, max_chars - 1);
    if (const auto last_space = cut.rfind(U' ');
        sentence[cut.size()] != U' ' && last_space != std::u32string::npos && last_space > 0) {
        cut.resize(last_space);
    }
    while (!cut.empty() && (cut.back() == U',' || cut.back() == U';' || cut.back() == U':')) {
        cut.pop_back();
    }
    return utf8_of(cut) + "…";
}

// How much each sentence says of what the text is about: the sum of how often the text uses each of its
// words, divided by the root of its length so that long sentences do not win by size alone.
std::vector<double> scores(const std::vector<std::u32string> &parts) {
    std::map<std::string, int, std::less<>> frequency;
    std::vector<std::vector<std::string>> words;
    for (const auto &sentence : parts) {
        words.push_back(content_words(sentence));
        for (const auto &word : words.back()) {
            ++frequency[word];
        }
    }
    std::vector<double> out;
    for (const auto &sentence_words : words) {
        double score = 0;
        for (const auto &word : sentence_words) {
            score += frequency[word];
        }
        out.push_back(sentence_words.empty() ? 0.0 : score / std::sqrt(static_cast<double>(sentence_words.size())));
    }
    return out;
}

} // namespace

std::string summarize_text(std::string_view text, std::size_t max_chars) {
    const auto points = code_points(valid_utf8(text));
    const auto whole = tidy(points);
    if (whole.size() <= max_chars) {
        return utf8_of(whole);
    }
    if (max_chars < 2) {
        return "…";
    }
    const auto parts = sentences(points);
    const auto score = scores(parts);
    std::vector<std::size_t> ranked(parts.size());
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        ranked[i] = i;
    }
    std::stable_sort(ranked.begin(), ranked.end(), [&](std::size_t a, std::size_t b) { return score[a] > score[b]; });

    // The best sentences that fit together, in the order the text has them.
    std::vector<std::size_t> chosen;
    std::size_t length = 0;
    for (const auto index : ranked) {
        const auto extra = parts[index].size() + (chosen.empty() ? 0 : 1);
        if (length + extra <= max_chars) {
            chosen.push_back(index);
            length += extra;
        }
    }
    if (chosen.empty()) {
        return cut_at_word(parts[ranked.front()], max_chars);
    }
    std::sort(chosen.begin(), chosen.end());
    std::u32string summary;
    for (const auto index : chosen) {
        if (!summary.empty()) {
            summary.push_back(U' ');
        }
        summary += parts[index];
    }
    return utf8_of(summary);
}

} // namespace vantlock::api::foundry
