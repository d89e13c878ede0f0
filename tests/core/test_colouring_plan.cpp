// Tests of the colouring plan: the final colour of every character after the ranges are applied
// in order, the boxes each run ticks, the point at which the pane is shown, the hand-over in
// batches and the conversion to UTF-16 positions.

#include "colour/colouring_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace quillet {
namespace {

// One letter per colour, so that an expected colouring can be written under its text.
char LetterOf(PaneColour colour) {
    switch (colour) {
        case PaneColour::kBlack:
            return 'k';
        case PaneColour::kRed:
            return 'r';
        case PaneColour::kPurple:
            return 'p';
        case PaneColour::kNavy:
            return 'n';
        case PaneColour::kGreen:
            return 'g';
        case PaneColour::kMaroon:
            return 'm';
        case PaneColour::kSilver:
            return 's';
        case PaneColour::kTeal:
            return 't';
    }
    // Reached only when colour holds none of the values above. No expected string contains '?', so
    // an unlisted colour shows up as a mismatch instead of passing as one of the eight.
    return '?';
}

// Paints a pane of the given length, black at first, with the ranges in their order, and
// returns one letter per position. A range outside the pane fails the test.
std::string Paint(const std::vector<ColourRange>& ranges, std::int64_t length) {
    std::string painted(static_cast<std::size_t>(length), 'k');
    for (const ColourRange& range : ranges) {
        EXPECT_GE(range.start, 0);
        EXPECT_GT(range.length, 0);
        EXPECT_LE(range.start + range.length, length);
        // The EXPECT checks above record a failure but do not leave the function, so a bad range
        // has to be skipped here too; otherwise the loop below would write outside the string.
        if (range.start < 0 || range.length <= 0 || range.start + range.length > length)
            continue;
        // Later ranges overwrite earlier ones, so the order of the vector decides the result. For
        // 29 positions, a green range {0, 29} followed by a black one {22, 5} gives 22 g, 5 k and
        // 2 g, as in the row for img with alt; in the opposite order the black would be lost.
        for (std::int64_t i = range.start; i < range.start + range.length; ++i)
            painted[static_cast<std::size_t>(i)] = LetterOf(range.colour);
    }
    return painted;
}

// Counts characters, not bytes, and returns a signed number so that it can be compared with the
// start and length of a range without mixing signed and unsigned values.
std::int64_t CodePoints(std::string_view text) {
    return static_cast<std::int64_t>(utf8::Length(text));
}

// The views refer to string literals, which live as long as the program, so a row does not own its
// text.
struct ColourCase {
    const char* name;
    std::string_view html;
    std::string_view colours;  // one letter per code point of html
    // Filled by position in the table: the first flag goes with meta content, the second with alt
    // and window.status values, the third with form inputs and lists, the fourth with script
    // calls. A tick does not need a visible black value: window.status=x without quotes still
    // ticks the second, and an alert inside a comment ticks the fourth although the comment paints
    // over it in silver.
    SectionSwitches ticks;
};

// Letters: k black, r red, p purple, n navy, g green, m maroon, s silver, t teal.
const ColourCase kCases[] = {
    {"script in capitals keeps Alert( maroon",
     R"(<SCRIPT>alert('Hi');Alert('No');</SCRIPT>)",
     R"(mmmmmmmmmmmmmmkkkkmmmmmmmmmmmmmmmmmmmmmmm)",
     {false, false, false, true}},
    {"a call form in other letter case is not a call",
     R"(<script>Alert('x')</script>)",
     R"(mmmmmmmmmmmmmmmmmmmmmmmmmmm)",
     {false, false, false, false}},
    {"a tag in a script string is not red",
     R"(<script>document.write("<b>hi</b>")</script><p>x</p>)",
     R"(mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmrrrkrrrr)",
     {false, false, false, false}},
    {"a tag in a comment is not red",
     R"(<!-- <b>old</b> --><i>new</i>)",
     R"(sssssssssssssssssssrrrkkkrrrr)",
     {false, false, false, false}},
    {"img with alt is green with its value black",
     R"(<img src="a.gif" alt="A cat">)",
     R"(ggggggggggggggggggggggkkkkkgg)",
     {false, true, false, false}},
    {"upper-case attributes count",
     R"(<IMG SRC="a" ALT="Big">)",
     R"(ggggggggggggggggggkkkgg)",
     {false, true, false, false}},
    {"an unclosed alt value ends at the tag",
     R"(<img alt="abc>x)",
     R"(ggggggggggkkkgk)",
     {false, true, false, false}},
    {"meta content is black with its closing quote",
     R"(<meta name="d" content="Fresh bread">)",
     R"(nnnnnnnnnnnnnnnnnnnnnnnnkkkkkkkkkkkkn)",
     {true, false, false, false}},
    {"meta without content keeps no black",
     R"(<meta charset="utf-8">)",
     R"(nnnnnnnnnnnnnnnnnnnnnn)",
     {true, false, false, false}},
    {"an unquoted meta content starts after the equals sign",
     R"(<meta http-equiv=refresh content=5>)",
     R"(nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnkn)",
     {true, false, false, false}},
    {"a value selection takes the next colour",
     R"(<meta content="a" alt="b">)",
     R"(nnnnnnnnnnnnnnnggggggggkgn)",
     {true, true, false, false}},
    {"submit input is purple with its value black",
     R"(<input type="submit" value="Send">)",
     R"(ppppppppppppppppppppppppppppkkkkpp)",
     {false, false, true, false}},
    {"select list purple, closing select and later tags red",
     R"(<select name="s"><option>One<option>Two</select><b>x</b>)",
     R"(pppppppppppppppppppppppppkkkppppppppkkkrrrrrrrrrrrrkrrrr)",
     {false, false, true, false}},
    {"window.status text is black",
     R"(<a href="h.htm" onmouseover="window.status='Go home';return true">Home</a>)",
     R"(rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrkkkkkkkrrrrrrrrrrrrrrrkkkkrrrr)",
     {false, true, false, false}},
    {"window.status without quotes colours nothing black",
     R"(<a onmouseover="window.status=x">)",
     R"(rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr)",
     {false, true, false, false}},
    {"unclosed script runs to the end",
     R"(<p>a</p><script>alert('x'); <b>y)",
     R"(rrrkrrrrmmmmmmmmmmmmmmkkkmmmmmmm)",
     {false, false, false, true}},
    {"unclosed comment runs to the end",
     R"(<i>a</i><!-- <b>x)",
     R"(rrrkrrrrsssssssss)",
     {false, false, false, false}},
    {"unclosed server block runs to the end",
     R"(<i>a</i><% x > 1 <b>y)",
     R"(rrrkrrrrttttttttttttt)",
     {false, false, false, false}},
    {"a closing comment marker before its opening one is text",
     R"(--> <b>x</b> <!-- c -->)",
     R"(kkkkrrrkrrrrkssssssssss)",
     {false, false, false, false}},
    {"a closing script marker before its opening one is a tag",
     R"(</script><script>alert("a")</script>)",
     R"(rrrrrrrrrmmmmmmmmmmmmmmkkkmmmmmmmmmm)",
     {false, false, false, true}},
    {"a closing server marker before its opening one is text",
     R"(%> <% x %>)",
     R"(kkkttttttt)",
     {false, false, false, false}},
    {"overlapping short comment and server block close at once",
     R"(<!--><b>x</b><%>a)",
     R"(sssssrrrkrrrrtttk)",
     {false, false, false, false}},
    {"a < with no > after it stays black",
     R"(<b>x</b> a < b)",
     R"(rrrkrrrrkkkkkk)",
     {false, false, false, false}},
    {"stray > in text are skipped",
     R"(<b>x</b> 3 > 2 > 1 <i>y</i>)",
     R"(rrrkrrrrkkkkkkkkkkkrrrkrrrr)",
     {false, false, false, false}},
    {"< inside a tag are skipped however many",
     R"(<a <b <c>x<d>)",
     R"(rrrrrrrrrkrrr)",
     {false, false, false, false}},
    {"a call with no ) in its block colours nothing",
     R"(<script>alert();confirm('x</script>))",
     R"(mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmk)",
     {false, false, false, true}},
    {"spaced and msgbox forms",
     R"(<script language="vbscript">msgbox ("Hi") : prompt("Name")</script>)",
     R"(mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmkkkkmmmmmmmmmmmkkkkkkmmmmmmmmmm)",
     {false, false, false, true}},
    {"a script inside a comment ends silver",
     R"(<!-- <script>alert('x')</script> -->)",
     R"(ssssssssssssssssssssssssssssssssssss)",
     {false, false, false, true}},
    {"a tag around a server block paints over it",
     R"(<a title="<% =t %>">x</a>)",
     R"(rrrrrrrrrrrrrrrrrrrrkrrrr)",
     {false, false, false, false}},
    {"non-ASCII text before a tag shifts nothing",
     "é😀<b>ü</b>",
     "kkrrrkrrrr",
     {false, false, false, false}},
};

