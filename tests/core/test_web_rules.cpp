/*
 * Checks which texts the web rules take from a page into each section, and that two ways of
 * counting them agree. A test passes HTML through Process, reads one section back from between its
 * marker lines and compares the entries. The shared case runner also counts the page twice, once
 * from the processed lines and once straight from the HTML, with entities kept and translated, and
 * expects equal results. Some tests run the classic rules as well, to hold the difference between
 * the two rule sets in place.
 */
#include "extract/web_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "count/batch_counter.h"
#include "extract/extraction.h"

using namespace quillet;

namespace {

// Given both to Process and to CountDocument, so that neither step drops a section the other has.
// The body text has no switch here; it is read even with the others off.
const SectionSwitches kAll{true, true, true, true};

// Entities are kept unless a caller asks otherwise, so the entries compared by CheckCases are
// those with entities as written.
ProcessedDocument ProcessBy(RuleSet rules, std::string_view html, bool entities = false) {
    ProcessOptions o;
    o.sections = kAll;
    o.entities = entities;
    o.rules = rules;
    return Process(html, o);
}

// The entries of one section, between its marker lines, without the closing empty line.
std::vector<std::string> Entries(const ProcessedDocument& doc, Section section) {
    std::vector<std::string> out;
    const auto& m = MarkersOf(section);
    bool inside = false;
    for (std::string_view line : doc.LineViews()) {
        if (line == m.begin) {
            inside = true;
        } else if (line == m.end) {
            // Only one empty line is taken off, so an entry that is itself empty survives, such as
            // the first one of the classic dialog section further down.
            if (!out.empty() && out.back().empty())
                out.pop_back();
            return out;
        } else if (inside) {
            // Copied into a string because the lines are views and the document is often a
            // temporary that ends with the calling expression.
            out.emplace_back(line);
        }
    }
    // Reached when no end marker is found, so an empty list does not tell a section that is absent
    // from one that is empty.
    return {};
}

// The first counting road: build the whole processed document, then count its lines. Its result is
// compared as a whole with that of BatchCounts.
CountResult ProcessedCounts(RuleSet rules, std::string_view html, bool entities) {
    const ProcessedDocument doc = ProcessBy(rules, html, entities);
    CountResult r;
    // The line length 55 is given as text here and as a number in BatchCounts; the two must stay
    // equal, or the line figures of the roads differ.
    CountDocument(doc.LineViews(), kAll, DelimiterSet(), "55", r);
    return r;
}

// The batch road's counts; counted again with a sink, which must be handed every counted text
// with the words it added to its section, so that an analysis of them adds up to these counts.
CountResult BatchCounts(RuleSet rules, std::string_view html, bool entities) {
    CountResult r;
    CountFileForBatch(html, false, DelimiterSet(), entities, r, rules);
    CountResult withSink;
    // Indexed by the value of Section, so the five sections must keep values from 0 to 4.
    std::int64_t sunk[5] = {};
    CountFileForBatch(
        html, false, DelimiterSet(), entities, withSink,
        [&](Section section, std::string_view, std::int64_t words) {
            sunk[static_cast<int>(section)] += words;
        },
        rules);
    // Listening in with a sink must not change any count.
    EXPECT_EQ(withSink, r);
    // The words handed to the sink must add up to each section's total. A text that was counted
    // but not handed over, or handed over under another section, shows up here.
    EXPECT_EQ(sunk[static_cast<int>(Section::kMeta)], r.metaWords);
    EXPECT_EQ(sunk[static_cast<int>(Section::kAlt)], r.altWords);
    EXPECT_EQ(sunk[static_cast<int>(Section::kButtons)], r.buttonWords);
    EXPECT_EQ(sunk[static_cast<int>(Section::kJava)], r.javaWords);
    EXPECT_EQ(sunk[static_cast<int>(Section::kText)], r.textWords);
    // The line figures are worked out here from the character totals, so that the whole result can
    // be compared with ProcessedCounts. This comes after the comparison with withSink, which does
    // not get this step.
    r.linesWithSpaces = LinesFor(r.charsWithSpaces, 55);
    r.linesWithoutSpaces = LinesFor(r.charsWithoutSpaces, 55);
    return r;
}

struct EntryCase {
    const char* name;
    const char* html;
    Section section;
    // The whole section in order; an empty list means that it must hold nothing.
    std::vector<std::string> entries;
};

// Every case is read by the web rules, and both counting roads must count it alike.
void CheckCases(const std::vector<EntryCase>& cases) {
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The entries pin down what is read, while the counts below are compared only with each
        // other.
        EXPECT_EQ(Entries(ProcessBy(RuleSet::kWeb, c.html), c.section), c.entries);
        // Translating entities can change characters and words, so the roads must agree under
        // either setting.
        for (bool entities : {false, true}) {
            SCOPED_TRACE(entities ? "entities translated" : "entities kept");
            EXPECT_EQ(ProcessedCounts(RuleSet::kWeb, c.html, entities),
                      BatchCounts(RuleSet::kWeb, c.html, entities));
        }
    }
}

