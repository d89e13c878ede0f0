#include "count/batch_counter.h"

#include <gtest/gtest.h>

#include "extract/extraction.h"

#include <random>
#include <string>
#include <vector>

using namespace quillet;

namespace {

CountResult Batch(std::string_view text, bool isText = false, std::string_view delimiters = "",
                  bool entities = true) {
    CountResult r;
    CountFileForBatch(text, isText, DelimiterSet(delimiters), entities, r);
    return r;
}

// The same text by Process and Count, every section on and no delimiter ticked.
CountResult Processed(std::string_view text) {
    ProcessOptions o;
    o.sections = {true, true, true, true};
    const ProcessedDocument doc = Process(text, o);
    CountResult r;
    CountDocument(doc.LineViews(), o.sections, DelimiterSet(), "55", r);
    return r;
}

TEST(BothRoads, ScriptCommentEndsOnlyAtTheScriptsEndTag) {
    // "</script" without its ">" ends no script, so it cuts no comment either: the comment
    // closes at its own "-->" and the page after it is counted.
    const std::string_view page = "<script><!-- alert(\"a\") </script --><p>d</p>";
    for (const CountResult& r : {Processed(page), Batch(page)}) {
        EXPECT_EQ(r.textWords, 1);
        EXPECT_EQ(r.javaWords, 1);
    }
}

TEST(BothRoads, LineBreaksOfTheFileChangeNoCount) {
    // A long script body is cut into lines of a little over 256 characters, and each line break
    // is one character or two: with the file's own line breaks the cut after "alert " of LF
    // lines parted the call. Both roads read the lines joined by CR LF.
    std::string lf = "<p>Some words here</p>\n<script>\n";
    for (int i = 0; i < 25; ++i)
        lf += "abcd fghi\n";
    lf += "alert (\"one two\");\n</script>\n";
    auto spelled = [&](std::string_view lineBreak) {
        std::string text;
        for (char c : lf) {
            if (c == '\n')
                text += lineBreak;
            else
                text += c;
        }
        return text;
    };
    const CountResult expected = Batch(spelled("\r\n"));
    EXPECT_EQ(expected.javaWords, 2);
    for (std::string_view lineBreak : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(lineBreak)));
        const CountResult processed = Processed(spelled(lineBreak));
        EXPECT_EQ(processed.javaWords, 2);
        EXPECT_EQ(processed.TotalWords(), expected.TotalWords());
        EXPECT_EQ(processed.charsWithSpaces, expected.charsWithSpaces);
        EXPECT_EQ(Batch(spelled(lineBreak)), expected);
    }
}

TEST(BatchCount, EveryCategoryFromTheParserEvents) {
    CountResult r = Batch(
        "<meta name=d content=\"two words\"><img alt=\"a logo\"><input value=\"Send it\">"
        "<a onmouseover=\"window.status='Next page'\">x</a>"
        "<select><option>One<option>Two</select>"
        "<script>alert(\"Hi there\"); alert (\"And more\"); confirm(\"nothing closed\"</script>"
        "<p>Body text here</p>");
    EXPECT_EQ(r.metaWords, 2);
    EXPECT_EQ(r.altWords, 2 + 2);
    EXPECT_EQ(r.buttonWords, 2 + 2);  // the input value and the two options
    EXPECT_EQ(r.javaWords, 4);        // a call with no ")" after it adds nothing
    EXPECT_EQ(r.textWords, 1 + 3);
    EXPECT_EQ(r.linesWithSpaces, 0);  // lines are the caller's
}

TEST(BatchCount, BareStyleAndCodeAreNotCounted) {
    EXPECT_EQ(Batch("<style>a b c</style>d").textWords, 1);
    EXPECT_EQ(Batch("<code>a b c</code>d").textWords, 1);
    EXPECT_EQ(Batch("<style type=\"text/css\">a b c</style>d").textWords, 4);
}

TEST(BatchCount, TextFilesLineByLineWithoutParser) {
    CountResult r = Batch("<b>one two</b>\r\n<% three %>\nfour", true);
    EXPECT_EQ(r.textWords, 6);
    EXPECT_EQ(r.charsWithSpaces, 14 + 11 + 4);
    EXPECT_EQ(r.charsWithoutSpaces, 13 + 9 + 4);
}

