// The counting road has fast paths (sixteen bytes at a time, one pass instead of two, work done
// in place). Each test here runs a fast path and a plain implementation of the same rule on many
// random inputs built from the bytes that matter to the rule, and asks for equal results.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "batch/folder_scanner.h"
#include "count/batch_counter.h"
#include "count/counting_engine.h"
#include "extract/entities.h"
#include "extract/extraction.h"
#include "html/html_parser.h"
#include "locked_folder.h"
#include "summary/dbf_file.h"
#include "summary/summary_record.h"
#include "summary/summary_table.h"
#include "test_support.h"
#include "text/byte_scan.h"
#include "text/charset.h"
#include "text/text_utils.h"
#include "text/utf8.h"

using namespace quillet;

namespace {

// A random string of up to maxPieces pieces drawn from pieces.
std::string RandomText(std::mt19937& rng, const std::vector<std::string>& pieces,
                       std::size_t maxPieces) {
    std::uniform_int_distribution<std::size_t> count(0, maxPieces);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::string out;
    for (std::size_t n = count(rng); n > 0; --n) {
        out += pieces[pick(rng)];
    }
    return out;
}

// Removes the first "<%" ... "%>" again and again, as the rule is worded.
std::string RemoveServerBlocksSlowly(std::string text) {
    while (true) {
        const std::size_t open = text.find("<%");
        if (open == std::string::npos) {
            return text;
        }
        const std::size_t close = text.find("%>", open + 2);
        if (close == std::string::npos) {
            return text.substr(0, open);
        }
        text.erase(open, close + 2 - open);
    }
}

TEST(FastPaths, ServerBlocksRemovedInPlaceAsByRepeatedErasing) {
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {"<", "%", ">", "a", "<%", "%>", "\r\n"};
    for (int k = 0; k < 5000; ++k) {
        const std::string text = RandomText(rng, pieces, 24);
        SCOPED_TRACE(text);
        std::string inPlace = text;
        RemoveServerBlocksInPlace(inPlace);
        const std::string expected = RemoveServerBlocksSlowly(text);
        EXPECT_EQ(inPlace, expected);
        EXPECT_EQ(RemoveServerBlocks(text), expected);
    }
}

// The lines of text joined by CR LF one character at a time, without a line break after the
// last line, then the server blocks removed.
std::string WorkingTextSlowly(const std::string& text) {
    std::string joined;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            if (i + 1 < text.size())
                joined += "\r\n";
        } else {
            joined += text[i];
        }
    }
    return RemoveServerBlocksSlowly(joined);
}

TEST(FastPaths, WorkingTextJoinedInOnePassAsCharacterByCharacter) {
    // Texts of long and of very short lines, so that the room first made is outgrown at every
    // point of a text and the line feeds of the rest are counted there.
    std::mt19937 rng(29);
    const std::vector<std::string> shortLines = {"\n", "\r", "\r\n", "a", "\n\n", "<%", "%>"};
    const std::vector<std::string> longLines = {"\r\n", std::string(40, 'b'), "\n", "c"};
    for (int k = 0; k < 4000; ++k) {
        const std::string text = RandomText(rng, longLines, 30) + RandomText(rng, shortLines, 300);
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(WorkingText(text), WorkingTextSlowly(text));
    }
}

// Bytes that matter to counting: blanks, line breaks, a chosen delimiter, letters, well-formed
// multi-byte characters (one of them the no-break space), a stray continuation byte, a
// truncated sequence and U+FFFD.
const std::vector<std::string> kCountingPieces = {" ",
                                                  "\t",
                                                  "\r",
                                                  "\n",
                                                  "-",
                                                  "a",
                                                  "bc",
                                                  "\xC3\xA9",
                                                  "\xC2\xA0",
                                                  "\xC2\xBF",
                                                  "\x80",
                                                  "\xE2\x82",
                                                  "\xEF\xBF\xBD",
                                                  "\xF0\x9F\x98\x80"};

// The words and characters of text counted in one pass, as a text and as a line, are those of
// the word count and the character count made one after the other.
void ExpectOnePassAsTwo(std::string_view text, const DelimiterSet& delimiters) {
    CountResult expectedText;
    expectedText.textWords = CountWords(text, delimiters);
    AddTextChars(text, expectedText);
    CountResult fusedText;
    CountTextInto(text, delimiters, fusedText.textWords, fusedText);
    EXPECT_EQ(fusedText, expectedText);

    CountResult expectedLine;
    expectedLine.textWords = CountWords(text, delimiters);
    AddLineChars(text, expectedLine);
    CountResult fusedLine;
    CountLineInto(text, delimiters, fusedLine.textWords, fusedLine);
    EXPECT_EQ(fusedLine, expectedLine);
}

TEST(FastPaths, WordsAndCharactersInOnePassAsInTwo) {
    std::mt19937 rng(11);
    for (const char* chosen : {"", "-\xC2\xBF", "\xEF\xBF\xBD"}) {
        const DelimiterSet delimiters(chosen);
        for (int k = 0; k < 3000; ++k) {
            const std::string text = RandomText(rng, kCountingPieces, 30);
            SCOPED_TRACE(testing::Message() << "set '" << chosen << "' text '" << text << "'");
            ExpectOnePassAsTwo(text, delimiters);
        }
    }
}

TEST(FastPaths, TextFileCountedWholeAsLineByLine) {
    std::mt19937 rng(13);
    const DelimiterSet delimiters("-");
    for (int k = 0; k < 3000; ++k) {
        const std::string text = RandomText(rng, kCountingPieces, 30);
        SCOPED_TRACE(text);
        // The lines as a loaded file has them: CR LF, a lone CR or a lone LF ends one.
        CountResult expected;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find_first_of("\r\n", start);
            if (end == std::string::npos)
                end = text.size();
            const std::string_view line = std::string_view(text).substr(start, end - start);
            expected.textWords += CountWords(line, delimiters);
            AddLineChars(line, expected);
            if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n')
                ++end;
            start = end + 1;
        }
        CountResult counts;
        CountFileForBatch(text, true, delimiters, true, counts);
        EXPECT_EQ(counts, expected);
    }
}

TEST(FastPaths, PageCountedAlikeWhateverItsLineBreaks) {
    // The batch rules join a page's lines by CR LF whichever line break the file used, so the
    // three spellings of the same page must count alike.
    std::mt19937 rng(17);
    const std::vector<std::string> pieces = {"<p>",
                                             "</p>",
                                             "word ",
                                             "two  words",
                                             "<%x%>",
                                             "<%",
                                             "%>",
                                             "<",
                                             "%",
                                             ">",
                                             "&amp;",
                                             "caf&eacute;",
                                             "\t",
                                             "@",
                                             "<meta content=\"a b\">",
                                             "<img alt=\"an image\">",
                                             "<input value=\"Go on\">",
                                             "<!-- c -->",
                                             "<script>alert('x y')</script>",
                                             "<select>",
                                             "</select>",
                                             "<style>",
                                             "</style>",
                                             "\xC3\xA9t\xC3\xA9"};
    for (int k = 0; k < 3000; ++k) {
        const std::string page = RandomText(rng, pieces, 30);
        SCOPED_TRACE(page);
        CountResult results[3];
        const char* breaks[3] = {"\n", "\r\n", "\r"};
        for (int b = 0; b < 3; ++b) {
            std::string text;
            for (char c : page) {
                if (c == '@')
                    text += breaks[b];
                else
                    text += c;
            }
            CountFileForBatch(text, false, DelimiterSet(), true, results[b]);
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(results[0], results[2]);
    }
}

// Line feeds turned into spaces and runs of spaces collapsed.
std::string CollapseSlowly(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            c = ' ';
        if (c == ' ' && !out.empty() && out.back() == ' ')
            continue;
        out += c;
    }
    return out;
}

