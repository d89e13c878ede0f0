/*
 * Checks an HTML parser by feeding it short inputs and comparing the exact sequence of callbacks
 * it makes. Recorder turns callbacks into strings, ParseContent and ParseOne run the two entry
 * points, and one table of cases drives four parameterized tests that derive what they expect from
 * the same event list. The remaining tests cover joined content items, reuse of a parser,
 * aborting, attribute lists and lookup. The last test runs long inputs with Counter, which keeps
 * totals instead of strings.
 */
#include "html/html_parser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {
namespace {

using Events = std::vector<std::string>;

// Records every event of a parser as one line such as "tag:A|HREF=x.htm" or "error:5@12", so
// that a test compares the whole sequence at once.
struct Recorder {
    // Events in the order in which the handlers ran. Nothing here clears the list, so two parses
    // with one recorder append to the same sequence.
    Events events;
    // The parse is aborted at this error (1 for the first); 0 never aborts.
    int abortAtError = 0;
    // Errors seen so far, counted across all parses that use this recorder, so abortAtError refers
    // to that running total and not to a single parse.
    int errors = 0;

    // The handlers capture this recorder by address, so it must stay alive and in place for as
    // long as the parser can call them. With allHandlers false just the block and error handlers
    // are set, which lets a test see whether the other handlers influence parsing.
    void Attach(TLegHtmlParser& parser, bool allHandlers = true) {
        parser.OnBlock = [this](std::string_view token) {
            events.push_back("block:" + std::string(token));
        };
        // The error is written as the enumerator's integer value, so renumbering HtmlError changes
        // the expected strings throughout the tests.
        parser.OnError = [this](HtmlError error, std::int64_t position, bool& abort) {
            events.push_back("error:" + std::to_string(static_cast<int>(error)) + "@" +
                             std::to_string(position));
            // The count goes up before the comparison, so the first error is number 1 and an
            // abortAtError of 0 can never match.
            ++errors;
            // This assigns on each error, also writing false when the numbers differ. Equality
            // rather than "at least" means that exactly one error asks for an abort.
            abort = errors == abortAtError;
        };
        if (!allHandlers) {
            return;
        }
        // The views are copied into an owned string inside the callback, so a recorded event does
        // not depend on how long the parser's buffers live.
        parser.OnTag = [this](std::string_view tag, std::span<const HtmlAttributeView> attributes) {
            std::string line = "tag:" + std::string(tag);
            for (const HtmlAttributeView& attribute : attributes) {
                // Text() gives the name as spelled in the source, "=" and the value. The "|"
                // separator is not escaped, so a new case with "|" inside a value would read like
                // two attributes.
                line += "|" + attribute.Text();
            }
            events.push_back(line);
        };
        parser.OnText = [this](std::string_view token) {
            events.push_back("text:" + std::string(token));
        };
        parser.OnComment = [this](std::string_view token) {
            events.push_back("comment:" + std::string(token));
        };
        parser.OnScript = [this](std::string_view token) {
            events.push_back("script:" + std::string(token));
        };
        parser.OnDTDTag = [this](std::string_view token) {
            events.push_back("dtd:" + std::string(token));
        };
    }
};

// Runs a fresh parser through Content and Parse(), with one vector element per line of input.
// Normalize is set before parsing, and all handlers are attached, so the result is the complete
// event list.
Events ParseContent(const std::vector<std::string>& content, bool normalize = true) {
    TLegHtmlParser parser;
    parser.Normalize = normalize;
    parser.Content = content;
    Recorder recorder;
    recorder.Attach(parser);
    parser.Parse();
    return recorder.events;
}

// The same as ParseContent, but through ParseText with a single string. Keeping both setups alike
// is what lets the cases compare the two entry points against one expected list.
Events ParseOne(std::string_view text, bool normalize = true) {
    TLegHtmlParser parser;
    parser.Normalize = normalize;
    Recorder recorder;
    recorder.Attach(parser);
    parser.ParseText(text);
    return recorder.events;
}

// Only the blocks and errors of a sequence.
Events BlocksAndErrors(const Events& events) {
    Events kept;
    for (const std::string& event : events) {
        // The prefixes must match those that Recorder::Attach writes. Kept events stay in their
        // original order, so "block:<p>", "tag:p", "block:x" becomes "block:<p>", "block:x".
        if (event.starts_with("block:") || event.starts_with("error:")) {
            kept.push_back(event);
        }
    }
    return kept;
}

// One input with the events expected when all handlers are attached. Tests that attach fewer
// handlers filter this list, so it must always be the full sequence.
struct Case {
    // Becomes part of the test's name once other characters are replaced by underscores, so two
    // names must differ in more than punctuation or blanks.
    const char* name;
    std::string input;
    Events expected;
    // Turning this off keeps inner blanks and those around attribute values, yet a text run is
    // still trimmed at its ends: "  a \t b  " is reported as "a \t b".
    bool normalize = true;
};

// The working text is always the input followed by CR LF, so N + 1 is the input's length in
// code points plus 3.
const Case kCases[] = {
    {"attributes keep source case",
     R"(<A HREF = "x.htm" target=_top>)",
     {R"(block:<A HREF = "x.htm" target=_top>)", "tag:A|HREF=x.htm|target=_top"}},
    {"valueless attribute is dropped",
     "<input type=checkbox checked name=ok>",
     {"block:<input type=checkbox checked name=ok>", "tag:input|type=checkbox|name=ok"}},
    {"text run is normalized, its block is raw",
     "<p>Hello   world</p>",
     {"block:<p>", "tag:p", "block:Hello   world", "text:Hello world", "block:</p>", "tag:/p"}},
    {"blanks between tags give a block and no text",
     "<b> \t </b>",
     {"block:<b>", "tag:b", "block: \t ", "block:</b>", "tag:/b"}},
    {"blanks around a tag name", "< p >", {"block:< p >", "tag:p"}},
    {"empty tag", "<>", {"block:<>", "tag:"}},
    {"slash stays in an unquoted value",
     "<img src=a.gif/>",
     {"block:<img src=a.gif/>", "tag:img|src=a.gif/"}},
    {"slash stays in a name", "<br/>", {"block:<br/>", "tag:br/"}},
    {"empty quoted value", R"(<img alt="">)", {R"(block:<img alt="">)", "tag:img|alt="}},
    {"apostrophe ends a value at the next apostrophe",
     "<img alt='it''s'>",
     {"block:<img alt='it''s'>", "tag:img|alt=it"}},
    {"double quote inside apostrophes",
     R"(<a title='say "hi"'>)",
     {R"(block:<a title='say "hi"'>)", R"(tag:a|title=say "hi")"}},
    {"quoted value is normalized",
     "<a title=\"  two\r\n  lines \">",
     {"block:<a title=\"  two\r\n  lines \">", "tag:a|title=two lines"}},
    {"tag spread over lines", "<a\r\nhref=x\r\n>", {"block:<a\r\nhref=x\r\n>", "tag:a|href=x"}},
    {"empty attribute name ends the tag there", "<a =x>", {"block:<a =", "tag:a", "error:5@6"}},
    {"greater-than in text", "a > b", {"error:5@3"}},
    {"less-than inside a tag, then the run from its end",
     R"(<b x="1" <i>)",
     {"error:4@10", "error:5@12"}},
    {"less-than inside a tag name", "<a<b>", {"error:4@3", "error:5@5"}},
    {"less-than inside a declaration", "<!x <y>", {"error:4@5", "error:5@7"}},
    {"dashes inside a comment", "<!-- a -- b -->", {"error:3@11", "error:5@15"}},
    {"decrement inside a comment outside scripts", "<!-- i-- -->", {"error:3@10", "error:5@12"}},
    {"document type",
     R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN">)",
     {R"(block:<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN">)",
      R"(dtd:DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN")"}},
    {"declaration text is normalized",
     "<! DOCTYPE \r\n html >",
     {"block:<! DOCTYPE \r\n html >", "dtd:DOCTYPE html"}},
    {"comment", "<!-- hi -->", {"block:<!-- hi -->", "comment: hi "}},
    {"empty comment", "<!---->", {"block:<!---->", "comment:"}},
    {"comment closed by more dashes", "<!-- a --->", {"block:<!-- a --->", "comment: a "}},
    {"comment closed after blanks", "<!-- a -- >", {"block:<!-- a -- >", "comment: a "}},
    {"line break after a comment is skipped",
     "<!--x-->\r\nHi",
     {"block:<!--x-->", "comment:x", "block:Hi", "text:Hi"}},
    {"script body with its line break",
     "<script>\r\nvar a = 1;\r\n</Script>",
     {"block:<script>", "tag:script", "block:var a = 1;\r\n", "script:var a = 1;\r\n",
      "block:</Script>", "tag:/Script"}},
    {"script body in a comment",
     "<script>\r\n<!--\r\nalert('hi');\r\n// -->\r\n</script>",
     {"block:<script>", "tag:script", "block:<!--\r\nalert('hi');\r\n// -->",
      "script:\r\nalert('hi');\r\n// ", "block:</script>", "tag:/script"}},
    {"blanks before a script comment are passed over",
     "<script>\r\n  <!-- a -->\r\n</script>",
     {"block:<script>", "tag:script", "block:<!-- a -->", "script: a ", "block:</script>",
      "tag:/script"}},
    {"script without end tag",
     "<p>a</p><script>var a;",
     {"block:<p>", "tag:p", "block:a", "text:a", "block:</p>", "tag:/p", "block:<script>",
      "tag:script", "error:6@25"}},
    {"script with only blanks after it",
     "<script>   ",
     {"block:<script>", "tag:script", "error:6@14"}},
    {"empty script body",
     "<script></script>",
     {"block:<script>", "tag:script", "block:", "script:", "block:</script>", "tag:/script"}},
    {"script names in any case",
     "<SCRIPT>x</sCrIpT>",
     {"block:<SCRIPT>", "tag:SCRIPT", "block:x", "script:x", "block:</sCrIpT>", "tag:/sCrIpT"}},
    {"end tag with a blank does not end a script",
     "<script>x</script >",
     {"block:<script>", "tag:script", "error:6@22"}},
    {"script tag with attributes, markup in the body",
     R"(<script language="JavaScript">if (a<b) x();</script>)",
     {R"(block:<script language="JavaScript">)", "tag:script|language=JavaScript",
      "block:if (a<b) x();", "script:if (a<b) x();", "block:</script>", "tag:/script"}},
    {"a faulty script tag still starts a script",
     "<script <x>y</script>",
     {"error:4@9", "block:>y", "script:>y", "block:</script>", "tag:/script"}},
    {"old-style script with a decrement in its comment",
     "<script><!--\r\nfor (i = 9; i > 0; i--) alert(i);\r\n//--></script><p>Hi</p>",
     {"block:<script>", "tag:script", "block:<!--\r\nfor (i = 9; i > 0; i--) alert(i);\r\n//-->",
      "script:\r\nfor (i = 9; i > 0; i--) alert(i);\r\n//", "block:</script>", "tag:/script",
      "block:<p>", "tag:p", "block:Hi", "text:Hi", "block:</p>", "tag:/p"}},
    {"script comment closed by dashes and blanks",
     "<script><!-- a-- b --- >x</script>",
     {"block:<script>", "tag:script", "block:<!-- a-- b --- >", "script: a-- b ", "block:x",
      "text:x", "block:</script>", "tag:/script"}},
    {"script comment that does not close before the end tag",
     "<script><!-- i--; </script><!-- c -->",
     {"block:<script>", "tag:script", "block:<!-- i--; ", "script:<!-- i--; ", "block:</script>",
      "tag:/script", "block:<!-- c -->", "comment: c "}},
    {"script comment cut by an end tag in capitals",
     "<script><!-- a --b</SCRIPT>-->",
     {"block:<script>", "tag:script", "block:<!-- a --b", "script:<!-- a --b", "block:</SCRIPT>",
      "tag:/SCRIPT", "error:5@30"}},
    {"an end tag without its \">\" does not cut a script comment",
     "<script><!-- alert(\"a\") </script --><p>d</p>",
     {"block:<script>", "tag:script", "block:<!-- alert(\"a\") </script -->",
      "script: alert(\"a\") </script ", "block:<p>", "tag:p", "block:d", "text:d", "block:</p>",
      "tag:/p"}},
    {"script comment that never closes, no end tag",
     "<script><!-- i--",
     {"block:<script>", "tag:script", "error:6@19"}},
    {"script comment closes, no end tag",
     "<script><!-- a --> x",
     {"block:<script>", "tag:script", "block:<!-- a -->", "script: a ", "block: x", "text:x"}},
    {"references pass through",
     "<p>caf&eacute; &amp; bar</p>",
     {"block:<p>", "tag:p", "block:caf&eacute; &amp; bar", "text:caf&eacute; &amp; bar",
      "block:</p>", "tag:/p"}},
    {"a lone LF after a tag is kept", "<p>\nx", {"block:<p>", "tag:p", "block:\nx", "text:x"}},
    {"a lone CR after a tag is skipped", "<p>\rx", {"block:<p>", "tag:p", "block:x", "text:x"}},
    {"only one line break after a tag is skipped",
     "<p>\r\n\r\nx",
     {"block:<p>", "tag:p", "block:\r\nx", "text:x"}},
    {"a run of one line break gives an empty block",
     "<p>\r\n\r\n<b>",
     {"block:<p>", "tag:p", "block:", "block:<b>", "tag:b"}},
    {"only one line break is trimmed from a run", "a\r\n\r\n", {"block:a\r\n\r\n", "text:a"}},
    {"a run ending with LF", "x\n<b>", {"block:x", "text:x", "block:<b>", "tag:b"}},
    {"text is trimmed of control characters",
     "<p>\t a \r\n b \x01</p>",
     {"block:<p>", "tag:p", "block:\t a \r\n b \x01", "text:a b", "block:</p>", "tag:/p"}},
    {"control characters inside text stay", "a \x0b  b", {"block:a \x0b  b", "text:a \x0b b"}},
    {"positions count code points", "é😀 > x", {"error:5@4"}},
    {"positions after non-ASCII markup",
     "<p>é😀</p><b x=\"1\" <i>",
     {"block:<p>", "tag:p", "block:é😀", "text:é😀", "block:</p>", "tag:/p", "error:4@19",
      "error:5@21"}},
    {"successive positions",
     "é><b>é><b>é>",
     {"error:5@2", "block:<b>", "tag:b", "error:5@7", "block:<b>", "tag:b", "error:5@12"}},
    {"unterminated tag", "<a href=x", {"error:1@12"}},
    {"unterminated quote", R"(<a href="x>text)", {"error:1@18"}},
    {"unterminated tag after non-ASCII", "😀<a", {"block:😀", "text:😀", "error:1@6"}},
    {"less-than at the end", "<", {"error:1@4"}},
    {"unterminated declaration", "<!DOCTYPE html", {"error:1@17"}},
    {"unterminated comment", "<!-- abc", {"error:2@11"}},
    {"text ends after a comment's dashes", "<!-- a --", {"error:1@12"}},
    {"raw tokens without normalizing",
     "<a title=\" x  y \"><! DOCTYPE  x><p>  a \t b  </p>",
     {"block:<a title=\" x  y \">", "tag:a|title= x  y ", "block:<! DOCTYPE  x>", "dtd: DOCTYPE  x",
      "block:<p>", "tag:p", "block:  a \t b  ", "text:a \t b", "block:</p>", "tag:/p"},
     false},
};

// Error positions in the cases are one-based and count code points, not bytes. In "é😀 > x" the ">"
// is the fourth code point, so the error is at 4, although it is the eighth byte in UTF-8. An
// input that ends too early is reported just past the working text: "😀<a" has 3 code points, and 3
// + 3 gives 6.
class HtmlParserCases : public ::testing::TestWithParam<Case> {};

// The inner braces in the call build a vector with one item, so the input is handed over whole,
// including line breaks inside it.
TEST_P(HtmlParserCases, ReportsTheExpectedEvents) {
    const Case& c = GetParam();
    EXPECT_EQ(ParseContent({c.input}, c.normalize), c.expected);
}

// Expects the very same list as the test above, including positions at the end of the input.
// ParseText must therefore treat the end as Parse() does, or errors such as the one at 12 for "<a
// href=x" would move.
TEST_P(HtmlParserCases, ParseTextMatchesParse) {
    const Case& c = GetParam();
    EXPECT_EQ(ParseOne(c.input, c.normalize), c.expected);
}

// Leaving the other handlers unset skips their work, but must not change where constructs
// start and end.
TEST_P(HtmlParserCases, BlocksDoNotDependOnOtherHandlers) {
    const Case& c = GetParam();
    TLegHtmlParser parser;
    parser.Normalize = c.normalize;
    Recorder recorder;
    // Tag, text, comment, script and declaration handlers stay unset here.
    recorder.Attach(parser, /*allHandlers=*/false);
    parser.ParseText(c.input);
    // For "<p>Hello   world</p>" three events remain: "block:<p>", "block:Hello   world" and
    // "block:</p>". Errors must also keep their place among the blocks.
    EXPECT_EQ(recorder.events, BlocksAndErrors(c.expected));
}

// Without an error handler the parse goes on exactly as with one that never aborts.
TEST_P(HtmlParserCases, ErrorsWithoutHandlerChangeNothingElse) {
    const Case& c = GetParam();
    TLegHtmlParser parser;
    parser.Normalize = c.normalize;
    Recorder recorder;
    recorder.Attach(parser);
    // Has to come after Attach, which would otherwise set the error handler again.
    parser.OnError = nullptr;
    parser.ParseText(c.input);
    Events expected;
    for (const std::string& event : c.expected) {
        // What remains must match in content and order. The faulty script tag case, for instance,
        // loses its error line but must still report ">y" as a block and as a script.
        if (!event.starts_with("error:")) {
            expected.push_back(event);
        }
    }
    EXPECT_EQ(recorder.events, expected);
}

// Each table entry runs once under each of the four parameterized tests above, so a new entry
// needs an expected list that holds for all of them.
INSTANTIATE_TEST_SUITE_P(EdgeCases, HtmlParserCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             // GoogleTest accepts only ASCII letters, digits and underscores in a
                             // parameter name and requires the names to be unique within the
                             // suite.
                             std::string name;
                             for (const char* c = param.param.name; *c != '\0'; ++c) {
                                 // The cast matters because std::isalnum is undefined for negative
                                 // values, which a plain char can hold. "old-style script" turns
                                 // into "old_style_script".
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// Items are joined by CR LF, and both characters count in positions. For "é" and "a > b" the
// sequence is é, CR, LF, a, blank, ">", which puts the error at 6. No items give no events at all,
// while one empty item leaves a lone line break, which is reported as an empty block without text.
TEST(HtmlParser, ContentItemsAreJoinedWithLineBreaks) {
    struct ContentCase {
        const char* name;
        std::vector<std::string> content;
        Events expected;
    };
    const ContentCase cases[] = {
        {"no items", {}, {}},
        {"one empty item", {""}, {"block:"}},
        {"tags on their own lines",
         {"<p>", "x", "</p>"},
         {"block:<p>", "tag:p", "block:x", "text:x", "block:</p>", "tag:/p"}},
        {"a run across items", {"é", "a > b"}, {"error:5@6"}},
        {"text across items",
         {"one", " two", "<b>"},
         {"block:one\r\n two", "text:one two", "block:<b>", "tag:b"}},
    };
    for (const ContentCase& c : cases) {
        // Names the failing case in the output, since these cases share one test.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseContent(c.content), c.expected);
    }
}

// One parser and one recorder serve both parses, so the expected list holds the events of the
// first followed by those of the second.
TEST(HtmlParser, ParsesAgainWithNewContent) {
    TLegHtmlParser parser;
    Recorder recorder;
    recorder.Attach(parser);
    // Ends inside a script on purpose. The input has 14 code points, so the missing end tag is
    // reported at 14 + 3 = 17.
    parser.Content = {"<script><!-- a"};
    parser.Parse();
    parser.Content = {"<p>x</p>"};
    parser.Parse();
    // The second parse starts in normal mode although the first ended inside a script.
    EXPECT_EQ(recorder.events, (Events{"block:<script>", "tag:script", "error:6@17", "block:<p>",
                                       "tag:p", "block:x", "text:x", "block:</p>", "tag:/p"}));
}

// After an abort no further event may arrive. Several inputs would go on to produce more: "<!-- a
// -- b -->" gives a second error at 15 when nothing aborts, and "a > b<p>x</p>" goes on with the
// paragraph. In the case that aborts at the second error, the first one is passed over and "<i>"
// is still reported before the error at 8.
TEST(HtmlParser, AbortFromErrorHandlerStopsTheParse) {
    struct AbortCase {
        const char* name;
        const char* input;
        int abortAt;
        Events expected;
    };
    const AbortCase cases[] = {
        {"never",
         "a > b<p>x</p>",
         0,
         {"error:5@3", "block:<p>", "tag:p", "block:x", "text:x", "block:</p>", "tag:/p"}},
        {"at the first error", "a > b<p>x</p>", 1, {"error:5@3"}},
        {"at the second error",
         "a>b<i>c>d<b>e",
         2,
         {"error:5@2", "block:<i>", "tag:i", "error:5@8"}},
        {"after an error inside a tag", R"(<b x="1" <i>x)", 1, {"error:4@10"}},
        {"after an error in a comment", "<!-- a -- b -->", 1, {"error:3@11"}},
    };
    for (const AbortCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new parser and recorder for each case make the error count start again from zero.
        TLegHtmlParser parser;
        Recorder recorder;
        // The error handler reads this field when it is called, so it has to be set before the
        // parse, not necessarily before Attach.
        recorder.abortAtError = c.abortAt;
        recorder.Attach(parser);
        parser.ParseText(c.input);
        EXPECT_EQ(recorder.events, c.expected);
    }
}

// Tags with and without attributes alternate, so entries left over from an earlier tag would show
// up as a wrong size: the "<p>" after three attributes must report 0, and "<i x=y>" must report 1
// rather than 4.
TEST(HtmlParser, AttributeListHoldsOnlyTheCurrentTag) {
    TLegHtmlParser parser;
    std::vector<std::size_t> sizes;
    parser.OnTag = [&](std::string_view, std::span<const HtmlAttributeView> attributes) {
        // The size is taken during the callback, while the span refers to the current tag.
        sizes.push_back(attributes.size());
    };
    parser.ParseText("<a b=1 c=2 d=3><p><i x=y><br>");
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 0, 1, 0}));
}