TEST(BatchCount, ServerBlocksAndEntities) {
    EXPECT_EQ(Batch("<p>a <% b c %> d</p>").textWords, 2);
    CountResult on = Batch("<p>caf&eacute;&nbsp;cr&egrave;me</p>");
    EXPECT_EQ(on.textWords, 2);
    EXPECT_EQ(on.charsWithSpaces, 10);
    CountResult off = Batch("<p>caf&eacute;&nbsp;cr&egrave;me</p>", false, "", false);
    EXPECT_EQ(off.textWords, 1);
}

TEST(BatchCount, CarriageReturnsLeftOutOfCharactersWithoutSpaces) {
    // A script message that spans a line break keeps its CR LF; only the LF is a character.
    CountResult r = Batch("<script>alert(\"a\r\nb\")</script>", false, "", false);
    EXPECT_EQ(r.javaWords, 2);
    EXPECT_EQ(r.charsWithSpaces, 4);
    EXPECT_EQ(r.charsWithoutSpaces, 3);
}

TEST(BatchCount, SwitchesStartAfreshForEveryFile) {
    // An unclosed select in one file does not turn the next file's text into buttons.
    EXPECT_EQ(Batch("<select><option>x").buttonWords, 1);
    CountResult next = Batch("<p>plain text</p>");
    EXPECT_EQ(next.textWords, 2);
    EXPECT_EQ(next.buttonWords, 0);
}

}  // namespace

namespace {

// A random page of up to 40 pieces: tags that each rule set reads its own way, text, entities,
// line breaks and a stray "<" or ">".
std::string RandomPage(std::mt19937& rng) {
    static const std::vector<std::string> pieces = {
        "<p>",
        "</p>",
        "word ",
        " two  words",
        "wa",
        "<b>",
        "</b>",
        "<sub>",
        "</sub>",
        "<br>",
        "<div class=\"notranslate\">",
        "</div>",
        "<span translate=no>",
        "<i translate=yes>",
        "</span>",
        "</i>",
        "<pre>",
        "</pre>",
        "<code class=c>",
        "</code>",
        "<style media=x>",
        "</style>",
        "<select>",
        "<option label=\"L m\">",
        "</select>",
        "&amp;",
        "caf&eacute;",
        "a&nbsp;b",
        "&#65 x",
        "\n",
        "\r\n",
        "\t",
        "<",
        ">",
        "<!-- c -->",
        "<% s %>",
        "<meta name=description content=\"a  b\">",
        "<meta name=viewport content=\"w=1\">",
        "<img alt=\"an image\" title=\"A tip\">",
        "<input type=hidden value=\"t k\">",
        "<input value=\"Go on\" placeholder='Type  here'>",
        "<a onmouseover=\"window.status='See  it'; return true\" aria-label=\"x y\">",
        "<script>alert('x  y' + \"z\"); prompt(\"a\", `b\nc`) // alert('no')\n</script>",
        "<script type=\"application/ld+json\">{\"name\": \"N  m\", \"text\": \"t\\u00e9\"}"
        "</script>",
        "\xC3\xA9t\xC3\xA9",
        std::string(300, 'x') + " " + std::string(20, 'y')};
    std::uniform_int_distribution<std::size_t> count(0, 40);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string page;
    for (std::size_t n = count(rng); n > 0; --n)
        page += pieces[pick(rng)];
    return page;
}

TEST(BothRoads, RandomPagesCountAlikeByTheWebRules) {
    std::mt19937 rng(20);
    for (int k = 0; k < 3000; ++k) {
        const std::string page = RandomPage(rng);
        SCOPED_TRACE(page);
        for (bool entities : {false, true}) {
            ProcessOptions o;
            o.sections = {true, true, true, true};
            o.entities = entities;
            o.rules = RuleSet::kWeb;
            const ProcessedDocument doc = Process(page, o);
            CountResult processed;
            CountDocument(doc.LineViews(), o.sections, DelimiterSet(), "55", processed);
            CountResult batch;
            CountFileForBatch(page, false, DelimiterSet(), entities, batch, RuleSet::kWeb);
            batch.linesWithSpaces = LinesFor(batch.charsWithSpaces, 55);
            batch.linesWithoutSpaces = LinesFor(batch.charsWithoutSpaces, 55);
            ASSERT_EQ(processed, batch) << (entities ? "entities translated" : "entities kept");
        }
    }
}

}  // namespace