TEST(FastPaths, EntityTranslatorMatchesTranslateEntities) {
    std::mt19937 rng(19);
    const std::vector<std::string> pieces = {" ",     "  ", "\n",     "a",  "word", "&",
                                             "&amp;", ";",  "&#233;", "\t", "\r",   "\xC3\xA9"};
    EntityTranslator translate(true);
    EntityTranslator keep(false);
    for (int k = 0; k < 5000; ++k) {
        const std::string text = RandomText(rng, pieces, 24);
        SCOPED_TRACE(text);
        const std::string expected = TranslateEntities(text);
        EXPECT_EQ(std::string(translate(text)), expected);
        EXPECT_EQ(std::string(keep(text)), text);
        if (text.find('&') == std::string::npos) {
            EXPECT_EQ(expected, CollapseSlowly(text));
        }
        // A reference that is always translated must not be passed over as nothing to change.
        if (text.find("&amp;") != std::string::npos) {
            EXPECT_NE(expected, text);
        }
    }
}

// Long texts too, so that the collapse scans whole blocks of sixteen bytes and meets runs of
// spaces and line feeds that straddle two blocks.
TEST(FastPaths, LongRunsOfSpacesCollapsedAsByteByByte) {
    std::mt19937 rng(23);
    const std::vector<std::string> pieces = {
        " ", "  ", "\n", " \n ", "a", "word", "\t", "abcdefghijklm", "\r", "\xC3\xA9"};
    EntityTranslator translate(true);
    for (int k = 0; k < 5000; ++k) {
        const std::string text = RandomText(rng, pieces, 90);
        SCOPED_TRACE(text);
        EXPECT_EQ(std::string(translate(text)), CollapseSlowly(text));
    }
}

// The parser's normalization as worded: codes 0 to 32 trimmed at both ends, TAB, LF and CR
// turned into spaces, runs of spaces collapsed.
std::string NormalizeSlowly(const std::string& token) {
    std::size_t begin = 0;
    std::size_t end = token.size();
    while (begin < end && static_cast<unsigned char>(token[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(token[end - 1]) <= 32)
        --end;
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        char c = token[i];
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
        if (c == ' ' && !out.empty() && out.back() == ' ')
            continue;
        out += c;
    }
    return out;
}

TEST(FastPaths, ParserNormalizesTextAndValuesAsWorded) {
    std::mt19937 rng(23);
    const std::vector<std::string> pieces = {" ", "  ", "\t",   "\n",       "\r",      "\r\n",
                                             "a", "bc", "\x01", "\xC3\xA9", "defghijk"};
    for (int k = 0; k < 5000; ++k) {
        const std::string body = "x" + RandomText(rng, pieces, 24) + "y";
        SCOPED_TRACE(body);
        std::vector<std::string> texts;
        std::vector<std::string> values;
        TLegHtmlParser parser;
        parser.OnText = [&](std::string_view text) { texts.emplace_back(text); };
        parser.OnTag = [&](std::string_view, std::span<const HtmlAttributeView> attributes) {
            for (const HtmlAttributeView& attribute : attributes) {
                values.emplace_back(attribute.value);
            }
        };
        parser.ParseText("<a v=\"" + body + "\">" + body);
        const std::vector<std::string> expected = {NormalizeSlowly(body)};
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(values, expected);
    }
}

TEST(FastPaths, ParserNormalizesLongTextAsWorded) {
    // Long runs with many changes far apart and close together, so that the sixteen-byte scan
    // for the next change and the byte loop after it both start and stop everywhere in a run.
    std::mt19937 rng(59);
    const std::vector<std::string> pieces = {
        " ",  "  ",   "\t",       "\n",       "\r\n", "a",
        "bc", "\x01", "\xC3\xA9", "defghijk", " w ",  "lmnopqrstuvwxyzABCDEF"};
    for (int k = 0; k < 3000; ++k) {
        const std::string body = "x" + RandomText(rng, pieces, 80) + "y";
        SCOPED_TRACE(body);
        std::vector<std::string> texts;
        TLegHtmlParser parser;
        parser.OnText = [&](std::string_view text) { texts.emplace_back(text); };
        parser.ParseText(body);
        EXPECT_EQ(texts, std::vector<std::string>{NormalizeSlowly(body)});
    }
}

TEST(FastPaths, BlockScansFindWhatAByteLoopFinds) {
    std::mt19937 rng(29);
    const std::vector<std::string> pieces = {"<",    ">",    "a",    "bcdefgh", " ",       "\x01",
                                             "\x20", "\x21", "\x80", "\xFF",    "\xC3\xA9"};
    for (int k = 0; k < 5000; ++k) {
        const std::string text = RandomText(rng, pieces, 40);
        SCOPED_TRACE(text);
        const std::size_t first = text.find_first_of("<>");
        EXPECT_EQ(bytescan::FindEither(text.data(), text.size(), '<', '>'),
                  first == std::string::npos ? text.size() : first);
        bool none = true;
        for (char c : text) {
            none = none && static_cast<unsigned char>(c) > 32;
        }
        EXPECT_EQ(bytescan::NoneUpToSpace(text.data(), text.size()), none);
        for (char c : {'<', '\xFF', '\x20'}) {
            EXPECT_EQ(bytescan::CountEqual(text.data(), text.size(), c),
                      static_cast<std::size_t>(std::count(text.begin(), text.end(), c)));
        }
    }
    // Texts long enough for the sums per byte position to be added up several times, with a
    // hit in every byte.
    for (std::size_t size : {4079u, 4080u, 4096u, 9000u}) {
        const std::string feeds(size, '\n');
        EXPECT_EQ(bytescan::CountEqual(feeds.data(), feeds.size(), '\n'), size);
        EXPECT_EQ(bytescan::CountEqual(feeds.data() + 3, feeds.size() - 3, '\n'), size - 3);
    }
}

// The bits are added in place rather than by the processor's own count; every width of mask
// and every bit of it is met.
TEST(FastPaths, BitsAddedInPlaceAsCountedOneByOne) {
    std::mt19937_64 rng(37);
    for (int k = 0; k < 20000; ++k) {
        // As many masks with few bits set, or few clear, as with about half of them set.
        std::uint64_t x = rng();
        if (k % 3 == 1)
            x &= rng() & rng() & rng();
        else if (k % 3 == 2)
            x |= rng() | rng() | rng();
        x >>= static_cast<unsigned>(k) % 64;
        std::size_t bits = 0;
        for (std::uint64_t rest = x; rest != 0; rest >>= 1)
            bits += rest & 1;
        ASSERT_EQ(bytescan::BitsSet64(x), bits) << x;
        std::size_t low = 0;
        for (int b = 0; b < 16; ++b)
            low += (x >> b) & 1;
        ASSERT_EQ(bytescan::BitsSet16(static_cast<unsigned>(x & 0xFFFF)),
                  static_cast<std::int64_t>(low))
            << x;
    }
}

TEST(FastPaths, ParserSplitsLongNamesAsWorded) {
    // Names long enough for the sixteen-byte scans, holding bytes that those scans take as
    // candidates but that stop no name: other control codes, and "=" inside a tag name.
    std::mt19937 rng(31);
    const std::vector<std::string> namePieces = {"a", "bcdefghijk", "\x01", "\x1F",
                                                 "-", "\xC3\xA9",   "!"};
    for (int k = 0; k < 3000; ++k) {
        const std::string tag =
            "t" + RandomText(rng, namePieces, 12) + "=" + RandomText(rng, namePieces, 6);
        const std::string name = "n" + RandomText(rng, namePieces, 12);
        const std::string value = "v" + RandomText(rng, namePieces, 12);
        const std::string blanks[] = {" ", "\t", "\r\n", " \n "};
        const std::string& gap = blanks[static_cast<std::size_t>(k) % 4];
        const std::string page = "<" + tag + gap + name + gap + "=" + gap + value + gap + name +
                                 "=\"q\">" + "text " + tag + "\r\n";
        SCOPED_TRACE(page);
        std::vector<std::string> events;
        TLegHtmlParser parser;
        parser.OnTag = [&](std::string_view t, std::span<const HtmlAttributeView> attributes) {
            events.emplace_back(t);
            for (const HtmlAttributeView& attribute : attributes) {
                events.push_back(attribute.Text());
            }
        };
        parser.OnText = [&](std::string_view text) { events.emplace_back(text); };
        parser.ParseText(page);
        const std::vector<std::string> expected = {
            NormalizeSlowly(tag), NormalizeSlowly(name) + "=" + NormalizeSlowly(value),
            NormalizeSlowly(name) + "=q", NormalizeSlowly("text " + tag)};
        EXPECT_EQ(events, expected);
    }
}

TEST(FastPaths, ParserAttributesFromBlockScansAsWorded) {
    // Tags in a row with varying numbers of attributes, so that a tag with fewer attributes
    // follows one with more; names and values long enough for the sixteen-byte scans, holding
    // control codes that only normalizing removes, in both quotes and none, normalized or not.
    std::mt19937 rng(43);
    const std::vector<std::string> namePieces = {"a", "bcdefghijklmnopq", "\x01", "\x1F",
                                                 "-", "\xC3\xA9"};
    const std::vector<std::string> quotedPieces = {
        " ", "  ", "\t", "\n", "\r\n", "\x01", "a", "bcdefghijklmnopq", "\xC3\xA9", "=", ">"};
    const std::vector<std::string> barePieces = {"a", "\x01",     "\x1F", "bcdefghijklmnopq",
                                                 "=", "\xC3\xA9", "'",    "\""};
    const std::string gaps[] = {" ", "\t", "\r\n", " \n "};
    std::uniform_int_distribution<int> attributeCount(0, 5);
    std::uniform_int_distribution<int> pick(0, 3);
    for (int k = 0; k < 3000; ++k) {
        const bool normalize = k % 2 == 0;
        std::string page;
        std::vector<std::string> expected;
        for (int tag = 0; tag < 4; ++tag) {
            const std::string name = "t" + RandomText(rng, namePieces, 3);
            page += "<" + name;
            expected.push_back(normalize ? NormalizeSlowly(name) : name);
            for (int n = attributeCount(rng); n > 0; --n) {
                const std::string attribute = "n" + RandomText(rng, namePieces, 4);
                const int kind = pick(rng);
                std::string value;
                page += gaps[pick(rng)] + attribute + "=";
                if (kind == 0) {
                    value = "v" + RandomText(rng, barePieces, 6);
                    page += value;
                } else {
                    const char quote = kind == 1 ? '\'' : '"';
                    value = RandomText(rng, quotedPieces, 8);
                    page += quote + value + quote;
                }
                expected.push_back(normalize
                                       ? NormalizeSlowly(attribute) + "=" + NormalizeSlowly(value)
                                       : attribute + "=" + value);
            }
            page += ">";
        }
        SCOPED_TRACE(page);
        std::vector<std::string> events;
        TLegHtmlParser parser;
        parser.Normalize = normalize;
        parser.OnTag = [&](std::string_view t, std::span<const HtmlAttributeView> attributes) {
            events.emplace_back(t);
            for (const HtmlAttributeView& attribute : attributes) {
                events.push_back(attribute.Text());
            }
        };
        parser.ParseText(page);
        EXPECT_EQ(events, expected);
    }
}

TEST(FastPaths, NormalizedAttributeViewsAsRawOnesNormalizedSlowly) {
    // The attributes that OnTag gets when tokens are normalized against the attributes of the
    // same page read raw and normalized one by one, on pages of tags, errors and text, with
    // tokens that normalizing leaves, trims or rebuilds; a rebuilt token lives in a buffer of
    // the parser that may move as the tag's later attributes are read. The lookups in one pass
    // give what the lookups one by one give.
    std::mt19937 rng(47);
    const std::vector<std::string> pieces = {
        "<a",   "<IMG",      " ",         "  ",         "\t",
        "\r\n", "=",         "\"",        "'",          ">",
        "<",    "\x01",      "alt",       "ALT",        "x y",
        "<!--", "-->",       "v",         "value",      "\xC3\xA9",
        "<p>",  "=\"x  y\"", "='\tp q '", " \x01n\x01", "<a b=\"c\td\">"};
    const std::vector<std::string_view> names = {"alt", "value", "x", "missing"};
    auto describe = [&](std::string_view tag, std::span<const HtmlAttributeView> attributes) {
        std::string out(tag);
        for (const HtmlAttributeView& attribute : attributes) {
            out += "|" + attribute.Text();
        }
        std::vector<std::string_view> values(names.size());
        AttributeValues(attributes, names, values);
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(values[i], AttributeValue(attributes, names[i]));
            out += "#" + std::string(values[i]);
        }
        return out;
    };
    for (int k = 0; k < 4000; ++k) {
        const std::string page = RandomText(rng, pieces, 40);
        SCOPED_TRACE(page);
        std::vector<std::string> normalized;
        {
            TLegHtmlParser parser;
            parser.OnTag = [&](std::string_view tag,
                               std::span<const HtmlAttributeView> attributes) {
                normalized.push_back(describe(tag, attributes));
            };
            parser.ParseText(page);
        }
        std::vector<std::string> slowly;
        {
            TLegHtmlParser parser;
            parser.Normalize = false;
            parser.OnTag = [&](std::string_view tag,
                               std::span<const HtmlAttributeView> attributes) {
                std::vector<std::string> tokens;
                for (const HtmlAttributeView& attribute : attributes) {
                    tokens.push_back(NormalizeSlowly(std::string(attribute.name)));
                    tokens.push_back(NormalizeSlowly(std::string(attribute.value)));
                }
                std::vector<HtmlAttributeView> views;
                for (std::size_t i = 0; i < tokens.size(); i += 2) {
                    views.push_back({tokens[i], tokens[i + 1]});
                }
                slowly.push_back(describe(NormalizeSlowly(std::string(tag)), views));
            };
            parser.ParseText(page);
        }
        EXPECT_EQ(normalized, slowly);
    }
}