// Colours are compared after painting, so a row fixes what is seen and not how many ranges lead to
// it: a tag coloured by two red ranges side by side would pass just like one.
TEST(ColouringPlan, FinalColoursAndTicks) {
    for (const ColourCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Catches a miscounted row before it can look like a colouring error, and ends the whole
        // test, not just this row. The count is in code points: the non-ASCII row has 15 bytes but
        // needs 10 letters.
        ASSERT_EQ(CodePoints(c.html), static_cast<std::int64_t>(c.colours.size()));
        const ColouringPlan plan = PlanColouring(c.html);
        EXPECT_EQ(Paint(plan.ranges, CodePoints(c.html)), c.colours);
        EXPECT_EQ(plan.ticks, c.ticks);
        // No row contains a line break, so every tag lies on the first line and nothing can call
        // for the pane to be shown.
        EXPECT_FALSE(plan.showAfter.has_value());
    }
}

// Carries no expected ticks, because the test compares them with those of the classic plan for the
// same html.
struct WebColourCase {
    const char* name;
    std::string_view html;
    std::string_view colours;  // one letter per code point of html, under the web rules
};

// Under the web rules the text and values that they leave out are silver; everything else keeps
// its classic colour.
const WebColourCase kWebCases[] = {
    {"code inside a paragraph", R"(<p>a <code>x y</code> b</p>)", R"(rrrkkrrrrrrsssrrrrrrrkkrrrr)"},
    {"translate=yes inside translate=no turns it back on",
     R"(<div translate="no">a<span translate="yes">b</span>c</div>d)",
     R"(rrrrrrrrrrrrrrrrrrrrsrrrrrrrrrrrrrrrrrrrrrrkrrrrrrrsrrrrrrk)"},
    {"the class notranslate, with an element of its name inside",
     R"(<span class="x notranslate">a<span>b</span>c</span>d)",
     R"(rrrrrrrrrrrrrrrrrrrrrrrrrrrrsrrrrrrsrrrrrrrsrrrrrrrk)"},
    {"its:translate=no", R"(<p its:translate="no">a</p>b)", R"(rrrrrrrrrrrrrrrrrrrrrrsrrrrk)"},
    {"a hidden input's value, and a shown one's",
     R"(<input type="hidden" value="tok"><input value="Go">)",
     R"(ppppppppppppppppppppppppppppsssppppppppppppppppkkpp)"},
    {"an alt text inside pre", R"(<pre><img alt="x">y</pre>)", R"(rrrrrggggggggggsggsrrrrrr)"},
    {"style with attributes", R"(<style media="all">p{}</style>x)",
     R"(rrrrrrrrrrrrrrrrrrrsssrrrrrrrrk)"},
    {"a script inside code is left out with it", R"(<code><script>f()</script></code>)",
     R"(rrrrrrssssssssssssssssssssrrrrrrr)"},
    {"a region left open runs to the end", R"(<kbd>a b)", R"(rrrrrsss)"},
    {"a self-closed element opens nothing", R"(<code/>x<samp>y</samp>)",
     R"(rrrrrrrkrrrrrrsrrrrrrr)"},
    {"upper-case names and a translate value with blanks",
     R"(<VAR>v</VAR><b TRANSLATE=" No ">w</b>z)", R"(rrrrrsrrrrrrrrrrrrrrrrrrrrrrrrrrsrrrrk)"},
};