// Names are read without regard to case or surrounding blanks. An unknown or empty name gives no
// value instead of falling back to a default, so the caller must decide. Options left untouched
// mean the classic rules.
TEST(RuleSet, NamesBothWays) {
    EXPECT_EQ(ParseRuleSet("classic"), RuleSet::kClassic);
    EXPECT_EQ(ParseRuleSet(" Web "), RuleSet::kWeb);
    EXPECT_EQ(ParseRuleSet("WEB"), RuleSet::kWeb);
    EXPECT_EQ(ParseRuleSet("modern"), std::nullopt);
    EXPECT_EQ(ParseRuleSet(""), std::nullopt);
    EXPECT_EQ(RuleSetName(RuleSet::kClassic), "classic");
    EXPECT_EQ(RuleSetName(RuleSet::kWeb), "web");
    EXPECT_EQ(ProcessOptions{}.rules, RuleSet::kClassic);
}

// The innermost setting decides: translate=yes within a region that is left out turns reading on
// again until its element ends. The class counts as a whole word in any case, so NoTranslate
// applies and notranslated does not. Attributes, buttons and scripts inside a region follow the
// same state as its text.
TEST(WebRules, WhatThePageMarksAsNotToTranslateIsLeftOut) {
    // In the row with stray end tags, </p> and </b> match no open region, so "in" stays readable.
    // The inner i then hides x, and </Div> closes the i, the span and the div together, whatever
    // the case of its letters. After that "out" and "tail" are read and joined, since a span ends
    // no line.
    CheckCases({
        {"translate=no and all inside it",
         "<p>Keep <span translate=\"no\">Acme <b>Widget</b> Pro</span> this</p>",
         Section::kText,
         {"Keep this"}},
        {"translate=yes inside turns it back on",
         "<div translate=no>Brand <p translate=yes>Read me</p> Name</div><p>After</p>",
         Section::kText,
         {"Read me", "After"}},
        {"its:translate",
         "<p its:translate=\"no\">Skip</p><p>Count</p>",
         Section::kText,
         {"Count"}},
        {"class notranslate among others",
         "<div class=\"x notranslate y\"><p>Skip<p>this</div><div class=notranslated>Kept</div>"
         "<p class=NoTranslate>Too</p>",
         Section::kText,
         {"Kept", "Too"}},
        {"nested elements of the region's name end with it",
         "<div class=notranslate><div>a</div>b</div><p>c</p>",
         Section::kText,
         {"c"}},
        {"an end tag closes regions left open inside",
         "<div translate=no><span translate=yes>in</div>out",
         Section::kText,
         {"in", "out"}},
        {"stray end tags and regions of other names in between",
         "<DIV translate=no><span translate=yes>in</p></b><i translate=no>x</Div>out<span>tail"
         "</span>",
         Section::kText,
         {"in", "outtail"}},
        {"pre code kbd samp var",
         "<pre class=\"lang\">print(1)</pre><p>Use <code>len()</code> and <kbd>Ctrl</kbd> "
         "<samp>out</samp> <var>x</var> here</p>",
         Section::kText,
         {"Use", "and", "here"}},
        {"style whatever its attributes",
         "<style type=\"text/css\">p { color: red }</style><p>Text</p>",
         Section::kText,
         {"Text"}},
        {"attributes inside are left out too",
         "<div translate=no><img alt=\"Logo\" title=\"Tip\"><input value=\"Go\"></div>"
         "<img alt=\"Shown\">",
         Section::kAlt,
         {"Shown"}},
        {"an element's own attributes follow what it says",
         "<img translate=no alt=\"Skip\"><img alt=\"Keep\">",
         Section::kAlt,
         {"Keep"}},
        {"a self-closed region opens nothing",
         "<span class=\"notranslate\"/><p>Counted</p>",
         Section::kText,
         {"Counted"}},
        {"hidden inputs",
         "<input type=\"hidden\" value=\"a1b2c3token\"><input type=HIDDEN value=x>"
         "<input type=submit value=\"Send it\">",
         Section::kButtons,
         {"Send it"}},
        {"options inside a region",
         "<select translate=no><option>Ab<option>Cd</select><select><option>Ef</select>",
         Section::kButtons,
         {"Ef"}},
        {"scripts inside a region",
         "<div class=notranslate><script>alert('no')</script></div><script>alert('yes')</script>",
         Section::kJava,
         {"yes"}},
    });
}