TEST(FastPaths, ParserFindsLessThanInTagsAsByteByByte) {
    // One tag among text, without quotes or "=", so that it ends at the first ">"; the text
    // after it is of every short length, so that the tag ends at every distance from the end of
    // the text, where the block scan of the tag stops reading whole blocks, and from a later
    // tag, whose "<" that scan must not take for one inside the first.
    std::mt19937 rng(53);
    const std::vector<std::string> pieces = {"a", "bcdefghijklmnopq", " ", "\t",
                                             "<", "\xC3\xA9",         "!"};
    std::uniform_int_distribution<std::size_t> length(0, 20);
    for (int k = 0; k < 4000; ++k) {
        const std::string page = std::string(length(rng), 'x') + "<" + RandomText(rng, pieces, 10) +
                                 ">" + std::string(length(rng), 'y') + (k % 2 == 0 ? "<b>" : "");
        SCOPED_TRACE(page);
        std::vector<std::string> errors;
        TLegHtmlParser parser;
        parser.OnError = [&](HtmlError error, std::int64_t position, bool&) {
            errors.push_back(std::to_string(static_cast<int>(error)) + "@" +
                             std::to_string(position));
        };
        parser.ParseText(page);
        std::vector<std::string> expected;
        const std::size_t open = page.find('<');
        const std::size_t inner = page.find('<', open + 1);
        const std::size_t close = page.find('>');
        if (inner < close) {
            auto position = [&](std::size_t offset) {
                std::int64_t codePoints = 1;
                for (std::size_t i = 0; i < offset; ++i) {
                    codePoints += (static_cast<unsigned char>(page[i]) & 0xC0) != 0x80;
                }
                return std::to_string(codePoints);
            };
            // Parsing goes on at the tag's ">", which a text run cannot hold.
            expected.push_back("4@" + position(inner));
            expected.push_back("5@" + position(close));
        }
        EXPECT_EQ(errors, expected);
    }
}