TEST(ColouringPlan, WebRulesShowWhatTheyLeaveOutInTheCommentColour) {
    for (const WebColourCase& c : kWebCases) {
        SCOPED_TRACE(c.name);
        const std::int64_t length = CodePoints(c.html);
        ASSERT_EQ(length, static_cast<std::int64_t>(c.colours.size()));
        // The rule set is the third argument, so the unit has to be spelled out before it even
        // though code points are what the classic call below gets by default.
        const ColouringPlan web = PlanColouring(c.html, PositionUnit::kCodePoint, RuleSet::kWeb);
        EXPECT_EQ(Paint(web.ranges, length), c.colours);
        // The classic plan of the same page differs only where the web rules paint silver, and
        // paints none of those places silver; both tick the same boxes.
        const ColouringPlan classic = PlanColouring(c.html);
        const std::string classicColours = Paint(classic.ranges, length);
        // In the first row "x y" stands at positions 11 to 13, after a tag of 3 characters, 2 of
        // text and a tag of 6; those three places must be silver in the web plan and some other
        // colour in the classic one. A row with an HTML comment would break this check, since the
        // classic plan paints comments silver as well.
        for (std::size_t i = 0; i < c.colours.size(); ++i) {
            if (c.colours[i] == 's') {
                EXPECT_NE(classicColours[i], 's') << "at " << i;
            } else {
                EXPECT_EQ(classicColours[i], c.colours[i]) << "at " << i;
            }
        }
        // Leaving a text out changes its colour but not the boxes: a value that the web rules turn
        // silver still ticks what it ticks under the classic ones.
        EXPECT_EQ(web.ticks, classic.ticks);
    }
}

