/*
 * Checks how a page is taken apart into marked sections of lines, and how the helpers for that
 * work. Process removes server blocks from HTML, builds TEXT and the sections that are switched
 * on, puts each between its marker lines, and notes which delimiters occur in what it built. Lines
 * and Entries turn the resulting ProcessedDocument into plain strings, as a whole or for one
 * section, so that the tests can compare them with tables. The later tests call the helpers for
 * the text switch, the chunks, the server blocks and the section preset on their own.
 */
#include "extract/extraction.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace quillet;

namespace {

// Binary mode keeps the line ends as they are in the file. A file that cannot be opened gives an
// empty string and no error, so a wrong fixture path shows up as lines that differ.
std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(QUILLET_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const ProcessedDocument& doc) {
    std::vector<std::string> lines;
    // The views are copied into strings so that the result does not depend on the document's
    // lifetime.
    for (std::string_view line : doc.LineViews())
        lines.emplace_back(line);
    return lines;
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
            // Only one empty line is taken off. An entry that is itself empty therefore survives:
            // two empty lines before the end marker come back as one empty entry.
            if (!out.empty() && out.back().empty())
                out.pop_back();
            return out;
        } else if (inside) {
            out.emplace_back(line);
        }
    }
    // Reached when the section was not built or its end marker never came; the caller gets the
    // same empty list as for a section without entries.
    return {};
}

// In the order META, ALT, BUTTONS and JAVA; TEXT is built without a switch.
const SectionSwitches kAll{true, true, true, true};

TEST(Process, WorkedExampleGivesTheListedLines) {
    ProcessOptions o;
    o.sections = kAll;
    o.fileName = "a.htm";
    o.entities = false;
    ProcessedDocument doc = Process(ReadFixture("a.htm"), o);
    // The sections come in the order META, ALT, BUTTONS, JAVA, then TEXT. An empty line closes the
    // entries of each one in front of its end marker.
    const std::vector<std::string> expected = {
        "------------------BEGIN META------------------------",
        "A test page",
        "",
        "------------------END META--------------------------",
        "------------------BEGIN ALT+W.STATUS----------------",
        "Logo",
        "",
        "------------------END ALT+W.STATUS------------------",
        "------------------BEGIN BUTTONS---------------------",
        "Send",
        "",
        "------------------END BUTTONS-----------------------",
        "------------------BEGIN JAVA------------------------",
        "Hi there",
        "",
        "------------------END JAVA--------------------------",
        "------------------BEGIN TEXT------------------------",
        "My page",
        "Hello",
        "world",
        "",
        "------------------END TEXT--------------------------",
    };
    EXPECT_EQ(Lines(doc), expected);
    // Every marker line is 52 characters.
    for (const auto& m : kSectionMarkers) {
        EXPECT_EQ(m.begin.size(), 52u);
        EXPECT_EQ(m.end.size(), 52u);
    }
    // Each section is shown in its colour.
    const std::vector<TextColour> colours = doc.LineColours();
    ASSERT_EQ(colours.size(), expected.size());
    // Index 1 is the first entry of META. The first four sections take four lines each, so the
    // next first entries stand at 5, 9, 13 and 17.
    EXPECT_EQ(colours[1], TextColour::Navy);
    EXPECT_EQ(colours[5], TextColour::Green);
    EXPECT_EQ(colours[9], TextColour::Purple);
    EXPECT_EQ(colours[13], TextColour::Maroon);
    EXPECT_EQ(colours[17], TextColour::Black);
}