TEST(FastPaths, ParserFindsLessThanInQuotedTagsAsByteByByte) {
    // A "<" inside a tag only raises the error: replaced by another letter, it leaves the tag
    // as long as it was. So a page whose first tag holds "<" (in its name, its attributes or
    // quoted values) must report the first of them where a byte-by-byte search through the
    // tag, as the other page delivers it, finds it.
    std::mt19937 rng(61);
    const std::vector<std::string> pieces = {
        "a", "bcdefghijklmnopq", " ", "\t", "<", "<<", "\xC3\xA9", "=", "\"", "'", " v=\"", "='"};
    std::uniform_int_distribution<std::size_t> length(0, 20);
    for (int k = 0; k < 4000; ++k) {
        const std::string prefix(length(rng), 'x');
        const std::string body = RandomText(rng, pieces, 12);
        const std::string suffix = ">" + std::string(length(rng), 'y') + "\"'<b>";
        const std::string page = prefix + "<" + body + suffix;
        std::string plain = body;
        std::replace(plain.begin(), plain.end(), '<', 'L');
        const std::string plainPage = prefix + "<" + plain + suffix;
        SCOPED_TRACE(page);
        struct Events {
            std::vector<std::string> errors;
            std::string tagBlock;  // the first tag's block, when no error comes before it
        };
        auto parse = [](const std::string& text) {
            Events events;
            bool seen = false;
            TLegHtmlParser parser;
            parser.OnBlock = [&](std::string_view block) {
                if (!seen && events.errors.empty() && block.starts_with('<')) {
                    events.tagBlock = block;
                    seen = true;
                }
            };
            parser.OnError = [&](HtmlError error, std::int64_t position, bool&) {
                events.errors.push_back(std::to_string(static_cast<int>(error)) + "@" +
                                        std::to_string(position));
            };
            parser.ParseText(text);
            return events;
        };
        auto position = [&](std::size_t offset) {
            std::int64_t codePoints = 1;
            for (std::size_t i = 0; i < offset; ++i) {
                codePoints += (static_cast<unsigned char>(page[i]) & 0xC0) != 0x80;
            }
            return "4@" + std::to_string(codePoints);
        };
        const Events plainEvents = parse(plainPage);
        const Events events = parse(page);
        const std::size_t inner = page.find('<', prefix.size() + 1);
        if (plainEvents.tagBlock.empty()) {
            // The tag does not close, or runs on past the "<" of the last tag.
            ASSERT_FALSE(plainEvents.errors.empty());
            ASSERT_FALSE(events.errors.empty());
            EXPECT_EQ(events.errors.front(), plainEvents.errors.front().starts_with("4@")
                                                 ? position(inner)
                                                 : plainEvents.errors.front());
        } else if (inner < prefix.size() + plainEvents.tagBlock.size() - 1) {
            ASSERT_FALSE(events.errors.empty());
            EXPECT_EQ(events.errors.front(), position(inner));
        } else {
            EXPECT_EQ(events.tagBlock, plainEvents.tagBlock);
        }
    }
}

// The dialog calls as worded: form by form, each form searched from the start of the text with
// a case-blind search, resuming past the ")" of each call or past the form when none follows.
std::vector<std::string> DialogCallsSlowly(const std::string& body) {
    auto lower = [](std::string text) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        }
        return text;
    };
    // The scratch text: the body cut after the first space past every 256th character.
    std::string text;
    std::size_t counter = 0;
    for (char c : body) {
        text += c;
        counter += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (counter > 256 && c == ' ') {
            text += "\r\n";
            counter = 0;
        }
    }
    const std::string folded = lower(text);
    std::vector<std::string> calls;
    for (const char* form : {"msgbox(", "msgbox (", "alert(", "alert (", "confirm(", "confirm (",
                             "prompt(", "prompt ("}) {
        const std::string f = form;
        for (std::size_t hit = folded.find(f); hit != std::string::npos;) {
            const std::size_t argStart = hit + f.size();
            const std::size_t paren = text.find(')', argStart);
            if (paren == std::string::npos) {
                calls.emplace_back();
                hit = folded.find(f, argStart);
            } else {
                calls.push_back(text.substr(argStart, paren - argStart));
                hit = folded.find(f, paren + 1);
            }
        }
    }
    return calls;
}

TEST(FastPaths, DialogCallsFoundInOnePassAsFormByForm) {
    std::mt19937 rng(37);
    const std::vector<std::string> pieces = {
        "alert(",  "ALERT (",  "msgBox(", "msgbox (", "confirm(",    "Confirm (",
        "prompt(", "prompt (", ")",       "\"x\"",    " ",           "a",
        "m",       "p",        "(",       "\xC3\xA9", "alertalert(", "word word word "};
    for (int k = 0; k < 3000; ++k) {
        // Some bodies are long enough to be cut into lines first.
        const std::string body = RandomText(rng, pieces, k % 10 == 0 ? 200 : 30);
        SCOPED_TRACE(body);
        std::vector<std::string> calls;
        ForEachDialogCall(body, [&](std::string_view argument) { calls.emplace_back(argument); });
        EXPECT_EQ(calls, DialogCallsSlowly(body));
    }
    // Cuts at the places that matter: after the space of a spaced form, just before a ")",
    // several inside one argument, and at the very end of the body.
    const std::string words(300, 'w');
    std::string spaced;
    for (int k = 0; k < 40; ++k)
        spaced += "word ";
    for (const std::string& body :
         {std::string(251, 'x') + "alert (\"a\") alert(\"b\")",
          std::string(250, 'x') + "alert(" + spaced + ")",
          "prompt(" + spaced + spaced + spaced + spaced + ") " + words + " ",
          std::string(257, 'x') + " )alert(" + spaced + "confirm (" + spaced,
          "msgbox(" + words + " " + words + " )"}) {
        SCOPED_TRACE(body);
        std::vector<std::string> calls;
        ForEachDialogCall(body, [&](std::string_view argument) { calls.emplace_back(argument); });
        EXPECT_EQ(calls, DialogCallsSlowly(body));
    }
}

TEST(FastPaths, AttributeValuesInOnePassAsOneByOne) {
    std::mt19937 rng(41);
    // Names of 64 characters and more are not sifted by their length; one of each case is here.
    const std::string longName(70, 'n');
    const std::string longUpper(70, 'N');
    const std::string longOther(71, 'n');
    const std::vector<std::string> names = {"alt",      "ALT",     "Value",       "content",
                                            "contents", "al",      "onMouseOver", "onmouseout",
                                            "x",        longUpper, longOther};
    const std::vector<std::string_view> wanted = {"content",    "alt",     "value", "onmouseover",
                                                  "onmouseout", "missing", longName};
    std::uniform_int_distribution<std::size_t> count(0, 8);
    std::uniform_int_distribution<std::size_t> pick(0, names.size() - 1);
    const std::vector<std::string> places = {"0", "1", "2", "3", "4", "5", "6", "7"};
    for (int k = 0; k < 3000; ++k) {
        std::vector<HtmlAttributeView> attributes;
        for (std::size_t n = count(rng); n > 0; --n) {
            // Each value names its place, so that the first matching attribute can be told from
            // a later one of the same name.
            attributes.push_back({names[pick(rng)], places[attributes.size()]});
        }
        std::vector<std::string_view> values(wanted.size(), "stale");
        AttributeValues(attributes, wanted, values);
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            SCOPED_TRACE(wanted[i]);
            EXPECT_EQ(values[i], AttributeValue(attributes, wanted[i]));
        }
    }
}