// The same plan counted in UTF-16 units agrees with the conversion of the code-point plan, and
// each character outside the BMP moves what follows it by exactly one unit.
TEST(ColouringPlan, Utf16PositionsFollowCharactersOutsideTheBmp) {
    // The é takes two bytes in UTF-8 but one unit in UTF-16, so it shifts nothing; each emoji is
    // one code point and two units. That makes 19 code points and 21 units.
    const std::string_view html = "é😀<b>x</b>😀<i>y</i>";
    const ColouringPlan points = PlanColouring(html);
    const ColouringPlan units = PlanColouring(html, PositionUnit::kUtf16);
    // One range for each of the four tags. The size has to be asserted before the fixed indexes 0
    // and 2 are used below.
    ASSERT_EQ(points.ranges.size(), 4u);
    ASSERT_EQ(units.ranges.size(), points.ranges.size());

    const Utf16Positions map(html);
    EXPECT_EQ(map.CodePoints(), 19);
    EXPECT_EQ(map.Units(), 21);
    for (std::size_t i = 0; i < points.ranges.size(); ++i) {
        SCOPED_TRACE(i);
        // Start and length are both converted. The lengths stay the same here because no tag
        // contains an emoji; just the starts move.
        EXPECT_EQ(units.ranges[i], map.FromCodePoint(points.ranges[i]));
    }
    // Written-out numbers back up the loop above, which would still pass if the planner and the
    // map shared the same mistake. The first tag follows one emoji and moves from 2 to 3; the
    // third follows both and moves from 11 to 13.
    EXPECT_EQ(points.ranges[0], (ColourRange{2, 3, PaneColour::kRed}));
    EXPECT_EQ(units.ranges[0], (ColourRange{3, 3, PaneColour::kRed}));
    EXPECT_EQ(points.ranges[2], (ColourRange{11, 3, PaneColour::kRed}));
    EXPECT_EQ(units.ranges[2], (ColourRange{13, 3, PaneColour::kRed}));
    // The first three k are the é and the two units of the emoji, and the pair of k in the middle
    // is the second emoji, so this string has 21 letters.
    EXPECT_EQ(Paint(units.ranges, map.Units()), "kkkrrrkrrrrkkrrrkrrrr");
}

TEST(ColouringPlan, Utf16PositionsOfPlainAndEmptyText) {
    const Utf16Positions plain("abc");
    // A position equal to the length of the text is valid input, since the end of a range that
    // reaches the end of the page has to be convertible too. The empty text below tests the same
    // limit at 0.
    EXPECT_EQ(plain.FromCodePoint(3), 3);
    const Utf16Positions empty("");
    EXPECT_EQ(empty.Units(), 0);
    EXPECT_EQ(empty.FromCodePoint(0), 0);
    const Utf16Positions emoji("😀😀a");
    EXPECT_EQ(emoji.FromCodePoint(0), 0);
    // Each emoji before the position adds one unit: position 1 becomes 2, position 2 becomes 4,
    // and position 3, the end after the plain letter, becomes 5.
    EXPECT_EQ(emoji.FromCodePoint(1), 2);
    EXPECT_EQ(emoji.FromCodePoint(2), 4);
    EXPECT_EQ(emoji.FromCodePoint(3), 5);
}