// When several names differ just in case, the first entry wins. A present but empty value and a
// missing attribute both come back as an empty string, so a caller cannot tell them apart by the
// result.
TEST(HtmlParser, AttributeValueIgnoresCase) {
    const std::vector<HtmlAttributeView> attributes = {
        {"NAME", "first"}, {"name", "second"}, {"alt", ""}};
    EXPECT_EQ(AttributeValue(attributes, "name"), "first");
    EXPECT_EQ(AttributeValue(attributes, "ALT"), "");
    EXPECT_EQ(AttributeValue(attributes, "title"), "");
    // Lookup ignores case, but Text() keeps the name as it was given.
    EXPECT_EQ(attributes[0].Text(), "NAME=first");
}

// Counts events on long inputs that would take far too long with a search that starts again
// from the beginning, or from the same place, for every construct.
struct Counter {
    // Totals instead of strings keep the test's own work and memory small, so the running time
    // reflects mostly the parser.
    std::size_t tags = 0, texts = 0, comments = 0, scripts = 0, errors = 0;
    // Holds one entry per error, in order of arrival, so its size equals the error count.
    std::vector<std::int64_t> positions;

    void Attach(TLegHtmlParser& parser) {
        parser.OnTag = [this](std::string_view, std::span<const HtmlAttributeView>) { ++tags; };
        parser.OnText = [this](std::string_view) { ++texts; };
        parser.OnComment = [this](std::string_view) { ++comments; };
        parser.OnScript = [this](std::string_view) { ++scripts; };
        // The abort argument is left unnamed and untouched, so this handler never asks for the
        // parse to stop.
        parser.OnError = [this](HtmlError, std::int64_t position, bool&) {
            ++errors;
            positions.push_back(position);
        };
    }
};