// A page of many regions left open and many end tags that close none of them: each region and
// each tag is followed once, and what is left out and what is read are as on a small page.
TEST(WebRules, ManyOpenRegionsAndStrayEndTags) {
    // Large enough for the running time to show repeated work: going through all open regions at
    // each of the 40000 stray end tags would take 800 million steps.
    constexpr int kRegions = 20000;
    std::string page = "<body><p>first</p>";
    // Each round hides x and reads y, and leaves its span open, so the regions nest 20000 deep.
    for (int i = 0; i < kRegions; ++i)
        page += "<span translate=no>x<b translate=yes>y</b>";
    // No open region has either name, so all the spans must still be open after this.
    for (int i = 0; i < kRegions; ++i)
        page += "</p></i>";
    // Each tag closes one span, the innermost. Text is read normally again only when all are
    // closed, which the last paragraph proves by being found.
    for (int i = 0; i < kRegions; ++i)
        page += "</span>";
    page += "<p>last</p></body>";
    const std::vector<std::string> text = Entries(ProcessBy(RuleSet::kWeb, page), Section::kText);
    // Guards the calls below, since front() and back() on an empty vector are undefined. The
    // number of lines that the many y fill is left open.
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.front(), "first");
    // The hidden x leaves a blank between its neighbours, so the y do not run together into one
    // word.
    EXPECT_EQ(text[1].substr(0, 4), "y y ");
    EXPECT_EQ(text.back(), "last");
    // One word for each y, and two for "first" and "last": 20002.
    EXPECT_EQ(ProcessedCounts(RuleSet::kWeb, page, true).textWords, 2 + kRegions);
}

// Meta entries are chosen by a list of allowed names, given by name or by property and in any
// case. A tag with another name, without a name or with empty content adds nothing.
TEST(WebRules, MetaHoldsWhatAReaderOrASearchResultShows) {
    CheckCases({
        {"the names allowed",
         "<meta name=\"description\" content=\"A page\"><meta name=Keywords content=\"a, b\">"
         "<meta property=\"og:title\" content=\"OG title\">"
         "<meta property=\"og:description\" content=\"OG text\">"
         "<meta property=og:site_name content=Site>"
         "<meta name=\"twitter:title\" content=\"TW title\">"
         "<meta name=\"twitter:description\" content=\"TW text\">",
         Section::kMeta,
         {"A page", "a, b", "OG title", "OG text", "Site", "TW title", "TW text"}},
        {"the others left out",
         "<meta name=viewport content=\"width=device-width, initial-scale=1\">"
         "<meta name=generator content=\"Sphinx 7\"><meta http-equiv=Content-Type "
         "content=\"text/html; charset=utf-8\"><meta charset=utf-8><meta content=bare>"
         "<meta name=description content=\"\">",
         Section::kMeta,
         {}},
        {"the title is body text as before",
         "<title>My page</title><p>Body</p>",
         Section::kText,
         {"My page", "Body"}},
        {"JSON-LD name, headline, description and text",
         "<script type=\"application/ld+json\">{\"@type\": \"Article\", \"headline\": "
         "\"Big news\", \"author\": {\"name\": \"Ann Lee\", \"url\": \"x\"}, \"description\": "
         "\"Caf\\u00e9 \\\"open\\\"\", \"keywords\": [\"name\", \"y\"], \"text\": 5}</script>",
         Section::kMeta,
         {"Big news", "Ann Lee", "Caf\xC3\xA9 \"open\""}},
        {"JSON-LD is no dialog",
         "<script type=application/ld+json>{\"name\": \"alert('x')\"}</script>",
         Section::kJava,
         {}},
    });
}

