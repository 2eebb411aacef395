// Turning sent mail into the writer's own words: HTML to text, quoted parts and signatures cut off.
#include "modules/vlmail/sent_mail_text.hpp"
#include "modules/vlmail/style_learning.hpp"

#include <gtest/gtest.h>

namespace vantlock::api::vlmail {
namespace {

// One conversion case: name labels a failure, input goes to the function under test, and expected
// is the exact string it must return.
struct TextCase {
    const char *name;
    std::string input;
    std::string expected;
};

// Block tags such as p, div and br become line breaks, source white space collapses, and head,
// style, script, comments and gmail_quote blocks vanish, nested blockquotes included; a > inside a
// quoted attribute does not end the tag.
TEST(SentMailText, HtmlBecomesTheTextAReaderSees) {
    // Named and numeric references decode, while an unknown one like &bogus; and a bare & or <
    // stay as typed.
    const std::vector<TextCase> cases = {
        {"paragraphs and breaks", "<p>Hi Sam,</p><p>See you<br>on Friday.</p>", "Hi Sam,\n\nSee you\non Friday."},
        {"source white space collapses", "<div>\n   Hello\n\n   there  </div>", "Hello there"},
        {"references", "Fish &amp; chips &lt;3 &#8364;5&#x21;&nbsp;ok &bogus; A&B",
         "Fish & chips <3 \u20AC5! ok &bogus; A&B"},
        {"quoted reply left out",
         "<div>My answer</div><div class=\"gmail_quote\"><blockquote>Their <blockquote>nested</blockquote> "
         "question</blockquote></div><div>After</div>",
         "My answer\nAfter"},
        {"head, style and script",
         "<html><head><title>T</title><style>p{}</style></head><body><script>x()</script>"
         "Body</body></html>",
         "Body"},
        {"comments and a lone <", "a <!-- hidden --> b < c", "a b < c"},
        {"attribute holding >", "<a href=\"x?a>b\" title='>'>link</a>", "link"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(html_to_text(c.input), c.expected) << c.name;
    }
}

// Own words end at a reply header (even one wrapped over two lines), an Outlook From/Sent/To
// block, an original-message or forward rule, or a '-- ' signature line. Quoted lines and '---'
// rules are only dropped, so later text stays, and a line that merely starts with On is kept.
TEST(SentMailText, OwnWordsStopAtQuotesAndTheSignature) {
    const std::vector<TextCase> cases = {
        {"reply header", "Sounds good.\n\nOn Tue, 3 May 2026, Sam <s@x.com> wrote:\n> old", "Sounds good."},
        {"wrapped reply header", "Yes.\nOn Tue, 3 May 2026 at 10:02, Sam Long-Name\n<s@x.com> wrote:\n> old", "Yes."},
        {"outlook block", "Done.\r\n\r\nFrom: Sam\r\nSent: Monday\r\nTo: me\r\n\r\nold", "Done."},
        {"original message", "Ok\n-----Original Message-----\nold", "Ok"},
        {"forward", "FYI\n---------- Forwarded message ---------\nold", "FYI"},
        {"signature delimiter", "Body text\n-- \nAna Kos\nCSM", "Body text"},
        {"quoted lines and rules dropped", "Top\n> quoted\n---\nBottom", "Top\nBottom"},
        {"blank runs collapse", "One\n\n\n\nTwo  \n", "One\n\nTwo"},
        {"a line that merely starts with On", "On Friday we ship.\nCheers", "On Friday we ship.\nCheers"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(own_words(c.input), c.expected) << c.name;
    }
}

// A paragraph break that fits gives a cut with no ellipsis; otherwise the cut falls at a space and
// ends in an ellipsis. The é input has 14 characters (26 bytes) and expects nine plus the
// ellipsis, with no two-byte é split.
TEST(SentMailText, ClippingKeepsWholeParagraphsAndValidUtf8) {
    EXPECT_EQ(clip_text("short", 10), "short");
    EXPECT_EQ(clip_text("first para\n\nsecond para", 15), "first para");
    const auto cut = clip_text("\u00E9\u00E9\u00E9\u00E9 \u00E9\u00E9\u00E9\u00E9 \u00E9\u00E9\u00E9\u00E9", 10);
    EXPECT_EQ(cut, "\u00E9\u00E9\u00E9\u00E9 \u00E9\u00E9\u00E9\u00E9\u2026");
}

// Each body pairs optional HTML with plain text, and the expected counts ignore the plain copy
// when HTML is present. The third body therefore reduces to long_text and repeats the second, and
// 'Thanks!' is too short to count.
TEST(SentMailText, ExamplesSkipShortAndRepeatedMail) {
    const std::string long_text = "We shipped the fix this morning and the import now runs in half the time, "
                                  "tell me if you still see the warning.";
    const std::vector<SentBody> bodies = {
        {std::nullopt, "Thanks!"},
        {std::nullopt, long_text},
        {std::string("<p>") + long_text + "</p>", "ignored plain copy"},
        {std::nullopt, "Another longer note that is written to the customer about their renewal and the "
                       "plan for next quarter."},
    };
    EXPECT_EQ(pick_style_examples(bodies, 5).size(), 2U) << "the campaign copy counts once";
    EXPECT_EQ(pick_style_examples(bodies, 1), std::vector<std::string>{long_text});
}

} // namespace
} // namespace vantlock::api::vlmail