// Texts that are empty, have no markup or break off inside an opening marker. For the empty one
// Paint accepts no range at all, because a positive length cannot fit into 0 positions.
TEST(ColouringPlan, TinyTextsStayInBounds) {
    for (std::string_view text :
         {std::string_view(""), std::string_view("plain words\n"), std::string_view("<"),
          std::string_view(">"), std::string_view("<!--"), std::string_view("<%")}) {
        SCOPED_TRACE(text);
        const ColouringPlan plan = PlanColouring(text);
        // The expected string is one colour throughout: an unclosed comment is silver to the end,
        // an unclosed server block teal, and a lone bracket stays black like ordinary text.
        EXPECT_EQ(Paint(plan.ranges, CodePoints(text)),
                  std::string(static_cast<std::size_t>(CodePoints(text)),
                              text.starts_with("<!") ? 's' : (text == "<%" ? 't' : 'k')));
    }
}

// A stray continuation byte belongs to the character before it and takes no position, so a
// value made of nothing else gives no range (found by fuzzing).
TEST(ColouringPlan, StrayContinuationByteMakesNoRange) {
    // The hex escape ends at the quote, which is not a hex digit. The byte B4 can only continue a
    // UTF-8 character, so it is counted with the quote before it and the value between the quotes
    // has a length of 0.
    const std::string_view html = "<a onmouseover=\"window.status='\xB4'\">";
    const ColouringPlan plan = PlanColouring(html);
    // The one range left is the red of the whole tag. The empty value gives no black range, which
    // Paint would reject for its zero length, yet it still ticks the box.
    ASSERT_EQ(plan.ranges.size(), 1u);
    EXPECT_EQ(plan.ranges[0], (ColourRange{0, CodePoints(html), PaneColour::kRed}));
    EXPECT_TRUE(plan.ticks.alt);
}

// Line index of a code-point position in a text whose lines end with "\n" or "\r\n".
std::int64_t LineAt(std::string_view text, std::int64_t position) {
    std::int64_t line = 0;
    // The position counts characters while the loop walks over bytes, so it is turned into a byte
    // offset first. A line break at the position itself is not counted, as it belongs to the line
    // it ends.
    std::size_t end = utf8::OffsetOf(text, static_cast<std::size_t>(position));
    for (std::size_t i = 0; i < end; ++i)
        line += text[i] == '\n';
    return line;
}

std::string Lines(int count, std::string_view line, std::string_view end = "\n") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += line;
        text += end;
    }
    return text;
}

// Owns its text, unlike the rows above, because the pages are put together at run time.
struct ShowCase {
    const char* name;
    std::string text;
    std::optional<std::int64_t> line;  // the line of the tag that shows the pane, if any
};