TEST(ProcessedDocument, RewrittenLinesKeepTheirColoursAndTheirOwnLineFeeds) {
    ProcessedDocument doc;
    doc.AddLine("one", TextColour::Navy);
    doc.AddLine("two", TextColour::Navy);
    doc.AddLine("three", TextColour::Green);
    doc.AddLine("", TextColour::Black);
    doc.AddLine("five", TextColour::Navy);
    // Lines grow, shrink and one takes a line feed of its own, which ends no line.
    doc.RewriteLines([](std::string_view line) -> std::string_view {
        // The returned views must still be valid when RewriteLines reads them: here they point at
        // literals or hand back the line itself.
        if (line == "two")
            return "t\nw\no";
        if (line == "three")
            return "3";
        if (line == "five")
            return "fifth line";
        return line;
    });
    // Text() below holds seven line feeds for these five lines, five that end a line and two
    // inside the second, so line ends cannot be found by searching for line feeds.
    EXPECT_EQ(doc.LineCount(), 5u);
    const std::vector<std::string_view> expected = {"one", "t\nw\no", "3", "", "fifth line"};
    EXPECT_EQ(doc.LineViews(), expected);
    const std::vector<TextColour> colours = {TextColour::Navy, TextColour::Navy, TextColour::Green,
                                             TextColour::Black, TextColour::Navy};
    EXPECT_EQ(doc.LineColours(), colours);
    EXPECT_EQ(doc.Text(), "one\nt\nw\no\n3\n\nfifth line\n");
    // A second rewrite reads the lines as the first one left them.
    doc.RewriteLines([](std::string_view line) -> std::string_view {
        return line == "3" ? std::string_view("three") : line;
    });
    const std::vector<std::string_view> again = {"one", "t\nw\no", "three", "", "fifth line"};
    EXPECT_EQ(doc.LineViews(), again);
    EXPECT_EQ(doc.LineColours(), colours);
}

TEST(Process, WithoutSwitchesOnlyText) {
    ProcessedDocument doc = Process("<p>Hello</p>", {});
    const std::vector<std::string> expected = {std::string(MarkersOf(Section::kText).begin),
                                               "Hello", "",
                                               std::string(MarkersOf(Section::kText).end)};
    EXPECT_EQ(Lines(doc), expected);
    EXPECT_TRUE(Process("", {}).LineCount() == 3);  // an empty source: markers and empty line
}

struct EntryCase {
    const char* name;
    const char* html;
    Section section;
    std::vector<std::string> entries;
};

TEST(Process, SectionHandlers) {
    // Dialog calls written without a blank before the parenthesis are collected before those with
    // one, so A, B, C in the script come out as A, C, B. Server blocks are removed before parsing,
    // so the text on both sides joins to AC. A style block is dropped when its tag is bare; with a
    // type attribute its content counts as text.
    const EntryCase cases[] = {
        {"meta without content adds an empty entry",
         "<meta http-equiv=refresh><META content=x>",
         Section::kMeta,
         {"", "x"}},
        {"empty alt adds nothing", "<img alt=\"\"><IMG ALT=Logo>", Section::kAlt, {"Logo"}},
        {"status texts",
         "<a onmouseover=\"window.status='Next page'; x='two'\">",
         Section::kAlt,
         {"Next page two'"}},
        {"status without window.status adds nothing",
         "<a onmouseover=\"x='a'\">",
         Section::kAlt,
         {}},
        {"every input type, no empty value",
         "<input type=hidden value=h><INPUT><input value=''>",
         Section::kButtons,
         {"h"}},
        {"options are buttons",
         "<select><option>One<option>Two</select>After",
         Section::kButtons,
         {"One", "Two"}},
        {"options are not text", "<select><option>One</select>After", Section::kText, {"After"}},
        {"bare style is left out", "<style>p{}</style>Visible", Section::kText, {"Visible"}},
        {"style with a type is text",
         "<style type=\"text/css\">p{}</style>",
         Section::kText,
         {"p{}"}},
        {"code is left out", "<CODE>x=1</CODE>y", Section::kText, {"y"}},
        {"call form without blank first",
         "<script>x = msgbox(\"A\") + msgbox (\"B\") + MsgBox(\"C\")</script>",
         Section::kJava,
         {"A", "C", "B"}},
        {"alert inside a longer name",
         "<script>window.alert('x'); alert(\"y\")</script>",
         Section::kJava,
         {"", "y"}},
        {"call without closing parenthesis",
         "<script>alert(\"never closed\";</script>",
         Section::kJava,
         {""}},
        {"scripts are not text",
         "<script>var a = 1;</script><p>Text</p>",
         Section::kText,
         {"Text"}},
        {"comments are not text", "<!-- hidden -->Shown", Section::kText, {"Shown"}},
        {"server blocks reach no parser", "A<% Response.Write(\"B\") %>C", Section::kText, {"AC"}},
        {"old-style commented script keeps its dialogs",
         "<script><!--\nfor (i = 9; i > 0; i--) {}\nalert(\"Hi\");\n//--></script>"
         "<!-- note -->Body",
         Section::kJava,
         {"Hi"}},
        {"and the next comment is not text",
         "<script><!--\nfor (i = 9; i > 0; i--) {}\n//--></script><!-- note -->Body",
         Section::kText,
         {"Body"}},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessOptions o;
        o.sections = kAll;
        o.entities = false;
        EXPECT_EQ(Entries(Process(c.html, o), c.section), c.entries);
    }
}

