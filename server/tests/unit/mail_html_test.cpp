// Mail HTML cut down to what is safe to show and to send.
#include "modules/vlmail/mail_html.hpp"

#include <gtest/gtest.h>

namespace vantlock::api::vlmail {
namespace {

TEST(MailHtml, KeepsFormattingAndDropsWhateverRunsOrLoads) {
    struct Case {
        const char *name;
        std::string input;
        std::string expected;
    };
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
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sanitize_mail_html(c.input), c.expected) << c.name;
    }
}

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
