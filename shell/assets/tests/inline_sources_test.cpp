/*
 * Tests find_inline_sources, which scans HTML text for inline script and style elements, and
 * sha256_source, which formats a digest as a policy hash source. scan turns each found source into
 * a Found pairing its kind with its content, so whole result lists compare with ==. PrintTo lets
 * gtest show a failing row's lists readably.
 */
#include "csp_policy.hpp"
#include "inline_sources.hpp"

#include <gtest/gtest.h>

namespace vantlock::assetgen {
namespace {

struct Found {
    InlineKind kind;
    std::string content;
    bool operator==(const Found &) const = default;
};

// gtest finds this PrintTo by argument-dependent lookup in Found's namespace; it prints the kind's
// name and the quoted content.
void PrintTo(const Found &found, std::ostream *out) {
    *out << (found.kind == InlineKind::Script ? "script" : "style") << "{" << ::testing::PrintToString(found.content)
         << "}";
}

// The returned vector is a temporary, so each content is moved out of it rather than copied.
std::vector<Found> scan(std::string_view html) {
    std::vector<Found> found;
    for (InlineSource &source : find_inline_sources(html)) {
        found.push_back({source.kind, std::move(source.content)});
    }
    return found;
}

constexpr InlineKind S = InlineKind::Script;
constexpr InlineKind T = InlineKind::Style;

TEST(InlineSources, FindsWhatTheBrowserWouldCheckAgainstThePolicy) {
    struct Row {
        std::string_view name;
        std::string_view html;
        std::vector<Found> expected;
    };
    // Rows expecting nothing check script src attributes, empty scripts, comments, lookalike tag
    // names, raw-text elements and a tag left open. The rest pin content exactly: CR and CRLF
    // become LF, with no trimming or entity decoding. An empty script yields nothing, but an empty
    // style still yields an empty entry.
    const std::vector<Row> rows{
        {"script and style in order", "<style>a{}</style><p>x</p><script>go()</script>", {{T, "a{}"}, {S, "go()"}}},
        {"script with src is not inline", "<script src=/a.js></script><script SRC='/b.js'>ignored()</script>", {}},
        {"empty script is not inline", "<script></script><script type=module></script>", {}},
        {"whitespace-only script still runs the check", "<script> </script>", {{S, " "}}},
        {"empty style is still a style element", "<style></style>", {{T, ""}}},
        {"tag names in any case", "<SCRIPT>a()</SCRIPT><Style>b{}</sTyLe>", {{S, "a()"}, {T, "b{}"}}},
        {"commented-out elements", "<!-- <script>a()</script> --><!----><style>c{}</style>", {{T, "c{}"}}},
        {"'>' and 'src' inside a quoted attribute",
         "<script data-x=\"a>b src=c\" title='>'>run()</script>",
         {{S, "run()"}}},
        {"attribute named like src is not src", "<script data-src=/a.js srcset=x>run()</script>", {{S, "run()"}}},
        {"similar tag names", "<scripts>a</scripts><script-x>b</script-x><styles>c</styles>", {}},
        {"end-tag lookalikes inside a script",
         "<script>if (a</scripts) b('</scriptx>');</script >",
         {{S, "if (a</scripts) b('</scriptx>');"}}},
        {"markup inside a script is text",
         "<script>x = '<style>y{}</style>';</script>",
         {{S, "x = '<style>y{}</style>';"}}},
        {"raw-text elements hide what looks like markup",
         "<title><script>a()</script></title><textarea><style>b{}</style></textarea>"
         "<noscript><style>c{}</style></noscript>",
         {}},
        {"line breaks normalised as the parser does", "<script>a\r\nb\rc\n</script>", {{S, "a\nb\nc\n"}}},
        {"content is not trimmed or decoded",
         "<style>\n  p { content: '&amp;'; }\n</style>",
         {{T, "\n  p { content: '&amp;'; }\n"}}},
        {"data blocks are scripts too", "<script type=\"application/json\">{\"a\":1}</script>", {{S, "{\"a\":1}"}}},
        {"doctype, processing instructions and end tags are skipped",
         "<!doctype html><?xml x?></div><script>a()</script>",
         {{S, "a()"}}},
        {"a lone '<' is text", "a < b <3 <script>c()</script>", {{S, "c()"}}},
        {"unterminated script runs to the end", "<script>tail()", {{S, "tail()"}}},
        {"document ending inside a tag", "<script src=\"/a.js", {}},
    };
    for (const Row &row : rows) {
        // The row name goes only into the failure message, so every row runs even after one fails.
        EXPECT_EQ(scan(row.html), row.expected) << row.name;
    }
}

TEST(InlineSources, HashSourcesMatchKnownDigests) {
    // The first is the well-known digest of nothing; the second is the usual CSP example script.
    EXPECT_EQ(sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(sha256_source("alert('Hello, world.');"), "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
}

} // namespace
} // namespace vantlock::assetgen