TEST(ColouringPlan, PaneIsShownAtTheFirstTagBeyondLineForty) {
    const ShowCase cases[] = {
        {"30 lines stay hidden to the end", Lines(30, "<p>text</p>"), std::nullopt},
        {"41 lines stay hidden to the end", Lines(41, "<p>text</p>"), std::nullopt},
        {"500 lines show at line 41", Lines(500, "<p>text</p>"), 41},
        {"CR LF line ends count once", Lines(500, "<p>text</p>", "\r\n"), 41},
        {"text without tags first", Lines(60, "words") + "<b>x</b>\n", 60},
        {"a value on the next line decides",
         Lines(40, "<p>") + "<img src=\"a\"\nalt=\"value\">\n" + Lines(5, "<p>"), 41},
        {"a tag inside a comment does not show", Lines(50, "<!-- <p> -->"), std::nullopt},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ColouringPlan plan = PlanColouring(c.text);
        EXPECT_EQ(plan.showLine, c.line);
        // Both must be present or absent together; the lines below read the two optionals without
        // asking again.
        ASSERT_EQ(plan.showAfter.has_value(), c.line.has_value());
        if (!plan.showAfter)
            continue;
        // The ranges up to the show point end with the tag that called for it, and none of the
        // tags before it lies beyond line 40.
        ASSERT_GE(*plan.showAfter, 1u);
        // showAfter is a number of ranges, not an index, so it may equal the size and the last
        // range counted is at showAfter - 1. Without the lower bound a 0 would wrap around to a
        // huge index.
        ASSERT_LE(*plan.showAfter, plan.ranges.size());
        const ColourRange& last = plan.ranges[*plan.showAfter - 1];
        // Measured at the last character of the range, not its start, because a tag may begin on
        // an earlier line than the one that calls for the pane.
        EXPECT_EQ(LineAt(c.text, last.start + last.length - 1), *c.line);
        for (std::size_t i = 0; i + 1 < *plan.showAfter; ++i) {
            if (plan.ranges[i].colour != PaneColour::kBlack) {
                EXPECT_LE(LineAt(c.text, plan.ranges[i].start), *c.line);
            }
        }
        // The show point may fall behind the very last range, and then there is no next one to
        // look at.
        if (*plan.showAfter < plan.ranges.size()) {
            EXPECT_GT(plan.ranges[*plan.showAfter].start, last.start);
        }
    }
}

// A page with a bit of everything, long enough to need many batches and to show the pane.
std::string MixedPage(int items) {
    std::string page = "<html><head><meta name=\"k\" content=\"garden\">\n";
    for (int i = 0; i < items; ++i) {
        page += "<div class=\"item\"><h2>Spade é😀 " + std::to_string(i) +
                "</h2>\n<img src=\"s.gif\" alt=\"A spade\">\n"
                "<a href=\"s.htm\" onmouseover=\"window.status='See it'; return true\">more</a>\n"
                "<form><input type=\"submit\" value=\"Order\"><select><option>S<option>M</select>"
                "</form>\n<% Response.Write(\"x\") %>\n<!-- item end -->\n"
                "<script>if (confirm(\"Sure?\")) alert(\"Done\");</script>\n</div>\n";
    }
    return page;
}

TEST(ColouringPlan, BatchesAddUpToTheWholePlan) {
    const std::string page = MixedPage(200);
    for (PositionUnit unit : {PositionUnit::kCodePoint, PositionUnit::kUtf16}) {
        const ColouringPlan whole = PlanColouring(page, unit);
        ASSERT_TRUE(whole.showAfter.has_value());
        // From one range per batch up to a size far beyond what the page yields, so that the
        // cutting into batches can be seen to change nothing in the sum.
        for (std::size_t size : {1u, 2u, 7u, 100000u}) {
            SCOPED_TRACE(size);
            ColouringOptions options;
            options.unit = unit;
            options.batchSize = size;
            std::vector<ColourRange> ranges;
            SectionSwitches ticks;
            int shows = 0;
            int lasts = 0;
            const ColouringEnd end = ProduceColouring(page, options, [&](const ColourBatch& b) {
                // Nothing may follow the batch marked as last; the counter is raised at the end of
                // this callback, so a further batch would find it at 1.
                EXPECT_EQ(lasts, 0);
                ranges.insert(ranges.end(), b.ranges.begin(), b.ranges.end());
                // Boxes once ticked stay ticked in every later batch.
                EXPECT_TRUE(!ticks.meta || b.ticks.meta);
                EXPECT_TRUE(!ticks.alt || b.ticks.alt);
                EXPECT_TRUE(!ticks.buttons || b.ticks.buttons);
                EXPECT_TRUE(!ticks.java || b.ticks.java);
                ticks = b.ticks;
                if (b.showPane) {
                    ++shows;
                    // The batch that shows the pane has to end exactly at the show point, even
                    // when its size would allow more ranges. With a size of 100000 this is what
                    // proves that the batch was cut short there.
                    EXPECT_EQ(ranges.size(), *whole.showAfter);
                    EXPECT_EQ(b.showLine, *whole.showLine);
                }
                // A bool adds 1 or 0, so this counts the batches marked as last.
                lasts += b.last;
                return true;
            });
            EXPECT_EQ(end, ColouringEnd::kFinished);
            EXPECT_EQ(ranges, whole.ranges);
            EXPECT_EQ(ticks, whole.ticks);
            EXPECT_EQ(shows, 1);
            EXPECT_EQ(lasts, 1);
        }
    }
}