TEST(FastPaths, WordsAndCharactersOfLongAsciiStretchesAsInTwoPasses) {
    // Mostly ASCII, so that whole sixteen-byte blocks of it occur, with a multi-byte character
    // now and then to send the count back to the byte loop in the middle of a block.
    std::mt19937 rng(43);
    const std::vector<std::string> pieces = {"word ", "a",        "bc",       " ",          "\t",
                                             "\r",    "\n",       "-",        "longerword", "  ",
                                             "x",     "\xC3\xA9", "\xC2\xA0", "\x80"};
    for (const char* chosen : {"", "\xC2\xBF", "-"}) {
        const DelimiterSet delimiters(chosen);
        for (int k = 0; k < 2000; ++k) {
            const std::string text = RandomText(rng, pieces, 120);
            SCOPED_TRACE(testing::Message() << "set '" << chosen << "' text '" << text << "'");
            ExpectOnePassAsTwo(text, delimiters);
        }
    }
}

TEST(FastPaths, ChunksOfShortAndLongTextsAsWorded) {
    // Lengths on both sides of 256 bytes and 256 characters, with spaces where a chunk may end.
    std::mt19937 rng(47);
    const std::vector<std::string> pieces = {"a", " ", "bcdefghij", "\xC3\xA9", "\xE2\x80\x94 "};
    for (int k = 0; k < 3000; ++k) {
        const std::string text = RandomText(rng, pieces, 150);
        SCOPED_TRACE(text);
        // A chunk ends at the first space after its 256th character; the rest is the last chunk.
        std::vector<std::string> expected;
        std::string chunk;
        std::size_t characters = 0;
        for (char c : text) {
            chunk += c;
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            if (characters > 256 && c == ' ') {
                expected.push_back(chunk);
                chunk.clear();
                characters = 0;
            }
        }
        expected.push_back(chunk);
        std::vector<std::string> chunks;
        for (std::string_view piece : SplitInChunks(text)) {
            chunks.emplace_back(piece);
        }
        EXPECT_EQ(chunks, expected);
    }
}

}  // namespace

// A batch file is read with plain reads and, when its bytes are well-formed UTF-8 without a byte
// order mark, counted without decoding. Each file here, written for real, is counted as its
// decoded text is.
TEST(FastPaths, BatchFileCountedAsItsDecodedText) {
    const test::TempDir temp;  // a folder of its own, so that runs side by side do not meet
    const std::filesystem::path& dir = temp.path();
    const std::vector<std::string> pieces = {"<p>",
                                             "</p>",
                                             "caf&eacute; ",
                                             "\xC3\xA9",
                                             "\xE9",
                                             "word ",
                                             "\r\n",
                                             "\n",
                                             "<% x %>",
                                             "<script>alert('Hi there')</script>",
                                             "\xEF\xBB\xBF",
                                             "\xFF\xFE",
                                             "a\0b",
                                             "<img alt=\"an image\">",
                                             "\xF0\x9F\x98\x80",
                                             "\xC3"};
    const std::vector<std::string> marks = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
    const DelimiterSet delimiters("-");
    std::mt19937 rng(29);
    for (int k = 0; k < 400; ++k) {
        std::string bytes = marks[static_cast<std::size_t>(k) % marks.size()];
        bytes += RandomText(rng, pieces, 40);
        // Some files are large, so that reading takes more than one call.
        if (k % 50 == 0)
            bytes += std::string(300000, 'w') + " tail";
        const std::string name = k % 3 == 0 ? "f.txt" : "f.htm";
        SCOPED_TRACE(testing::Message() << k << " " << name);
        const std::filesystem::path path = dir / name;
        {
            std::ofstream out(path, std::ios::binary);
            out << bytes;
        }
        CountResult expected;
        CountFileForBatch(DecodeDocument(bytes).text, name == "f.txt", delimiters, true, expected);
        CountResult counts;
        ASSERT_TRUE(CountBatchFile(path.string(), delimiters, true, counts));
        EXPECT_EQ(counts, expected);
    }
    CountResult unused;
    EXPECT_FALSE(CountBatchFile((dir / "missing.htm").string(), delimiters, true, unused));
    EXPECT_FALSE(CountBatchFile(dir.string(), delimiters, true, unused));
}

// A run reads each file into memory it keeps from one file to the next, with one read for a file
// that fits and a stat call only for one that fills the room. Files of every size, around the
// room's size too, in an order that makes the memory grow and then hold shorter files, are each
// counted as their whole decoded text, on one thread and on several.
TEST(FastPaths, RunReadsFilesOfEverySizeWhole) {
    test::TempDir temp;
    const std::filesystem::path dir = temp.path() / "tree";
    std::filesystem::create_directories(dir);
    std::mt19937 rng(37);
    const std::vector<std::string> pieces = {"word ", "<p>", "caf&eacute; ", "\r\n", "x"};
    // 5 MB is more than a run keeps for its next file.
    const std::vector<std::size_t> sizes = {0,      1,      65535,   65536, 65537, 300000, 10,
                                            131072, 200000, 5 << 20, 5,     65536, 3,      131073};
    const DelimiterSet delimiters(BuildDelimiterSet(DelimiterOptions{}));
    std::map<std::string, CountResult> expected;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        std::string bytes;
        while (bytes.size() < std::min<std::size_t>(sizes[k], 400000))
            bytes += RandomText(rng, pieces, 8);
        while (bytes.size() < sizes[k])
            bytes += bytes.substr(0, sizes[k] - bytes.size());
        bytes.resize(sizes[k]);
        const std::filesystem::path path = dir / ("f" + std::to_string(k) + ".htm");
        std::ofstream(path, std::ios::binary) << bytes;
        CountResult counts;
        CountFileForBatch(DecodeDocument(bytes).text, false, delimiters, true, counts);
        counts.linesWithSpaces = LinesFor(counts.charsWithSpaces, 55);
        counts.linesWithoutSpaces = LinesFor(counts.charsWithoutSpaces, 55);
        expected[path.string()] = counts;
    }
    for (const unsigned jobs : {1u, 3u}) {
        SCOPED_TRACE(jobs);
        SummaryWorkingFile working = SummaryWorkingFile::CountingOnly();
        SummaryTable table;
        BatchOptions o;
        o.folder = dir.string();
        o.jobs = jobs;
        BatchCallbacks cb;
        std::map<std::string, CountResult> counted;
        cb.counted = [&](const std::string& file, const CountResult& counts) {
            counted[file] = counts;
        };
        RunBatch(table, working, o, cb);
        EXPECT_EQ(counted, expected);
    }
}

// The run order sorts folder groups instead of entries. The order as worded, entry by entry: by
// folder path without regard to case, the later entry first among equal paths. The lists here
// repeat folders apart from each other and spell some paths in two cases, as the groups must
// keep those apart too.
TEST(FastPaths, RunOrderByGroupsAsEntryByEntry) {
    std::mt19937 rng(31);
    const std::vector<std::string> folders = {"/r/",     "/r/a/",  "/r/A/",
                                              "/r/a/b/", "/r/ab/", "/r/b/"};
    std::uniform_int_distribution<std::size_t> pickFolder(0, folders.size() - 1);
    std::uniform_int_distribution<int> runLength(1, 4);
    for (int k = 0; k < 2000; ++k) {
        std::vector<ScanEntry> entries;
        for (int groups = k % 9; groups > 0; --groups) {
            const std::string& folder = folders[pickFolder(rng)];
            for (int n = runLength(rng); n > 0; --n)
                entries.push_back({"f" + std::to_string(entries.size()), folder, entries.size()});
        }
        auto lowered = [](std::string text) {
            for (char& c : text)
                c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            return text;
        };
        std::vector<ScanEntry> expected = entries;
        std::stable_sort(
            expected.begin(), expected.end(), [&](const ScanEntry& a, const ScanEntry& b) {
                return EqualsIgnoreCase(a.folder, b.folder) ? a.size > b.size
                                                            : lowered(a.folder) < lowered(b.folder);
            });
        SortForRun(entries);
        ASSERT_EQ(entries.size(), expected.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].name, expected[i].name) << k << " at " << i;
        }
    }
}