TEST(WebRules, AltHoldsTheAttributesThatUsersSee) {
    // A label counts only on the three elements that show it, whereas title, placeholder and the
    // aria texts are taken from the elements shown here in page order. "Next page'" keeps its
    // quote because that is the last character of the attribute, the same result DelimitedText
    // gives for a quote at the end of its input.
    CheckCases({
        {"title placeholder aria-label aria-description",
         "<a href=x title=\"Go home\">Home</a><input placeholder=\"Your name\">"
         "<button aria-label=\"Close window\" aria-description=\"Closes it\">X</button>",
         Section::kAlt,
         {"Go home", "Your name", "Close window", "Closes it"}},
        {"alt and status texts as before",
         "<img alt=Logo title=\"Our logo\"><a onmouseover=\"window.status='Next page'\">",
         Section::kAlt,
         {"Logo", "Our logo", "Next page'"}},
        {"label of option optgroup and track only",
         "<select><optgroup label=\"Fruit\"><option label=\"Apple\">A</select>"
         "<track label=\"English\"><input label=\"no\"><div label=\"no\"></div>",
         Section::kAlt,
         {"Fruit", "Apple", "English"}},
        {"empty values add nothing", "<p title=\"\">x</p>", Section::kAlt, {}},
    });
}

// Whether a tag parts words depends on its kind: an inline tag adds nothing, a block tag or br
// ends the entry. Only blanks in the text itself part words, and a row of them shows as one.
TEST(WebRules, InlineTagsJoinWordsAndBlocksEndLines) {
    // In "three<a href=x> four</a>five" the only blank is the one inside the link, so the result
    // is "three fourfive". Around the last script, the blank before it and the line break behind
    // it merge into one, which gives "z w". A ruby reading goes without leaving a blank, and an rt
    // without an end tag stops at the next rb or at </ruby>, so A and B join.
    CheckCases({
        {"phrasing tags join the text as shown",
         "<p>H<sub>2</sub>O is wa<b>t</b>er</p>",
         Section::kText,
         {"H2O is water"}},
        {"blanks at either side are kept",
         "<p>one <em>two</em> three<a href=x> four</a>five</p>",
         Section::kText,
         {"one two three fourfive"}},
        {"a line break after a tag is a blank",
         "<p>one <i>two</i>\nthree</p>",
         Section::kText,
         {"one two three"}},
        {"block elements end a line",
         "<p>one</p><p>two</p><div>three<br>four</div><li>five<td>six",
         Section::kText,
         {"one", "two", "three", "four", "five", "six"}},
        {"comments join nothing apart", "<p>wa<!-- x -->ter</p>", Section::kText, {"water"}},
        // A script shows nothing where it stands, so the text on either side is shown as one.
        {"scripts join nothing apart",
         "<p>x<script>var a = 1;</script>y and <script src=s.js></script>z "
         "<SCRIPT>f()</SCRIPT>\nw</p><p>next</p>",
         Section::kText,
         {"xy and z w", "next"}},
        {"a script's messages stay its own",
         "<p>wa<script>alert('Hi there')</script>ter</p>",
         Section::kJava,
         {"Hi there"}},
        {"upper-case tags", "<P>A<B>B</B>C<BR>D</P>", Section::kText, {"ABC", "D"}},
        // The reading of a ruby annotation is a help to the reader over the text it stands
        // above, not text to translate, and its end tag may be left out.
        {"a ruby's base text joins and its readings are left out",
         "<p>\xE6\xBC\xA2<ruby>\xE5\xAD\x97<rp>(</rp><rt>\xE3\x81\x98</rt><rp>)</rp>"
         "</ruby>\xE3\x81\xA7\xE3\x81\x99</p>",
         Section::kText,
         {"\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\xA7\xE3\x81\x99"}},
        {"readings without end tags end at the next base or the ruby's end",
         "<p><ruby><rb>A<rt>a<rb>B<rt>b</ruby> after</p><p>next</p>",
         Section::kText,
         {"AB after", "next"}},
    });
    // The classic rules count every run on its own.
    EXPECT_EQ(Entries(ProcessBy(RuleSet::kClassic, "<p>H<sub>2</sub>O is wa<b>t</b>er</p>"),
                      Section::kText),
              (std::vector<std::string>{"H", "2", "O is wa", "t", "er"}));
    // The words are H2O, is and water. The five classic entries above hold seven words for the
    // same paragraph.
    EXPECT_EQ(
        ProcessedCounts(RuleSet::kWeb, "<p>H<sub>2</sub>O is wa<b>t</b>er</p>", true).textWords, 3);
}