std::string Repeat(std::string_view unit, std::size_t times) {
    std::string text;
    // Reserving the full length up front avoids repeated reallocation while a long input is built.
    text.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text.append(unit);
    }
    return text;
}

// There is no time limit here: a parser whose work grows with the square of the input would show
// up as an extremely slow run, not as a failed comparison. Each block below strains a different
// search, so they do not replace one another.
TEST(HtmlParser, LongInputsStayLinear) {
    constexpr std::size_t kTimes = 100000;
    {
        SCOPED_TRACE("many comments");
        TLegHtmlParser parser;
        Counter counter;
        counter.Attach(parser);
        // Gives 1,100,000 characters, with a comment and a text run in each unit of 11.
        parser.ParseText(Repeat("<!-- c -->x", kTimes));
        EXPECT_EQ(counter.comments, kTimes);
        EXPECT_EQ(counter.texts, kTimes);
        EXPECT_EQ(counter.errors, 0u);
    }
    {
        SCOPED_TRACE("many errors after non-ASCII text");
        TLegHtmlParser parser;
        Counter counter;
        counter.Attach(parser);
        parser.ParseText(Repeat("é><b>", kTimes));
        // Stops the test on a wrong count, because the loop below indexes the vector up to kTimes.
        ASSERT_EQ(counter.positions.size(), kTimes);
        for (std::size_t i = 0; i < kTimes; ++i) {
            // Each unit has five code points with ">" as the second, so the errors lie at 2, 7, 12
            // and so on. Counting bytes would give 3, 9, 15, since "é" takes two. ASSERT ends the
            // test at the first mismatch instead of printing up to 100000 of them.
            ASSERT_EQ(counter.positions[i], static_cast<std::int64_t>(2 + 5 * i)) << i;
        }
        EXPECT_EQ(counter.tags, kTimes);
    }
    {
        SCOPED_TRACE("many commented scripts before one far end tag");
        TLegHtmlParser parser;
        Counter counter;
        counter.Attach(parser);
        // A script whose comment closes needs no end tag, so each unit yields a script of its own.
        // An end tag standing before the comment's close would cut it, so the parser has to know
        // where the next one is, and here that is at the very end for every unit.
        parser.ParseText(Repeat("<script><!-- a --> ", kTimes) + "</script>");
        EXPECT_EQ(counter.scripts, kTimes);
        // The extra tag is the final "</script>".
        EXPECT_EQ(counter.tags, kTimes + 1);
    }
    {
        SCOPED_TRACE("many comments before one far end");
        TLegHtmlParser parser;
        Counter counter;
        counter.Attach(parser);
        parser.ParseText(Repeat("<!-- a - b - c -- d ", kTimes));
        // Every comment's dashes are followed by "d", so each comment gives error 3 there and
        // the run from "d" to the next comment becomes text.
        EXPECT_EQ(counter.errors, kTimes);
        EXPECT_EQ(counter.texts, kTimes);
    }
    {
        SCOPED_TRACE("unterminated quote");
        TLegHtmlParser parser;
        Counter counter;
        counter.Attach(parser);
        // The quote never closes, so the "<b>" units belong to the attribute value and none of
        // them may be reported as a tag.
        const std::string text = "<a title=\"" + Repeat("<b> x ", kTimes);
        parser.ParseText(text);
        // The text is plain ASCII, so its size in bytes equals its code points and the end
        // position is size + 3. Comparing the whole vector also proves that there was exactly one
        // error.
        EXPECT_EQ(counter.positions,
                  (std::vector<std::int64_t>{static_cast<std::int64_t>(text.size() + 3)}));
        EXPECT_EQ(counter.tags, 0u);
    }
    {
        SCOPED_TRACE("script without end tag");
        TLegHtmlParser parser;
        Counter counter;
        counter.Attach(parser);
        // Each unit holds near misses: dashes that are not followed by ">" and an end tag that
        // lacks its last letter. Neither the comment nor the script can end, which leaves a single
        // error at the end of the text and no script event.
        const std::string text = "<script>" + Repeat("<!-- i-- </scrip ", kTimes);
        parser.ParseText(text);
        EXPECT_EQ(counter.positions,
                  (std::vector<std::int64_t>{static_cast<std::int64_t>(text.size() + 3)}));
        EXPECT_EQ(counter.scripts, 0u);
    }
}

}  // namespace
}  // namespace quillet