// The scanner reads folders with the system's directory calls. The same listing as worded with
// the library's directory entries: links to folders are not entered, links to files are kept,
// broken links the mask keeps are listed with no size (so that the run reports them), files the
// mask leaves out are passed over, and folders are entered.
TEST(FastPaths, ScannedFolderListsAsDirectoryEntries) {
    namespace fs = std::filesystem;
    const test::TempDir temp;
    const fs::path& root = temp.path();
    fs::create_directories(root / "Sub" / "deeper");
    fs::create_directories(root / "other");
    auto write = [](const fs::path& path, std::size_t size) {
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    };
    write(root / "a.htm", 5);
    write(root / "B.HTML", 7);
    write(root / "skip.css", 3);
    write(root / "Sub" / "c.txt", 11);
    write(root / "Sub" / "deeper" / "d.asp", 13);
    write(root / "other" / "e.xml", 17);
    fs::create_symlink(root / "a.htm", root / "link.htm");
    fs::create_symlink(root / "missing.htm", root / "broken.htm");
    fs::create_directory_symlink(root / "other", root / "linked-folder");

    // The listing as worded, folder by folder, with the library's entries, in the listing order:
    // names without regard to case (these names differ in more than case).
    auto lowered = [](std::string text) {
        for (char& c : text)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        return text;
    };
    const std::string mask = ScannerMask(FileKinds{});
    std::vector<ScanEntry> expected;
    auto list = [&](auto& self, const std::string& folder) -> void {
        std::vector<ScanEntry> files;
        std::vector<std::string> folders;
        for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (e.is_symlink() && e.is_directory())
                continue;
            if (e.is_symlink() && !e.exists() && MatchesMask(name, mask))
                files.push_back({name, folder, 0});
            else if (e.is_directory())
                folders.push_back(name);
            else if (e.is_regular_file() && MatchesMask(name, mask))
                files.push_back({name, folder, e.file_size()});
        }
        std::sort(files.begin(), files.end(), [&](const ScanEntry& a, const ScanEntry& b) {
            return lowered(a.name) < lowered(b.name);
        });
        expected.insert(expected.end(), files.begin(), files.end());
        std::sort(folders.begin(), folders.end(), [&](const std::string& a, const std::string& b) {
            return lowered(a) < lowered(b);
        });
        for (const std::string& sub : folders)
            self(self, folder + sub + "/");
    };
    list(list, root.string() + "/");
    SortForRun(expected);

    const std::vector<ScanEntry> entries = ScanFolder(root.string(), mask, true, {});
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].folder + expected[i].name);
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].folder, expected[i].folder);
        EXPECT_EQ(entries[i].size, expected[i].size);
    }
    // Without sizes the same files come in the same order, each of size 0.
    ScanProgress withoutSizes;
    withoutSizes.sizes = false;
    const std::vector<ScanEntry> unsized = ScanFolder(root.string(), mask, true, withoutSizes);
    ASSERT_EQ(unsized.size(), expected.size());
    for (std::size_t i = 0; i < unsized.size(); ++i) {
        SCOPED_TRACE(expected[i].folder + expected[i].name);
        EXPECT_EQ(unsized[i].name, expected[i].name);
        EXPECT_EQ(unsized[i].folder, expected[i].folder);
        EXPECT_EQ(unsized[i].size, 0u);
    }
    // a.htm, B.HTML, broken.htm, link.htm, c.txt, d.asp and e.xml; not skip.css nor the linked
    // folder's e.xml a second time.
    EXPECT_EQ(entries.size(), 7u);
    // A folder that is not there is listed as a folder that cannot be read.
    const std::vector<ScanEntry> absent = ScanFolder((root / "absent").string(), mask, true, {});
    ASSERT_EQ(absent.size(), 1u);
    EXPECT_EQ(absent[0].folder, (root / "absent").string() + "/");
    EXPECT_EQ(absent[0].name, "");
    EXPECT_EQ(absent[0].folderError, ENOENT);

    // A wider tree, with a folder that cannot be read: each entry's position is where the scan
    // reported it.
    for (int f = 0; f < 30; ++f) {
        const fs::path folder = root / ("F" + std::to_string(f % 7)) / ("g" + std::to_string(f));
        fs::create_directories(folder / "h");
        for (int k = 0; k <= f % 4; ++k) {
            write(folder / ("p" + std::to_string(k) + ".htm"), static_cast<std::size_t>(k + f));
            write(folder / "h" / ("q" + std::to_string(k) + ".txt"), 1);
        }
    }
    const test::LockedFolder locked(root / "locked");
    ASSERT_TRUE(locked.Refused()) << "the locked folder can still be read";
    auto scanWithReports = [&](bool sizes) {
        std::vector<std::string> reports;
        ScanProgress progress;
        progress.sizes = sizes;
        progress.entered = [&](std::string_view folder, std::uintmax_t bytes, std::size_t files) {
            reports.push_back("entered " + std::string(folder) + " " + std::to_string(bytes) + " " +
                              std::to_string(files));
        };
        std::vector<std::string> listed;
        progress.listed = [&](const ScanEntry& e) {
            reports.push_back("listed " + e.folder + e.name);
            listed.push_back(e.folder + e.name);
        };
        progress.folderListed = [&] { reports.push_back("folder done"); };
        std::vector<std::size_t> positions;
        const std::vector<ScanEntry> found =
            ScanFolder(root.string(), mask, true, progress, &positions);
        // Each entry's position is where the scan reported it.
        EXPECT_EQ(positions.size(), found.size());
        for (std::size_t k = 0; k < found.size() && k < positions.size(); ++k) {
            EXPECT_EQ(listed.at(positions[k]), found[k].folder + found[k].name);
        }
        for (const ScanEntry& e : found) {
            reports.push_back("entry " + e.folder + e.name + " " + std::to_string(e.size) + " " +
                              std::to_string(e.folderError));
        }
        return reports;
    };
    for (const bool sizes : {true, false}) {
        const std::vector<std::string> one = scanWithReports(sizes);
        EXPECT_GT(one.size(), 250u);
        // The locked folder is an entry of its own, and nothing of what it holds is.
        const std::string lockedEntry =
            "entry " + (root / "locked").string() + "/ 0 " + std::to_string(EACCES);
        EXPECT_EQ(std::count(one.begin(), one.end(), lockedEntry), 1);
        EXPECT_EQ(std::count_if(one.begin(), one.end(),
                                [](const std::string& r) {
                                    return r.find("inside.htm") != std::string::npos;
                                }),
                  0);
    }
}

// After a record of its own the working file does not seek its end again. Records appended
// after an export, a move of the file object and a reset still land at the end, each exactly
// once, as the seeking version puts them.
TEST(FastPaths, WorkingFileRecordsLandAtTheEndWithoutSeeking) {
    namespace fs = std::filesystem;
    const test::TempDir temp;
    const fs::path& dir = temp.path();
    const std::string templateBytes = BuildSummaryTemplate();
    std::ofstream(dir / "config.ql1", std::ios::binary) << templateBytes;
    auto record = [](int n) {
        SummaryRecord r;
        r.path = "/folder/page" + std::to_string(n) + ".htm";
        r.counts.textWords = n;
        r.date = std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{12},
                                             std::chrono::day{22}};
        return r;
    };
    auto contents = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string head = templateBytes.substr(0, templateBytes.size() - 1);
    SummaryWorkingFile file = SummaryWorkingFile::Create(dir / "config.ql1", dir, "1:2:3");
    std::string expected = head;
    for (int n = 1; n <= 6; ++n) {
        if (n == 3)
            file.ExportDbf(dir / "export.dbf");
        if (n == 4)
            file = SummaryWorkingFile::Create(dir / "config.ql1", dir, "1:2:4");
        if (n == 4)
            expected = head;
        if (n % 2 == 0)
            file.AppendSummaryRecord(record(n));
        else
            file.AppendEncodedRecord(EncodeSummaryRecord(record(n)));
        expected += EncodeSummaryRecord(record(n));
        EXPECT_EQ(contents(file.Path()), expected) << n;
    }
    file.Reset();
    file.AppendEncodedRecord(EncodeSummaryRecord(record(7)));
    EXPECT_EQ(contents(file.Path()), head + EncodeSummaryRecord(record(7)));
    EXPECT_EQ(file.RecordCount(), 1);
    file.Finish();
}

