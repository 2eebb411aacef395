// Mail HTML cut down to what is safe to show and to send.
#include "modules/vlmail/mail_html.hpp"

#include <gtest/gtest.h>

namespace vantlock::api::vlmail {
namespace {

// sanitize_mail_html is compared by exact string, so its rewriting is part of what is tested.
// <br/> becomes <br>. Attribute values are re-quoted with double quotes and escaped. Unclosed tags
// are closed and stray closing tags are dropped. Lone < and > are escaped. Handlers, style, class
// and target are removed. href keeps only web and mailto links, and a script link is stripped
// however its scheme is encoded. Script, style, img, iframe and svg go together with their
// content. Unknown wrappers lose their tags but keep their text.
TEST(MailHtml, KeepsFormattingAndDropsWhateverRunsOrLoads) {
    struct Case {
        const char *name;
        std::string input;
        std::string expected;
    };
    // The last group follows how a browser tokenises. A tag name must start with a letter. A tag
    // cut off by the end of input is text, together with everything after it. Comments end at -->,
    // at --!> and at the short forms <!--> and <!--->.
    const std::vector<Case> cases = {
        {"formatting", "<p><strong>Ana</strong> <em>Kos</em><br/>CSM</p>",
         "<p><strong>Ana</strong> <em>Kos</em><br>CSM</p>"},
        {"script and style with content", "<p>Hi<script>alert('</p>')</script><style>p{}</style></p>", "<p>Hi</p>"},
        {"handlers and styles", R"html(<p onclick="x()" style='color:red' class=c>Hi</p>)html", "<p>Hi</p>"},
        {"images and frames", "A<img src=x onerror=alert(1)><iframe src=\"https://x\">B</iframe>C", "AC"},
        {"web and mail links",
         "<a href=\"https://acme.test/?a=1&amp;b=2\" target=_blank>x</a><a href=mailto:a@b.test>m</a>",
         "<a href=\"https://acme.test/?a=1&amp;b=2\">x</a><a href=\"mailto:a@b.test\">m</a>"},
        {"script links, however spelt",
         "<a href=\"javascript:x\">1</a><a href=\"jav&#x61;script:x\">2</a><a href=\" java\tscript:x\">3</a>"
         "<a href=\"javascript&colon;x\">4</a>",
         "<a>1</a><a>2</a><a>3</a><a>4</a>"},
        {"attribute values cannot break out", "<a href='https://x.test/\"onmouseover=\"y' title='\"><b>'>z</a>",
         "<a href=\"https://x.test/&quot;onmouseover=&quot;y\" title=\"&quot;&gt;&lt;b&gt;\">z</a>"},
        {"unknown wrappers keep their text", "<font color=red><table><tr><td>Hi</td></tr></table></font>", "Hi"},
        {"unbalanced tags are closed", "<b><i>x</b> y</u></p>", "<b><i>x</i></b> y"},
        {"comments and declarations", "<!DOCTYPE html><!-- <script>x</script> -->ok", "ok"},
        {"a lone < and >", "a < b > c", "a &lt; b &gt; c"},
        {"script links with references a browser reads without ';'",
         "<a href=\"&#106avascript:x\">5</a><a href=\"&#x6A&#x61vascript:x\">6</a>", "<a>5</a><a>6</a>"},
        {"nested dropped elements go whole", "<svg><svg></svg><img src=x onerror=alert(1)></svg>ok", "ok"},
        // What a browser reads as text stays text, and nothing it shows is lost.
        {"a tag name starts with a letter", "<b>I <3 you</b>< i>", "<b>I &lt;3 you</b>&lt; i&gt;"},
        {"a tag cut off by the end is text, with all it runs over", "<b>x</b><a href=\"https://x.test\" title=\"<i>y",
         "<b>x</b>&lt;a href=\"https://x.test\" title=\"&lt;i&gt;y"},
        {"comments end where a browser ends them", "<!-->A<!--->B<!-- <b>x</b> --!>C", "ABC"},
        {"a self-closed svg hides nothing after it", "<svg/>Ana<svg/onload=alert(1)>x</svg>", "Ana"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sanitize_mail_html(c.input), c.expected) << c.name;
    }
}

// safe_stored_text keeps text without a real tag exactly as typed, with nothing escaped. Text with
// a tag is sanitised. When the sanitised result still holds character references, as in the last
// two cases, it is wrapped in <div>, so storing it again reads it as markup and not as prose.
TEST(MailHtml, StoredTextIsProseAsTypedOrSanitisedMarkup) {
    struct Case {
        const char *name;
        std::string input;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"plain text", "Ana Kos\nSales <EMEA> & Partners", "Ana Kos\nSales <EMEA> & Partners"},
        {"angle brackets that start no tag", "a < b, c > d, I <3 mail, </EMEA > x<y",
         "a < b, c > d, I <3 mail, </EMEA > x<y"},
        {"references as typed", "&lt;b&gt; is bold", "&lt;b&gt; is bold"},
        {"known markup", "<p><b>Ana</b><script>x</script></p>", "<p><b>Ana</b></p>"},
        {"an unknown element with a handler", "<x onclick=alert(1)>Ana</x> Kos", "Ana Kos"},
        {"an element the lists lack", "<details open ontoggle=alert(1)>x</details>", "x"},
        {"a dropped element the readers' list lacks",
         "Ana<math><maction actiontype=statusline xlink:href=javascript:alert(1)>x</maction></math>", "Ana"},
        {"a tag split by odd blanks", "<x\nonclick=alert(1)\f>Ana", "Ana"},
        {"a name a browser reads further", "<x= onclick=alert(1)>Ana", "Ana"},
        {"a comment", "Ana<!-- <x onclick=alert(1)> -->", "Ana"},
        {"a declaration", "<!DOCTYPE html>Ana", "Ana"},
        {"a cut-off tag with attributes keeps its text", "x<y onclick=alert(1) and z",
         "<div>x&lt;y onclick=alert(1) and z</div>"},
        {"references left by the sanitiser", "<x onclick=1>Tom &amp; Jerry > Spike</x>",
         "<div>Tom &amp; Jerry &gt; Spike</div>"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(safe_stored_text(c.input), c.stored) << c.name;
        // Storing the stored value again must return it unchanged, so repeated saves neither
        // escape twice nor strip further.
        EXPECT_EQ(safe_stored_text(c.stored), c.stored) << c.name << ": stored again";
    }
}

// Only a known tag name counts, in any letter case, and the tag must be closed by >. A word in
// angle brackets, a bare comparison, or a tag that never reaches > is treated as prose.
TEST(MailHtml, TellsMarkupFromProseWithAngleBrackets) {
    EXPECT_TRUE(contains_html_tag("Ana<br>CSM"));
    EXPECT_TRUE(contains_html_tag("<P class=x>Hi</P>"));
    EXPECT_TRUE(contains_html_tag("x <script src=y></script>"));
    EXPECT_FALSE(contains_html_tag("Sales <EMEA> & Partners"));
    EXPECT_FALSE(contains_html_tag("a < b and c > d"));
    EXPECT_FALSE(contains_html_tag("<b unterminated"));
}

} // namespace
} // namespace vantlock::api::vlmail