// A dialog entry is built from the string literals in the call's own parentheses. The script has
// to be followed as code, because a quote, a parenthesis or a call name can also stand inside a
// string or a comment.
TEST(WebRules, ScriptDialogsAreTheirLiterals) {
    // Literals joined by a plus alone run on directly, and a blank is put in where something else
    // stood between them: 'Saved' + n + 'files' gives "Saved files". "Hello " and " welcome" bring
    // two blanks of their own and get no third. A template with ${name} in it gives no entry. An
    // inner call ends first and so comes first: "In" stands before "Done", while 'skip' belongs to
    // t, which is no dialog.
    CheckCases({
        {"single double and template quotes",
         "<script>alert('Single one'); alert(\"Double one\"); alert(`Template one`);"
         "alert(`Hi ${name}`)</script>",
         Section::kJava,
         {"Single one", "Double one", "Template one"}},
        {"concatenations",
         "<script>alert('Are you ' + \"sure?\"); alert(\"Hello \" + user + \" welcome\")</script>",
         Section::kJava,
         {"Are you sure?", "Hello  welcome"}},
        {"what stands between literals parts them",
         "<script>alert('Saved' + n + 'files')</script>",
         Section::kJava,
         {"Saved files"}},
        {"calls in comments do not count",
         "<script>// alert('line')\n/* confirm(\"block\") */ alert('real')</script>",
         Section::kJava,
         {"real"}},
        {"the name stands as a word",
         "<script>reconfirm('no'); myalert('no'); window.alert('yes'); MsgBox (\"vb\")</script>",
         Section::kJava,
         {"yes", "vb"}},
        {"each argument of prompt is a line",
         "<script>var n = prompt(\"Your name\", \"default\");</script>",
         Section::kJava,
         {"Your name", "default"}},
        {"quotes and parentheses inside strings",
         "<script>alert(\"It's (fine)\"); x = ')'; confirm('a \\'b\\'')</script>",
         Section::kJava,
         {"It's (fine)", "a 'b'"}},
        {"the literals of other calls inside belong to those calls",
         "<script>if (confirm(t('skip') + \"Sure?\")) alert(\"Done\", prompt('In'))</script>",
         Section::kJava,
         {"Sure?", "In", "Done"}},
        {"a call left open gives nothing",
         "<script>alert(\"never closed\";</script>",
         Section::kJava,
         {}},
        {"escapes resolved, white space escapes a blank",
         "<script>alert(\"Line one\\nLine two \\u00e9\")</script>",
         Section::kJava,
         {"Line one Line two \xC3\xA9"}},
        {"a template's line break is a blank",
         "<script>alert(`first\nsecond`)</script>",
         Section::kJava,
         {"first second"}},
    });
}

// Calls the JSON-LD reader directly, without a page around it. Keys match in their exact case, so
// "Name" is passed over, and neither an array under headline nor an empty description leads to a
// call.
TEST(WebRules, JsonLdTextsAtAnyDepth) {
    // The callback gets only a view, so each text is copied before it is kept.
    std::vector<std::string> found;
    ForEachJsonLdText(
        "[{\"name\":\"A\",\"item\":{\"text\":\"B \\\\ c\"}},{\"headline\": [\"no\"]},"
        "{\"Name\":\"case counts\",\"description\":\"\"}]",
        [&](std::string_view text) { found.emplace_back(text); });
    EXPECT_EQ(found, (std::vector<std::string>{"A", "B \\ c"}));
}