// A run on several threads counts the files while the scan still lists them and takes the
// outcomes in run order. Its rows, records and reported files are those of a run on one
// thread, here on a tree whose folders repeat in other cases (so that equal paths of several
// groups meet in the run order), and when the run is aborted part way.
TEST(FastPaths, RunCountingDuringTheScanAsOnOneThread) {
    namespace fs = std::filesystem;
    const test::TempDir temp;
    const fs::path& root = temp.path();
    fs::create_directories(root / "work");
    std::ofstream(root / "work" / "config.ql1", std::ios::binary) << BuildSummaryTemplate();
    std::mt19937 rng(41);
    const std::vector<std::string> folders = {"", "Docs/", "docs/", "docs/deep/", "b/", "B/x/"};
    const std::vector<std::string> pieces = {
        "<p>",   "word ", "caf&eacute; ", "<% x %>", "\r\n", "<script>alert('Hi there')</script>",
        "- / | "};
    for (int i = 0; i < 90; ++i) {
        const fs::path path = root / "tree" /
                              (folders[static_cast<std::size_t>(i) % folders.size()] + "p" +
                               std::to_string(i) + ".htm");
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << RandomText(rng, pieces, 60);
    }
    auto bytes = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Result {
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> counted;
        std::string records;
        bool aborted = false;
    };
    auto run = [&](unsigned jobs, int abortAfter, WorkingFileUse use) {
        SummaryWorkingFile working = SummaryWorkingFile::Create(root / "work" / "config.ql1",
                                                                root / "work", "12:00:00", use);
        SummaryTable table;
        BatchOptions o;
        o.folder = (root / "tree").string();
        o.stamp = {"22/12/2026", "12:00:00"};
        o.date = std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{12},
                                             std::chrono::day{22}};
        o.prices = {"0.5", "0.1", "1"};
        o.jobs = jobs;
        BatchCallbacks cb;
        Result result;
        int asked = 0;
        cb.abortRequested = [&] { return abortAfter >= 0 && ++asked > abortAfter; };
        cb.counted = [&](const std::string& file, const CountResult&) {
            result.counted.push_back(file);
        };
        result.aborted = RunBatch(table, working, o, cb).aborted;
        for (std::size_t r = 0; r < table.RowCount(); ++r) {
            std::vector<std::string> row;
            for (std::size_t c = 0; c < table.ColumnCount(); ++c)
                row.push_back(table.Cell(c, r));
            result.rows.push_back(row);
        }
        if (use == WorkingFileUse::kCountOnly) {
            result.records = std::to_string(working.RecordCount()) + " records";
        } else {
            working.ExportDbf(root / "work" / "out.dbf");
            result.records = bytes(root / "work" / "out.dbf");
        }
        working.Finish();
        fs::remove(working.Path());
        return result;
    };
    for (int abortAfter : {-1, 0, 7, 40}) {
        SCOPED_TRACE(abortAfter);
        for (const WorkingFileUse use : {WorkingFileUse::kKept, WorkingFileUse::kCountOnly}) {
            const Result serial = run(1, abortAfter, use);
            EXPECT_EQ(serial.aborted, abortAfter >= 0);
            for (unsigned jobs : {2u, 8u}) {
                const Result parallel = run(jobs, abortAfter, use);
                EXPECT_EQ(parallel.rows, serial.rows) << jobs;
                EXPECT_EQ(parallel.counted, serial.counted) << jobs;
                EXPECT_EQ(parallel.records, serial.records) << jobs;
                EXPECT_EQ(parallel.aborted, serial.aborted) << jobs;
            }
        }
    }
}

namespace entity_tables {
#include "extract/html5_entities.inc"
}  // namespace entity_tables

namespace {

// A named reference as worded: the classic names are searched first, then the HTML5 ones, each
// table one entry after another; codes up to 255 go through the character map (controls and
// the no-break space become a space, 128 to 159 are read as Windows-1252).
std::string NamedReferenceSlowly(std::string_view name) {
    auto mapped = [](char32_t cp) {
        std::string out;
        if (cp < 32 || cp == 160)
            cp = U' ';
        else if (cp >= 128 && cp < 160)
            cp = Windows1252ToUnicode(static_cast<unsigned char>(cp));
        utf8::Append(out, cp);
        return out;
    };
    for (const auto& classic : entity_tables::kClassicReferences) {
        if (classic.name == name)
            return mapped(classic.code);
    }
    for (const auto& entry : entity_tables::kHtml5References) {
        if (entry.name == name)
            return mapped(entry.first) + (entry.second != 0 ? mapped(entry.second) : "");
    }
    return "&" + std::string(name) + ";";
}

}  // namespace

// Named references are looked up in one hash table of both lists. Every name of both lists,
// and near misses of them (another case, one letter less or more), translate as the two lists
// searched in order give them, alone and inside a text.
TEST(FastPaths, NamedReferencesFoundAsInTheTwoLists) {
    std::vector<std::string> names;
    for (const auto& classic : entity_tables::kClassicReferences)
        names.emplace_back(classic.name);
    for (const auto& entry : entity_tables::kHtml5References)
        names.emplace_back(entry.name);
    const std::size_t known = names.size();
    for (std::size_t i = 0; i < known; ++i) {
        const std::string name = names[i];
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        names.push_back(upper);
        names.push_back(name.substr(0, name.size() - 1));
        names.push_back(name + "x");
    }
    names.push_back(std::string(40, 'a'));
    EntityTranslator translate(true);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string expected = NamedReferenceSlowly(name);
        EXPECT_EQ(std::string(translate("&" + name + ";")), expected);
        EXPECT_EQ(std::string(translate("x &" + name + "; y")), "x " + expected + " y");
    }
}

namespace {

// The quoted text as worded: character by character, a double quote flips the flag and the
// character behind it is taken in its place without being examined.
std::string QuotedTextSlowly(std::string_view s) {
    std::string out;
    bool inside = false;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t start = i;
        char32_t c = utf8::Next(s, i);
        if (c == U'"') {
            if (i < s.size()) {
                start = i;
                c = utf8::Next(s, i);
            }
            inside = !inside;
        }
        if (inside)
            out += s.substr(start, i - start);
    }
    return out;
}

}  // namespace

// The quoted text keeps or drops the spans between quotes whole. Quotes next to each other, at
// the ends, and before multi-byte, truncated and stray bytes must give what the walk character
// by character gives.
TEST(FastPaths, QuotedTextBySpansAsCharacterByCharacter) {
    std::mt19937 rng(43);
    const std::vector<std::string> pieces = {
        "\"",       "\"\"", "a",    "word ", "\xC3\xA9",
        "\xE2\x82", "\xA9", "\xC3", "'",     "\xF0\x9F\x98\x80"};
    std::string into = "left over";
    for (int k = 0; k < 5000; ++k) {
        const std::string text = RandomText(rng, pieces, 16);
        SCOPED_TRACE(text);
        const std::string expected = QuotedTextSlowly(text);
        EXPECT_EQ(QuotedText(text), expected);
        QuotedTextInto(text, into);
        EXPECT_EQ(into, expected);
    }
}