TEST(Process, TextFilterAddsAnEmptyLineToMetaAndAlt) {
    ProcessOptions o;
    o.sections = kAll;
    // Filter 4 adds one empty line after the entry, on top of the one that closes the section, so
    // the end marker moves from index 3 to 4.
    o.filterIndex = 4;
    ProcessedDocument doc = Process("<meta content=m>", o);
    const std::vector<std::string> lines = Lines(doc);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1], "m");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], MarkersOf(Section::kMeta).end);
}

TEST(Process, TxtFileIsCopiedUnparsed) {
    ProcessOptions o;
    // The extension is matched in capitals too. Tags and the server block then stay in the text,
    // and only the line ends, CR LF as well as LF, are removed.
    o.fileName = "/tmp/notes.TXT";
    o.filterIndex = 1;
    o.entities = false;
    ProcessedDocument doc = Process("<b>bold</b>\r\nsecond <% x %>\n", o);
    EXPECT_EQ(Entries(doc, Section::kText),
              (std::vector<std::string>{"<b>bold</b>", "second <% x %>"}));
}

TEST(Process, EntitiesTranslatedTwiceInText) {
    ProcessOptions o;
    // In TEXT the reference is translated twice: &amp;lt; becomes &lt; and then a less-than sign.
    // BUTTONS, checked below, translates once and stops at &lt;.
    ProcessedDocument doc = Process("<p>caf&eacute; &amp;lt; <input value=\"&amp;lt;\">", o);
    EXPECT_EQ(Entries(doc, Section::kText), (std::vector<std::string>{"caf\xC3\xA9 <"}));
    o.sections.buttons = true;
    EXPECT_EQ(Entries(Process("<input value=\"&amp;lt;\">", o), Section::kButtons),
              (std::vector<std::string>{"&lt;"}));
    o.entities = false;
    EXPECT_EQ(Entries(Process("<p>caf&eacute;", o), Section::kText),
              (std::vector<std::string>{"caf&eacute;"}));
}

TEST(Process, DetectionTicksDelimitersThatOccur) {
    ProcessedDocument doc = Process("<p>either/or</p>", {});
    EXPECT_TRUE(doc.detected.slash);
    // The marker lines are full of hyphens, so this also shows that detection leaves them out.
    EXPECT_FALSE(doc.detected.hyphen);
    doc = Process("<meta content=\"a-b | c=d it's\"><p>x</p>", {});
    EXPECT_FALSE(doc.detected.hyphen);  // META was not built, so it is not looked at
    ProcessOptions o;
    o.sections.meta = true;
    doc = Process("<meta content=\"a-b | c=d it's\"><p>x</p>", o);
    EXPECT_TRUE(doc.detected.hyphen && doc.detected.verticalStroke && doc.detected.equal &&
                doc.detected.invertedComma);
}