TEST(ColouringPlan, RunStopsWhenAsked) {
    const std::string page = MixedPage(50);
    // The same options serve all three runs below, so the batch size of 10 stays in force while
    // stopRequested is added and then replaced.
    ColouringOptions options;
    options.batchSize = 10;
    int calls = 0;
    EXPECT_EQ(ProduceColouring(page, options,
                               [&](const ColourBatch& b) {
                                   ++calls;
                                   // Ten ranges are far from all of this page, so the first batch
                                   // cannot be the last. Returning false then ends the run without
                                   // another call.
                                   EXPECT_FALSE(b.last);
                                   return false;
                               }),
              ColouringEnd::kStopped);
    EXPECT_EQ(calls, 1);

    // A stop that is already wanted at the start must win over the first batch, so the callback is
    // not reached at all.
    options.stopRequested = [] { return true; };
    calls = 0;
    EXPECT_EQ(ProduceColouring(page, options,
                               [&](const ColourBatch&) {
                                   ++calls;
                                   return true;
                               }),
              ColouringEnd::kStopped);
    EXPECT_EQ(calls, 0);

    // A stop asked for midway leaves the ranges handed so far a prefix of the whole plan.
    int asked = 0;
    // Answers no three times and yes from the fourth question on.
    options.stopRequested = [&] { return ++asked > 3; };
    std::vector<ColourRange> ranges;
    EXPECT_EQ(ProduceColouring(page, options,
                               [&](const ColourBatch& b) {
                                   ranges.insert(ranges.end(), b.ranges.begin(), b.ranges.end());
                                   return true;
                               }),
              ColouringEnd::kStopped);
    const ColouringPlan whole = PlanColouring(page);
    // Shows that the stop came before the end, and also protects the next line: std::equal with
    // three iterators does not check the length of the second sequence.
    ASSERT_LT(ranges.size(), whole.ranges.size());
    EXPECT_TRUE(std::equal(ranges.begin(), ranges.end(), whole.ranges.begin()));
}

// Pages of about 10 MB, realistic and hostile, must be coloured in one forward scan per pass;
// a quadratic step would not finish within the test's time limit.
TEST(ColouringPlan, LargePagesFinish) {
    // 10485760 bytes.
    constexpr std::size_t kSize = 10u << 20;
    auto repeat = [](std::string_view prefix, std::string_view unit, std::string_view suffix) {
        std::string text(prefix);
        // The loop goes past kSize by less than one unit. The extra 64 bytes cover that and the
        // suffix for every call below, so the text does not have to be moved while it grows.
        text.reserve(kSize + 64);
        while (text.size() < kSize)
            text += unit;
        text += suffix;
        return text;
    };
    const std::string pages[] = {
        MixedPage(static_cast<int>(kSize / 520)),
        repeat("", "<a <b ", ">"),                    // one huge tag full of "<"
        repeat("", "x > y ", "<b>"),                  // stray ">" before the only tag
        repeat("<script>", "alert(x ", "</script>"),  // calls without ")"
        repeat("<script>", "alert(x) ", ""),          // unclosed script full of calls
        repeat("", "<!-- ", ""),                      // comments that never close
        repeat("", "<img alt=\"x <meta ", ">"),       // values without closing quotes
        repeat("", "<a onmouseover=\"window.status=x\">", ""),
    };
    for (const std::string& page : pages) {
        // Cut to 40 bytes so that a failure does not print the whole page.
        SCOPED_TRACE(page.substr(0, 40));
        const ColouringPlan plan = PlanColouring(page, PositionUnit::kUtf16);
        const std::int64_t units = Utf16Positions(page).Units();
        // Checks bounds and not colours. ASSERT ends the test at the first bad range, where EXPECT
        // could report a failure for each of a great many.
        for (const ColourRange& r : plan.ranges) {
            ASSERT_GE(r.start, 0);
            ASSERT_GT(r.length, 0);
            ASSERT_LE(r.start + r.length, units);
        }
    }
}

}  // namespace
}  // namespace quillet