// With the fixed delimiters alone, blocks of sixteen bytes are counted whole even when they
// hold bytes from 0x80 up, as long as they hold no 0xC2. Long texts full of multi-byte
// characters meet every case of that: sequences split between two blocks, a no-break space
// split between two blocks, a lone A0 or C2, A0 inside a three-byte character, truncated and
// stray bytes next to blanks.
TEST(FastPaths, WordsAndCharactersOfMultiByteStretchesAsInTwoPasses) {
    std::mt19937 rng(47);
    const std::vector<std::string> pieces = {"word ",
                                             "a",
                                             " ",
                                             "\t",
                                             "\r",
                                             "\n",
                                             "\xC3\xA9",
                                             "\xC2\xA0",
                                             "\xA0",
                                             "\xC2",
                                             "\xE2\xA0\x80",
                                             "\xE2\x82",
                                             "\x80",
                                             "\xC3",
                                             "caf\xC3\xA9 ",
                                             "\xF0\x9F\x98\x80",
                                             "\xEF\xBF\xBD"};
    for (const char* chosen : {"", "\xE2\xA0\x80", "-"}) {
        const DelimiterSet delimiters(chosen);
        for (int k = 0; k < 3000; ++k) {
            const std::string text = RandomText(rng, pieces, 100);
            SCOPED_TRACE(testing::Message() << "set '" << chosen << "' text '" << text << "'");
            ExpectOnePassAsTwo(text, delimiters);
        }
    }
}

namespace {

// A page counted by the batch rules as worded, with the attributes copied into strings and each
// value looked up on its own: the lines joined by CR LF, the server blocks removed, and the
// text, tag values and dialog calls counted as the batch count does.
CountResult CountPageSlowly(const std::string& text, bool entities) {
    std::string joined;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            if (i + 1 < text.size())
                joined += "\r\n";
        } else {
            joined += text[i];
        }
    }
    CountResult counts;
    const DelimiterSet delimiters;
    auto count = [&](std::string_view piece, std::int64_t& words) {
        CountTextInto(TranslateEntities(piece, entities), delimiters, words, counts);
    };
    bool textOn = true;
    bool select = false;
    TLegHtmlParser parser;
    parser.OnBlock = [&](std::string_view block) { UpdateTextSwitch(block, textOn); };
    parser.OnText = [&](std::string_view run) {
        if (textOn)
            count(run, select ? counts.buttonWords : counts.textWords);
    };
    parser.OnTag = [&](std::string_view tag, std::span<const HtmlAttributeView> attributes) {
        const std::string lowerTag = [&] {
            std::string t(tag);
            for (char& c : t)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return t;
        }();
        if (lowerTag == "meta")
            count(AttributeValue(attributes, "content"), counts.metaWords);
        if (!AttributeValue(attributes, "alt").empty())
            count(AttributeValue(attributes, "alt"), counts.altWords);
        if (lowerTag == "input")
            count(AttributeValue(attributes, "value"), counts.buttonWords);
        if (lowerTag == "select")
            select = true;
        if (lowerTag == "/select")
            select = false;
        for (const char* name : {"onmouseover", "onmouseout"}) {
            const std::string_view value = AttributeValue(attributes, name);
            if (value.find("window.status") == std::string_view::npos)
                continue;
            CountTextInto(DelimitedText(TranslateEntities(value, entities), U'\''), delimiters,
                          counts.altWords, counts);
        }
    };
    parser.OnScript = [&](std::string_view body) {
        ForEachDialogCall(body, [&](std::string_view argument) {
            if (!argument.empty())
                CountTextInto(QuotedText(TranslateEntities(argument, entities)), delimiters,
                              counts.javaWords, counts);
        });
    };
    parser.ParseText(RemoveServerBlocks(joined));
    return counts;
}

}  // namespace

// The batch count takes the tag values from attribute views, one comparison per attribute at
// most, and passes over tags without attributes. Tags with the counted attributes in any case,
// given twice (the first one counts, even when empty), empty or missing, give the counts of
// the plain lookups.
TEST(FastPaths, BatchTagValuesFromViewsAsByName) {
    std::mt19937 rng(53);
    const std::vector<std::string> pieces = {
        "<meta content=\"Cr&egrave;me easy\">",
        "<META CONTENT='x y' content='second one'>",
        "<meta name=a>",
        "<img alt=\"\" ALT=\"second\">",
        "<img src=i.gif alt=\"More &amp; offer.\">",
        "<input type=submit value=\"Go &amp; see\">",
        "<INPUT VALUE=one value=two>",
        "<input>",
        "<select>",
        "</select>",
        "<option>Pick me</option>",
        "<p onmouseover=\"window.status='Hi there';\">",
        "<a ONMOUSEOUT=\"window.status='Out now'\" onmouseout=\"window.status='no'\">",
        "<b>",
        "<x contenT=1 alT=two valuE=3 onMouseOver=4>",
        "word ",
        "caf&eacute; ",
        "<script>alert(\"Light &amp; easy\")</script>",
        "<style>",
        "</style>",
        "\r\n",
        "\n",
        "<% x %>"};
    for (int k = 0; k < 1500; ++k) {
        const std::string text = RandomText(rng, pieces, 30);
        SCOPED_TRACE(text);
        for (bool entities : {true, false}) {
            CountResult fast;
            CountFileForBatch(text, false, DelimiterSet(), entities, fast);
            EXPECT_EQ(fast, CountPageSlowly(text, entities));
        }
    }
}

namespace {

// The whole translation as worded: the collapse first, then one walk over its result that
// rewrites each candidate from an "&" to the first ";" or space (a later "&" starts a new one).
// Numeric candidates are translated alone, since their rule is not what this test is about.
std::string TranslateSlowly(const std::string& text) {
    const std::string in = CollapseSlowly(text);
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        if (in[i] != '&') {
            out += in[i++];
            continue;
        }
        const std::size_t end = in.find_first_of("&; ", i + 1);
        if (end == std::string::npos) {
            out += in.substr(i);
            break;
        }
        if (in[end] == '&') {
            out += in.substr(i, end - i);
            i = end;
            continue;
        }
        const std::string candidate = in.substr(i, end - i + 1);
        if (candidate.size() > 2 && candidate[1] == '#')
            out += TranslateEntities(candidate);
        else if (candidate.back() == ';')
            out += NamedReferenceSlowly(candidate.substr(1, candidate.size() - 2));
        else
            out += candidate;
        i = end + 1;
    }
    return out;
}

}  // namespace

// A piece with nothing to collapse is translated without the collapse's copy, the others from
// their collapsed copy. Long texts put references before, inside and after runs of spaces and
// line feeds, in and across blocks of sixteen bytes.
TEST(FastPaths, ReferencesAroundCollapsedRunsAsWorded) {
    std::mt19937 rng(59);
    const std::vector<std::string> pieces = {
        " ", "  ",       "\n",         " \n ",         "word",    "abcdefghijklmnop",
        "&", "&amp;",    "&amp",       "&eacute;",     "&#233;",  "&#233 ",
        ";", "&lt;&gt;", "&NotAName;", "caf&eacute; ", "\xC3\xA9"};
    EntityTranslator translate(true);
    for (int k = 0; k < 4000; ++k) {
        const std::string text = RandomText(rng, pieces, 60);
        SCOPED_TRACE(text);
        EXPECT_EQ(std::string(translate(text)), TranslateSlowly(text));
    }
}

// Text already collapsed, as the parser hands its runs and values over, is translated without
// the collapse pass, to what the whole translation gives.
TEST(FastPaths, CollapsedTextTranslatedAsWhole) {
    std::mt19937 rng(61);
    const std::vector<std::string> pieces = {" ",      "word",     "&",      "&amp;", "&amp",
                                             "&#233;", "&eacute;", "&#233 ", ";",     "\xC3\xA9"};
    EntityTranslator translate(true);
    EntityTranslator whole(true);
    EntityTranslator keep(false);
    for (int k = 0; k < 3000; ++k) {
        const std::string text = CollapseSlowly(RandomText(rng, pieces, 40));
        SCOPED_TRACE(text);
        EXPECT_EQ(std::string(translate.Collapsed(text)), std::string(whole(text)));
        EXPECT_EQ(std::string(keep.Collapsed(text)), text);
    }
}