TEST(Process, LongRunsAreCutIntoChunks) {
    std::string run(600, 'x');
    // A cut falls after a blank that has at least 256 characters before it in its chunk. The blank
    // at 99 comes too early; the one at 299 ends a chunk of 300, the one at 579 a chunk of 280,
    // and 20 characters remain.
    run[99] = run[299] = run[579] = ' ';
    ProcessOptions o;
    o.entities = false;
    auto entries = Entries(Process("<p>" + run + "</p>", o), Section::kText);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], run.substr(0, 300));
    EXPECT_EQ(entries[1], run.substr(300, 280));
    EXPECT_EQ(entries[2], run.substr(580));
}

TEST(UpdateTextSwitch, OnlyTheFourBareBlocksTurnIt) {
    struct Case {
        const char* block;
        bool before;
        bool after;
    };
    // Only the exact tag matches, in capitals or small letters. A blank inside the tag, a longer
    // or shorter name, or text after the tag leaves the flag as it was.
    for (const Case& c : std::vector<Case>{{"<STYLE>", true, false},
                                           {"<code>", true, false},
                                           {"</Code>", false, true},
                                           {"</style>", false, true},
                                           {"<style >", true, true},
                                           {"<styles>", true, true},
                                           {"<cod>", true, true},
                                           {"</code>x", false, false},
                                           {"<p>", false, false},
                                           {"", true, true}}) {
        SCOPED_TRACE(c.block);
        bool on = c.before;
        UpdateTextSwitch(c.block, on);
        EXPECT_EQ(on, c.after);
    }
}

TEST(SplitInChunks, Rules) {
    EXPECT_EQ(SplitInChunks("").size(), 1u);
    // Without a blank there is no place to cut, so even 1000 characters stay one chunk.
    EXPECT_EQ(SplitInChunks(std::string(1000, 'y')).size(), 1u);
    // Characters are counted, not bytes: 255 two-byte letters then a blank do not cut.
    std::string wide;
    for (int i = 0; i < 255; ++i)
        wide += "\xC3\xA9";
    EXPECT_EQ(SplitInChunks(wide + " rest").size(), 1u);
    // One more letter makes 256 before the blank, and the text is cut. Counted in bytes, the 510
    // of the check above would already have been cut.
    EXPECT_EQ(SplitInChunks(wide + "e rest").size(), 2u);
}

TEST(RemoveServerBlocks, OneForwardScanWithTheRepeatedSearchResult) {
    // Text joined by a removal is searched as well: <<%x%>%y%>z loses <%x%>, which leaves <%y%>z
    // and then z. A closing mark with no opening one before it stays.
    const std::pair<const char*, const char*> cases[] = {
        {"a<%b%>c", "ac"},
        {"<%%>", ""},
        {"a<%b", "a"},  // an unterminated block runs to the end
        {"a%>b", "a%>b"},
        {"<<%x%>%y%>z", "z"},  // removing a block joins "<" and "%" into a new block
        {"<<%x%>%y", ""},
        {"<%a%><%b%>c", "c"},
        {"x<%a%>%>", "x%>"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(RemoveServerBlocks(in), out);
    }
}

TEST(PresetSections, LooksForWhatEachSectionCounts) {
    // Names in capitals are found too, and a mouse-over attribute turns on ALT because status
    // texts belong to that section.
    EXPECT_EQ(PresetSections("<META CONTENT=x>"), (SectionSwitches{true, false, false, false}));
    EXPECT_EQ(PresetSections("<img ALT=x>"), (SectionSwitches{false, true, false, false}));
    EXPECT_EQ(PresetSections("<a onMouseOver='x'>"), (SectionSwitches{false, true, false, false}));
    EXPECT_EQ(PresetSections("<INPUT>"), (SectionSwitches{false, false, true, false}));
    EXPECT_EQ(PresetSections("MsgBox (\"x\")"), (SectionSwitches{false, false, false, true}));
    EXPECT_EQ(PresetSections("plain"), (SectionSwitches{}));
}

}  // namespace