TEST(WebRules, ClassicRulesUnchangedOnTheSamePage) {
    // One page with something for every rule that differs: a technical meta name, a title
    // attribute, an inline tag, a pre block, a hidden input, a single-quoted dialog and a name
    // that merely contains confirm.
    const std::string_view page =
        "<meta name=viewport content=\"width=1\"><p title=\"Tip\">a<b>b</b></p>"
        "<pre>code</pre><input type=hidden value=tok>"
        "<script>alert('single'); reconfirm(\"x\")</script>";
    const ProcessedDocument classic = ProcessBy(RuleSet::kClassic, page);
    EXPECT_EQ(Entries(classic, Section::kMeta), (std::vector<std::string>{"width=1"}));
    EXPECT_EQ(Entries(classic, Section::kAlt), (std::vector<std::string>{}));
    EXPECT_EQ(Entries(classic, Section::kButtons), (std::vector<std::string>{"tok"}));
    // The classic rules read only double quotes, so the alert gives an empty entry, and they find
    // confirm inside reconfirm, so "x" counts.
    EXPECT_EQ(Entries(classic, Section::kJava), (std::vector<std::string>{"", "x"}));
    EXPECT_EQ(Entries(classic, Section::kText), (std::vector<std::string>{"a", "b", "code"}));
    const ProcessedDocument web = ProcessBy(RuleSet::kWeb, page);
    EXPECT_EQ(Entries(web, Section::kMeta), (std::vector<std::string>{}));
    EXPECT_EQ(Entries(web, Section::kAlt), (std::vector<std::string>{"Tip"}));
    EXPECT_EQ(Entries(web, Section::kButtons), (std::vector<std::string>{}));
    // The opposite on both points: the single-quoted text is read and reconfirm is no dialog.
    EXPECT_EQ(Entries(web, Section::kJava), (std::vector<std::string>{"single"}));
    // The inline tag no longer parts a from b, and the pre block is left out.
    EXPECT_EQ(Entries(web, Section::kText), (std::vector<std::string>{"ab"}));
}

TEST(WebRules, SectionsKeepTheirMarkersAndColours) {
    const ProcessedDocument doc =
        ProcessBy(RuleSet::kWeb, "<p title=Tip>Hi</p><a onmouseover=\"window.status='S'\">");
    const std::vector<std::string_view> lines = doc.LineViews();
    const std::vector<TextColour> colours = doc.LineColours();
    // Colours belong to lines by index, so colourOf may use one index for both lists only if they
    // are equally long; ASSERT stops the test otherwise.
    ASSERT_EQ(lines.size(), colours.size());
    auto colourOf = [&](std::string_view line) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == line)
                return colours[i];
        }
        // Needed because the fallback colour is black, which is also the colour wanted for "Hi":
        // without the failure, a missing line would pass.
        ADD_FAILURE() << "no line " << line;
        return TextColour::Black;
    };
    // A title and a status text share the Alt section, yet differ in colour, so the colour follows
    // the source of a line and not only its section.
    EXPECT_EQ(colourOf("Tip"), TextColour::Green);
    EXPECT_EQ(colourOf("S'"), TextColour::Olive);
    EXPECT_EQ(colourOf("Hi"), TextColour::Black);
    // With all sections on, the document opens with the marker of Meta and closes with that of
    // Text, with no line outside them.
    EXPECT_EQ(lines.front(), MarkersOf(Section::kMeta).begin);
    EXPECT_EQ(lines.back(), MarkersOf(Section::kText).end);
}

TEST(WebRules, OnlyTheSectionsThatAreOn) {
    ProcessOptions o;
    o.rules = RuleSet::kWeb;
    // Only the second switch, that of Alt, is on. The body text is still expected below, since no
    // switch governs it.
    o.sections = {false, true, false, false};
    const ProcessedDocument doc =
        Process("<meta name=description content=D><p title=T>x</p><script>alert('a')</script>", o);
    EXPECT_EQ(Entries(doc, Section::kAlt), (std::vector<std::string>{"T"}));
    EXPECT_EQ(Entries(doc, Section::kText), (std::vector<std::string>{"x"}));
    EXPECT_EQ(Entries(doc, Section::kMeta), (std::vector<std::string>{}));
    // A text file is copied unparsed whatever the rules.
    o.fileName = "notes.txt";
    // The same options are used again and only the file name has changed, so the name alone makes
    // the tags come through as text in one entry.
    EXPECT_EQ(Entries(Process("<b>x</b>y", o), Section::kText),
              (std::vector<std::string>{"<b>x</b>y"}));
}

}  // namespace
