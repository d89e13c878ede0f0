// The repetition analysis: segments, their bands in run order, the weights and the budget.
// The fixture site tests/fixtures/analysis-site holds 20 pages that share a header, a menu and a
// footer (tests/fixtures/analysis-site-shared.html holds those parts alone); pages 17 to 20 hold
// a sentence of an earlier page with words changed.

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analysis/asian_segments.h"
#include "analysis/bands.h"
#include "analysis/flat_table.h"
#include "analysis/key_set.h"
#include "analysis/segments.h"
#include "analysis/short_read.h"
#include "analysis/similarity_index.h"
#include "analysis/weights.h"
#include "analysis/zeroed_array.h"
#include "count/batch_counter.h"
#include "extract/extraction.h"
#include "test_support.h"
#include "text/charset.h"
#include "text/utf8.h"

namespace fs = std::filesystem;
using namespace quillet;

namespace {

const fs::path kFixtures = QUILLET_FIXTURES;
const fs::path kSite = kFixtures / "analysis-site";
const fs::path kDocs = "/usr/share/doc/python3.11/html";

std::vector<std::string> KeysOf(const FileSegments& file) {
    std::vector<std::string> keys;
    for (const Segment& s : file.segments)
        keys.emplace_back(file.KeyOf(s));
    return keys;
}

FileSegments SegmentsOf(std::string_view text, const DelimiterSet& delimiters = DelimiterSet()) {
    Segmenter segmenter(delimiters, CountWordsWith(delimiters));
    FileSegments out;
    segmenter.Add(text, Section::kText, out);
    return out;
}

// The pages of a tree in run order (sorted by path).
std::vector<fs::path> PagesOf(const fs::path& root) {
    std::vector<fs::path> pages;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const auto ext = e.path().extension();
        if (e.is_regular_file() && (ext == ".html" || ext == ".htm"))
            pages.push_back(e.path());
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

// Counts a page by the batch rules and hands its counted texts to segmenter.
CountResult CountAndSegment(const fs::path& page, const DelimiterSet& delimiters,
                            Segmenter& segmenter, FileSegments& out) {
    const DecodedDocument doc = DecodeDocument(test::ReadBytes(page));
    CountResult counts;
    CountFileForBatch(doc.text, false, delimiters, true, counts, SegmentInto(segmenter, out));
    return counts;
}

TEST(SegmentKey, CollapsesBlanksAndKeepsCaseAndPunctuation) {
    const struct {
        const char* text;
        const char* key;
    } cases[] = {
        {"  Hello,   World!  ", "Hello, World!"},
        {"tab\tand\r\nbreaks", "tab and breaks"},
        {"no\u00A0break\u00A0 space", "no break space"},
        {"", ""},
        {" \t ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SegmentKey(c.text), c.key) << c.text;
}

// The key of texts of every mix and length against the rule written out plainly: the key is
// made sixteen bytes at a time where no blank but single spaces stands, so runs of letters and
// single spaces that cross the blocks' ends are mixed with every kind of blank.
TEST(SegmentKey, IsTheRuleForTextsOfEveryShape) {
    const auto plainKey = [](std::string_view text) {
        std::vector<std::string> words;
        std::string word;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            const bool noBreak = c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0';
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || noBreak) {
                i += noBreak ? 1 : 0;
                if (!word.empty())
                    words.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        if (!word.empty())
            words.push_back(word);
        std::string key;
        for (const std::string& w : words)
            key += (key.empty() ? "" : " ") + w;
        return key;
    };
    const std::vector<std::string> pieces = {
        "abcdefgh", "ijklmnopq", "rs", " ",    " ",
        " ",        "  ",        "\t", "\r\n", "\u00A0",
        "\u00E9",   "\u3002",    ".",  "x y",  "longer words here"};
    std::uint32_t seed = 987;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        seed = seed * 1664525u + 1013904223u;
        const std::uint32_t length = seed >> 26;
        for (std::uint32_t i = 0; i < length; ++i) {
            seed = seed * 1664525u + 1013904223u;
            text += pieces[(seed >> 16) % pieces.size()];
        }
        EXPECT_EQ(SegmentKey(text), plainKey(text)) << text;
    }
    // Indentations of every length, of every blank, before a word, a no-break space or nothing.
    const std::string blanks = " \t\r\n";
    for (std::size_t length = 0; length < 40; ++length) {
        for (const char* after : {"word  and more", "\u00A0x", "", "\u00E9 y"}) {
            std::string text;
            for (std::size_t i = 0; i < length; ++i)
                text += blanks[(i * 7 + length) % blanks.size()];
            text += after;
            EXPECT_EQ(SegmentKey(text), plainKey(text)) << length << " " << after;
        }
    }
}

TEST(Segmenter, CutsSentencesWithinLinesAndAtLineBreaks) {
    const struct {
        const char* text;
        std::vector<std::string> keys;
    } cases[] = {
        {"Hello world.  Next one here.", {"Hello world.", "Next one here."}},
        {"Version 3.11 is out. Get it now!", {"Version 3.11 is out.", "Get it now!"}},
        {"One line\nand another.", {"One line", "and another."}},
        {"First. (Second one.) Third?", {"First.", "(Second one.)", "Third?"}},
        {"Gro\u00DFe Stra\u00DFe. Zweiter Satz.", {"Gro\u00DFe Stra\u00DFe.", "Zweiter Satz."}},
        // Terminals of other scripts end sentences too, among letters of those scripts, in a
        // line long enough for blocks of sixteen bytes.
        {"\u65E5\u672C\u8A9E\u306E\u6587\u3002 \u6B21\u306E\u6587\u3067\u3059\u3002",
         {"\u65E5\u672C\u8A9E\u306E\u6587\u3002", "\u6B21\u306E\u6587\u3067\u3059\u3002"}},
        {"\u0928\u092E\u0938\u094D\u0924\u0947\u0964 \u0926\u0942\u0938\u0930\u093E",
         {"\u0928\u092E\u0938\u094D\u0924\u0947\u0964", "\u0926\u0942\u0938\u0930\u093E"}},
        // A sentence end with no blank after it would cut a word in two; the cut is not made.
        {"Stop!Go on.", {"Stop!Go on."}},
        {"e.g. this", {"e.g. this"}},
        // A line of blanks or of nothing gives no segment.
        {"   \n\n", {}},
    };
    for (const auto& c : cases) {
        const FileSegments file = SegmentsOf(c.text);
        EXPECT_EQ(KeysOf(file), c.keys) << c.text;
        EXPECT_EQ(file.Words(), CountWords(c.text, DelimiterSet())) << c.text;
    }
}

// The segmenter finds the sentence boundaries of lines of printable ASCII without ICU, so
// wherever AsciiSentenceBoundaries gives them they must be the boundaries that ICU's own
// sentence iterator finds inside the line: checked on tricky lines and on random ones made of
// the characters that the sentence rules tell apart.
// A blank of every kind, and a character that starts like the no-break space, put at every
// place of a text longer than two blocks of sixteen bytes: the key keeps a block's bytes up to
// the first that must be judged one by one, whatever its place in the block, and what follows
// is collapsed as the rule says (each run of blanks one space, none at the ends).
TEST(SegmentKey, IsTheRuleWhereverTheFirstBlankToCollapseStands) {
    const auto byRule = [](std::string_view text) {
        std::string key;
        bool blank = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool noBreak = text.substr(i, 2) == "\u00A0";
            if (noBreak || text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                text[i] == '\n') {
                blank = true;
                i += noBreak ? 1 : 0;
                continue;
            }
            if (blank && !key.empty())
                key += ' ';
            blank = false;
            key += text[i];
        }
        return key;
    };
    const std::string base = "abcdefgh ijklmno pqrs tuvwx yz0123 456789 ABCDEF";
    const char* const inserts[] = {" ",       "  ",      " \t",       "\t",   "\t ",
                                   "\u00A0",  " \u00A0", "\u00A0 ",   "\r\n", "\u00A9",
                                   " \u00A9", "\u00A9 ", " \u00A9  ", "x  y"};
    for (const char* insert : inserts) {
        for (std::size_t at = 0; at <= base.size(); ++at) {
            const std::string text = base.substr(0, at) + insert + base.substr(at);
            EXPECT_EQ(SegmentKey(text), byRule(text)) << "[" << text << "]";
        }
    }
}

// ICU's own sentence boundaries inside a line (its end left out), which the segmenter's roads
// without ICU are held to.
class IcuSentences {
  public:
    IcuSentences() {
        UErrorCode status = U_ZERO_ERROR;
        sentences_.reset(
            icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            sentences_.reset();
    }
    ~IcuSentences() { utext_close(&text_); }
    IcuSentences(const IcuSentences&) = delete;
    IcuSentences& operator=(const IcuSentences&) = delete;
    bool Ok() const { return sentences_ != nullptr; }
    std::vector<std::size_t> Inside(const std::string& line) {
        std::vector<std::size_t> inside;
        UErrorCode s = U_ZERO_ERROR;
        utext_openUTF8(&text_, line.data(), static_cast<int64_t>(line.size()), &s);
        sentences_->setText(&text_, s);
        EXPECT_TRUE(U_SUCCESS(s));
        for (int32_t at = sentences_->next(); at != icu::BreakIterator::DONE;
             at = sentences_->next()) {
            if (static_cast<std::size_t>(at) < line.size())
                inside.push_back(static_cast<std::size_t>(at));
        }
        return inside;
    }

  private:
    std::unique_ptr<icu::BreakIterator> sentences_;
    UText text_ = UTEXT_INITIALIZER;
};

// Lines longer than the blocks of sixteen bytes in which the terminals are looked for, each
// with its terminals before, across and after a block's end: the boundaries are ICU's.
TEST(Segmenter, BoundariesOfLongAsciiLinesAreIcusOwn) {
    IcuSentences icu;
    ASSERT_TRUE(icu.Ok());
    const char* const ends[] = {"end. Next", "Why? So",    "Wow! Then", "e.g. this",
                                "3.14 pi",   "end.) Next", "a.. B"};
    const std::string filler = "words of a long sentence without any end ";
    std::vector<std::size_t> found;
    for (const char* end : ends) {
        for (std::size_t at = 0; at <= filler.size(); ++at) {
            const std::string line = filler.substr(0, at) + end + " " + filler + "and " + end;
            ASSERT_TRUE(AsciiSentenceBoundaries(line, found)) << line;
            EXPECT_EQ(found, icu.Inside(line)) << line;
        }
    }
}

TEST(Segmenter, SentenceBoundariesOfAsciiLinesAreIcusOwn) {
    IcuSentences icu;
    ASSERT_TRUE(icu.Ok());
    const std::vector<std::string> tricky = {
        "e.g. this one",
        "3.14 is pi",
        "see file.txt here",
        "U.S.A. and more",
        "Mr. Smith came",
        "end. Next one",
        "end.) Next",
        "end. ) next",
        "Why? because",
        "Wow! so",
        "a. , b",
        "a.. b",
        "a . . b",
        "x.Y",
        "1.Y",
        "a.\tb",
        "a.\vB",
        "a.;b",
        "a. ;b",
        "\"Quoted.\" then",
        "ends here.",
        "ends here. ",
        "ends here.)\" ",
        "(a.)b",
        "a.-b",
        "a. -B",
        "a.:B",
        "a.#b",
        "a.# B",
        "One. Two! Three? four",
        "",
    };
    std::vector<std::size_t> found;
    int told = 0;
    int withBoundaries = 0;
    for (const std::string& line : tricky) {
        ASSERT_TRUE(AsciiSentenceBoundaries(line, found)) << line;
        EXPECT_EQ(found, icu.Inside(line)) << line;
    }
    for (const char* beyond : {"caf\u00e9. Next", "a.\x01b", "a\u2028b. C"}) {
        EXPECT_FALSE(AsciiSentenceBoundaries(beyond, found)) << beyond;
        EXPECT_TRUE(found.empty());
    }
    const std::string alphabet = "aZz9.!? .\"')([,-:;#\t\v";
    std::uint64_t state = 99;
    for (int round = 0; round < 200000; ++round) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        std::string line;
        for (std::size_t k = 0, length = 1 + (state >> 59); k < length; ++k) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            line.push_back(alphabet[(state >> 33) % alphabet.size()]);
        }
        ASSERT_TRUE(AsciiSentenceBoundaries(line, found));
        ++told;
        withBoundaries += !found.empty();
        EXPECT_EQ(found, icu.Inside(line)) << "[" << line << "]";
    }
    // Lines with boundaries and without must both have been met often.
    EXPECT_GT(withBoundaries, 10000);
    EXPECT_GT(told - withBoundaries, 10000);

    // Lines with wider characters too: wherever their boundaries are found without ICU, they
    // are ICU's. The characters are letters of both cases, an apostrophe and quotes that the
    // rules take for closing ones, a dash, a no-break space, a combining accent, a soft hyphen
    // and ideographs; terminals of other scripts send a line to ICU.
    const std::vector<std::string> letters = {
        "a",      "Z",      "9",      ".",      "!",      "?",      " ",      ".",      "\"",
        ")",      "(",      ",",      "-",      ":",      "\t",     "\u00E9", "\u00C9", "\u2019",
        "\u201D", "\u00AB", "\u2014", "\u00A0", "\u0301", "\u00AD", "\u65E5", "\u0436"};
    const std::vector<std::pair<std::string, bool>> wideCases = {
        {"caf\u00e9. Next", true},       {"na\u00efve. Stop", true},
        {"It\u2019s done. Next", true},  {"\u00C9.A", false},
        {"end.\u2019 Next", false},      {"end. \u00E9l\u00E8ve", false},
        {"\u65E5\u672C\u3002 x", false}, {"a\u2028b. C", false},
        {"a.\x01b \u00E9", false},
    };
    for (const auto& [line, decided] : wideCases) {
        EXPECT_EQ(SentenceBoundariesWithoutIcu(line, found), decided) << line;
        if (decided)
            EXPECT_EQ(found, icu.Inside(line)) << line;
        else
            EXPECT_TRUE(found.empty()) << line;
    }
    int decidedWide = 0;
    int sentToIcu = 0;
    for (int round = 0; round < 100000; ++round) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        std::string line;
        bool wide = false;
        for (std::size_t k = 0, length = 1 + (state >> 59); k < length; ++k) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const std::string& letter = letters[(state >> 33) % letters.size()];
            wide = wide || static_cast<unsigned char>(letter[0]) >= 0x80;
            line += letter;
        }
        if (!SentenceBoundariesWithoutIcu(line, found)) {
            ++sentToIcu;
            EXPECT_TRUE(found.empty());
            continue;
        }
        decidedWide += wide && !found.empty();
        EXPECT_EQ(found, icu.Inside(line)) << "[" << line << "]";
    }
    // Wide lines with boundaries found without ICU, and lines sent to ICU, were both met often.
    EXPECT_GT(decidedWide, 3000);
    EXPECT_GT(sentToIcu, 5000);
}

TEST(Segmenter, WordsAddUpWhateverTheDelimiters) {
    // With "." and "!" as delimiters, cuts stand beside them even without a blank after them.
    const std::string text =
        "Stop!Go on. The end.Really? e.g. 3.14 is pi. Caf\u00E9 \u00A1Hola! \u00BFQu\u00E9?";
    for (const char* chosen : {"", ".!", "*,.;{}[]\u00A1!()?\u00BF", "'-|/="}) {
        const DelimiterSet delimiters(chosen);
        EXPECT_EQ(SegmentsOf(text, delimiters).Words(), CountWords(text, delimiters)) << chosen;
    }
}

TEST(Segmenter, KeysAndWordsHoldForTextsOfEveryShape) {
    // Texts of blanks, letters, sentence ends and wide characters in every mix and length (the
    // scan takes sixteen bytes at a time, so a blank pair may fall across a block's end): every
    // key is its own key, each segment's words are its key's, the words add up, a text handed
    // over with its words gives the segments of one that is counted again, and a segmenter that
    // keeps no keys gives the same fingerprints, words and sections.
    // Letters and single blanks come most often, so that long runs without a special byte
    // arise.
    const std::vector<std::string> pieces = {
        "a",          "word",   "other",  "longer", " ",     " ",    " ",
        " ",          "  ",     "\t",     ".",      "!",     "?",    "\"",
        ")",          "\u00E9", "\u00A0", "\u3002", "Next",  "e.g.", "a word",
        " other",     "x",      "  more", "y z",    "\n",    "\r\n", "\u65E5\u672C",
        "\U0001F600", "\u00AB", "\u0085", "\u2028", "\u0301"};
    const DelimiterSet delimiters;
    Segmenter segmenter(delimiters, CountWordsWith(delimiters));
    Segmenter bare(delimiters, CountWordsWith(delimiters));
    bare.KeepKeys(false);
    std::uint32_t seed = 12345;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        seed = seed * 1664525u + 1013904223u;
        const std::uint32_t length = seed >> 26;
        for (std::uint32_t i = 0; i < length; ++i) {
            seed = seed * 1664525u + 1013904223u;
            text += pieces[(seed >> 16) % pieces.size()];
        }
        FileSegments counted, handed, bareAdded, bareHanded;
        segmenter.Add(text, Section::kText, counted);
        segmenter.AddCounted(text, CountWords(text, delimiters), Section::kText, handed);
        bare.Add(text, Section::kAlt, bareAdded);
        bare.AddCounted(text, CountWords(text, delimiters), Section::kAlt, bareHanded);
        EXPECT_EQ(counted.Words(), CountWords(text, delimiters)) << text;
        EXPECT_EQ(KeysOf(handed), KeysOf(counted)) << text;
        EXPECT_EQ(handed.Words(), counted.Words()) << text;
        for (const Segment& s : counted.segments) {
            const std::string_view key = counted.KeyOf(s);
            EXPECT_EQ(SegmentKey(key), key) << text;
            EXPECT_EQ(s.words, CountWords(key, delimiters)) << text;
            EXPECT_TRUE(s.fingerprint == FingerprintOf(key)) << text;
        }
        for (const FileSegments* keyless : {&bareAdded, &bareHanded}) {
            EXPECT_TRUE(keyless->keys.empty()) << text;
            ASSERT_EQ(keyless->segments.size(), counted.segments.size()) << text;
            for (std::size_t k = 0; k < counted.segments.size(); ++k) {
                const Segment& s = keyless->segments[k];
                EXPECT_TRUE(s.fingerprint == counted.segments[k].fingerprint) << text;
                EXPECT_EQ(s.words, counted.segments[k].words) << text;
                EXPECT_EQ(s.section, Section::kAlt) << text;
                EXPECT_EQ(s.keyLength, 0u) << text;
            }
        }
    }
}

TEST(Segmenter, AShortTextHandedOverIsCutAsOneCountedAgain) {
    // The short runs the batch rules hand over most often (a menu entry, a button, a heading or
    // a sentence or two of ASCII) are judged by a quicker test than the scan of a whole line:
    // one that ends in its terminals is one segment, one with a sentence after a terminal is cut,
    // and one with a blank to collapse is keyed as any other. Each gives what Add gives, at every
    // length around the sixteen bytes that are judged at once.
    struct Case {
        std::string text;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        {"Home", {"Home"}},
        {"Next topic", {"Next topic"}},
        {"Done.", {"Done."}},
        {"Really?!", {"Really?!"}},
        {"(See the index.)", {"(See the index.)"}},
        {"He said \"stop.\" ", {"He said \"stop.\""}},
        {"One. Two", {"One.", "Two"}},
        {"Why? Because.", {"Why?", "Because."}},
        {"Is it (really)? Yes.", {"Is it (really)?", "Yes."}},
        {"The end of a long sentence. Then another one",
         {"The end of a long sentence.", "Then another one"}},
        {"A sixteen byte. X", {"A sixteen byte.", "X"}},
        {"Fifteen bytes. Y", {"Fifteen bytes.", "Y"}},
        {"e.g. this one", {"e.g. this one"}},
        {"Two  spaces", {"Two spaces"}},
        {"Across the edge  of a block", {"Across the edge of a block"}},
        {" Leading", {"Leading"}},
        {"Trailing ", {"Trailing"}},
        {"A\ttab", {"A tab"}},
        {"Caf\u00E9 ouvert", {"Caf\u00E9 ouvert"}},
    };
    const DelimiterSet delimiters;
    Segmenter segmenter(delimiters, CountWordsWith(delimiters));
    for (const Case& c : cases) {
        FileSegments counted, handed;
        segmenter.Add(c.text, Section::kText, counted);
        segmenter.AddCounted(c.text, CountWords(c.text, delimiters), Section::kText, handed);
        EXPECT_EQ(KeysOf(counted), c.keys) << c.text;
        EXPECT_EQ(KeysOf(handed), c.keys) << c.text;
        ASSERT_EQ(handed.segments.size(), counted.segments.size()) << c.text;
        for (std::size_t k = 0; k < counted.segments.size(); ++k) {
            EXPECT_EQ(handed.segments[k].words, counted.segments[k].words) << c.text;
            EXPECT_TRUE(handed.segments[k].fingerprint == counted.segments[k].fingerprint)
                << c.text;
        }
    }
}

TEST(Segmenter, TakesAnotherWordRuleAndKeepsItsTotal) {
    const DelimiterSet delimiters;
    const std::string line = "One two. Three four five. Six.";
    // A rule that counts every character but the blanks is additive over the cuts, so the line
    // keeps its sentences.
    WordCounter letters = [](std::string_view text) {
        return static_cast<std::int64_t>(
            std::count_if(text.begin(), text.end(), [](char c) { return c != ' '; }));
    };
    Segmenter byLetters(delimiters, letters);
    FileSegments lettered;
    byLetters.Add(line, Section::kText, lettered);
    EXPECT_EQ(lettered.segments.size(), 3u);
    EXPECT_EQ(lettered.Words(), letters(line));
    // A rule that gives every text one word is not: the line stays one segment, and its
    // total is still the rule's count of the line.
    Segmenter byPieces(delimiters, [](std::string_view) { return std::int64_t{1}; });
    FileSegments pieces;
    byPieces.Add(line, Section::kText, pieces);
    ASSERT_EQ(pieces.segments.size(), 1u);
    EXPECT_EQ(pieces.Words(), 1);
    EXPECT_EQ(KeysOf(pieces)[0], line);
}

// Under every Asian-script rule the segments of a file counted by the batch rules add up to its
// counted words. Six one-character paragraphs are six words as written and by characters, but
// the volume rule divides the section's six Han characters by 2.8 once (3 words), not each
// paragraph's (6): the segments share out the section's words in order.
TEST(Segmenter, SegmentsUnderEveryAsianRuleAddUpToTheCountedWords) {
    const std::string page =
        "<p>店</p><p>本</p><p>花</p><p>山</p><p>川</p><p>店</p><img alt=\"写真\">";
    const struct {
        AsianRule rule;
        std::int64_t words;
    } cases[] = {
        {AsianRule::kAsWritten, 7},
        {AsianRule::kCharacters, 8},
        {AsianRule::kDictionary, 7},
        {AsianRule::kGmx, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(AsianRuleName(c.rule)));
        const DelimiterSet delimiters;
        Segmenter segmenter(delimiters, SegmentWordCounter(delimiters, c.rule));
        FileSegments segments;
        const CountedTextSink sink = SegmentInto(segmenter, segments, c.rule);
        BatchCountOptions how;
        how.asian = c.rule;
        CountResult counts;
        AsianCounts asianChars;
        CountFileForBatch(page, false, delimiters, how, counts, asianChars, &sink);
        FinishSegmentWords(segments, delimiters, c.rule);
        EXPECT_EQ(counts.TotalWords(), c.words);
        EXPECT_EQ(segments.Words(), counts.TotalWords());
        EXPECT_EQ(KeysOf(segments),
                  (std::vector<std::string>{"店", "本", "花", "山", "川", "店", "写真"}));
    }
}

TEST(Similarity, IsOneLessTheWordDistanceOverTheLongerSegment) {
    const DelimiterSet delimiters;
    const struct {
        const char* a;
        const char* b;
        std::size_t distance;
        int percent;
    } cases[] = {
        {"the cat sat on the mat", "the cat sat on the mat", 0, 100},
        {"the cat sat on the mat", "the dog sat on the mat", 1, 83},
        {"the cat sat on the mat", "the cat sat on a red mat", 2, 71},
        {"a b c d", "b c d", 1, 75},
        {"a b c d", "d c b a", 4, 0},
        {"one two three", "", 3, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::uint64_t> a, b;
        WordHashes(c.a, delimiters, a);
        WordHashes(c.b, delimiters, b);
        EXPECT_EQ(WordEditDistance(a, b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(SimilarityPercent(a, b), c.percent) << c.a << " / " << c.b;
    }
}

// The hashes of a key's words are FNV-1a over the bytes of each word as the delimiter set cuts
// them, one character at a time, appended after what the vector held: keys of every shape, with
// delimiters at either end or none, runs of them, control characters that are no delimiters,
// characters of two and three bytes (the no-break space among them), malformed bytes and the
// empty key.
TEST(Similarity, WordHashesAreThoseOfTheWordsTheDelimitersCut) {
    const auto fnv = [](std::string_view word) {
        std::uint64_t h = 1469598103934665603ull;
        for (char c : word)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return h;
    };
    const DelimiterSet usual;
    const DelimiterSet chosen("-/\xE2\x80\x94");  // the hyphen, the slash and the em dash
    const std::vector<std::string> pieces = {
        "a",        "bcdefgh",      " ",    "  ", "\t",   "-",   "/", "\xC2\xA0",
        "\xC3\xA9", "\xE2\x80\x94", "\xFF", "x",  "\x01", "\x7F"};
    std::mt19937 rng(41);
    for (int k = 0; k < 4000; ++k) {
        std::string key;
        const std::size_t count = rng() % 12;
        for (std::size_t i = 0; i < count; ++i)
            key += pieces[rng() % pieces.size()];
        for (const DelimiterSet* delimiters : {&usual, &chosen}) {
            std::vector<std::uint64_t> expected = {7};
            std::string word;
            for (std::size_t i = 0; i < key.size();) {
                const std::size_t start = i;
                if (delimiters->IsDelimiter(utf8::Next(key, i))) {
                    if (!word.empty())
                        expected.push_back(fnv(word));
                    word.clear();
                } else {
                    word += key.substr(start, i - start);
                }
            }
            if (!word.empty())
                expected.push_back(fnv(word));
            std::vector<std::uint64_t> got = {7};
            WordHashes(key, *delimiters, got);
            ASSERT_EQ(got, expected) << key;
        }
    }
}

// The index measures its candidates by a faster road than the table of WordEditDistance (a
// bit-parallel one for segments of up to 64 words, the table for longer ones, both given up
// early past the limit), so every similarity it gives is checked against the table's: a pair of
// 75% or more is always found, with exactly the table's percent; one of 50% or more is found so
// when the two share two neighbouring words, and not found when they share none (the index
// finds segments by their pairs of words); a lower one is not found.
TEST(Similarity, TheIndexGivesTheTablesPercentForSegmentsOfEveryLength) {
    std::uint64_t state = 12345;
    auto next = [&state](std::uint64_t below) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) % below;
    };
    int found = 0;
    int nearCopies = 0;
    int missed = 0;
    int unpaired = 0;
    for (int round = 0; round < 3000; ++round) {
        // Lengths on both sides of 64, words from a small vocabulary so that they repeat.
        const std::size_t length = 3 + next(round % 3 == 0 ? 120 : 40);
        std::vector<std::uint64_t> a;
        for (std::size_t i = 0; i < length; ++i)
            a.push_back(1000 + next(length / 2 + 2));
        // b is a with some words replaced, inserted and deleted.
        std::vector<std::uint64_t> b = a;
        const std::size_t edits = next(length);
        for (std::size_t e = 0; e < edits && !b.empty(); ++e) {
            const std::size_t at = next(b.size());
            switch (next(3)) {
                case 0:
                    b[at] = 5000 + next(50);
                    break;
                case 1:
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), 5000 + next(50));
                    break;
                default:
                    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        if (b.size() < kMinFuzzyWords || b.size() > kMaxFuzzyWords)
            continue;
        SimilarityIndex index;
        index.FindAndAdd(a);
        const int expected = SimilarityPercent(a, b);
        const int got = index.FindAndAdd(b);
        bool sharePair = false;
        for (std::size_t i = 0; i + 1 < a.size() && !sharePair; ++i) {
            for (std::size_t j = 0; j + 1 < b.size() && !sharePair; ++j)
                sharePair = a[i] == b[j] && a[i + 1] == b[j + 1];
        }
        if (expected >= 75 || (expected >= 50 && sharePair)) {
            EXPECT_EQ(got, expected) << "round " << round;
            ++found;
            nearCopies += expected >= 75 ? 1 : 0;
        } else {
            EXPECT_EQ(got, -1) << "round " << round;
            ++missed;
            unpaired += expected >= 50 ? 1 : 0;
        }
    }
    // Every outcome must have been met many times for the check to mean anything.
    EXPECT_GT(found, 500);
    EXPECT_GT(nearCopies, 200);
    EXPECT_GT(missed, 500);
    EXPECT_GT(unpaired, 5);
}

// A run of segments searched for as one batch, each measured only after the next one has
// gathered its candidates, gives what searching for them one after another gives. The words
// come from a small vocabulary and many segments are near copies of earlier ones, so that most
// searches find a match and the stored words grow well past their first room.
TEST(Similarity, ABatchOfSearchesGivesWhatSearchesOneByOneGive) {
    std::uint64_t state = 777;
    auto next = [&state](std::uint64_t below) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (state >> 33) % below;
    };
    std::vector<std::vector<std::uint64_t>> segments;
    for (int i = 0; i < 4000; ++i) {
        std::vector<std::uint64_t> words;
        if (!segments.empty() && next(3) != 0) {
            words =
                segments[segments.size() - 1 - next(std::min<std::size_t>(segments.size(), 50))];
            words[next(words.size())] = next(400);
        } else {
            const std::size_t length = next(4) == 0 ? 1 + next(100) : 1 + next(20);
            for (std::size_t w = 0; w < length; ++w)
                words.push_back(next(400));
        }
        segments.push_back(words);
    }
    std::vector<std::uint64_t> all;
    std::vector<std::size_t> starts{0};
    for (const auto& words : segments) {
        all.insert(all.end(), words.begin(), words.end());
        starts.push_back(all.size());
    }
    SimilarityIndex oneByOne;
    std::vector<int> expected;
    for (const auto& words : segments)
        expected.push_back(oneByOne.FindAndAdd(words));
    SimilarityIndex batch;
    std::vector<int> found;
    batch.FindAndAddAll(all, starts, found);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(batch.Size(), oneByOne.Size());
    EXPECT_GT(std::count_if(expected.begin(), expected.end(), [](int p) { return p >= 50; }), 1000);
}

TEST(Bands, PercentsFallInTheirBands) {
    const struct {
        int percent;
        Band band;
    } cases[] = {
        {100, Band::kFuzzy95}, {99, Band::kFuzzy95}, {95, Band::kFuzzy95}, {94, Band::kFuzzy85},
        {85, Band::kFuzzy85},  {84, Band::kFuzzy75}, {75, Band::kFuzzy75}, {74, Band::kFuzzy50},
        {50, Band::kFuzzy50},  {49, Band::kNew},     {0, Band::kNew},      {-1, Band::kNew},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BandOfPercent(c.percent), c.band) << c.percent;
}

// A sentence of length distinct words, with the first changed words replaced.
std::string Sentence(int length, int changed, const std::string& stem) {
    std::string s;
    for (int i = 0; i < length; ++i) {
        if (i > 0)
            s += ' ';
        s += i < changed ? "other" + std::to_string(i) : stem + std::to_string(i);
    }
    return s;
}

TEST(Bands, ChangedWordsGiveTheComputedBand) {
    const struct {
        int length;
        int changed;
    } cases[] = {{20, 1}, {10, 1}, {11, 1}, {10, 2}, {11, 2}, {10, 3}, {11, 3},
                 {4, 2},  {4, 3},  {3, 1},  {2, 1},  {12, 7}, {40, 3}, {8, 1}};
    const DelimiterSet delimiters;
    for (const auto& c : cases) {
        RepetitionAnalysis analysis(delimiters);
        const std::string original = Sentence(c.length, 0, "word");
        const std::string changed = Sentence(c.length, c.changed, "word");
        analysis.AddFile(SegmentsOf(original));
        const AnalysisCounts second = analysis.AddFile(SegmentsOf(changed));
        // Segments of fewer than three words are never near matches.
        const Band expected =
            c.length < 3 ? Band::kNew : BandOfPercent((c.length - c.changed) * 100 / c.length);
        EXPECT_EQ(second[expected], c.length) << c.length << " words, " << c.changed << " changed";
        EXPECT_EQ(second.Total(), c.length);
    }
}

// Keys of too few or too many words to be compared stand between those that are, in the same
// files: they are new, and each of the others still gets the band of its own best match.
TEST(Bands, KeysTooShortOrTooLongAreNewBetweenTheOthers) {
    const DelimiterSet delimiters;
    const std::string tooLong = Sentence(static_cast<int>(kMaxFuzzyWords) + 1, 0, "long");
    const std::string tooLongChanged = Sentence(static_cast<int>(kMaxFuzzyWords) + 1, 1, "long");
    const std::string first = "a b\n" + Sentence(10, 0, "ten") + "\nshort\n" + tooLong + "\n" +
                              Sentence(4, 0, "four") + "\nalso two\n" + Sentence(20, 0, "twenty");
    const std::string second = "a c\n" + Sentence(10, 1, "ten") + "\nshorter\n" + tooLongChanged +
                               "\n" + Sentence(4, 1, "four") + "\nand two\n" +
                               Sentence(20, 2, "twenty") + "\nx y";
    RepetitionAnalysis analysis(delimiters);
    const AnalysisCounts before = analysis.AddFile(SegmentsOf(first));
    EXPECT_EQ(before.newWords, before.Total());
    const AnalysisCounts after = analysis.AddFile(SegmentsOf(second));
    AnalysisCounts expected;
    expected.newWords = 2 + 1 + static_cast<std::int64_t>(kMaxFuzzyWords) + 1 + 2 + 2;
    expected.fuzzy85 = 10 + 20;  // both 90%
    expected.fuzzy75 = 4;        // 75%
    EXPECT_EQ(after, expected);
}

TEST(Bands, RepetitionIsTheSameKeyAnywhereBefore) {
    const DelimiterSet delimiters;
    RepetitionAnalysis analysis(delimiters);
    const AnalysisCounts first = analysis.AddFile(SegmentsOf("Add to basket. Add to basket."));
    EXPECT_EQ(first.newWords, 3);
    EXPECT_EQ(first.repetitions, 3);
    // Other blanks, the same key; another letter case, another key (and 67% alike).
    const AnalysisCounts second =
        analysis.AddFile(SegmentsOf("  Add   to\tbasket. Add to Basket."));
    EXPECT_EQ(second.repetitions, 3);
    EXPECT_EQ(second.fuzzy50, 3);
    EXPECT_EQ(analysis.Totals().Total(), 12);
}

TEST(Bands, WithoutFuzzyBandsASegmentIsRepeatedOrNew) {
    const DelimiterSet delimiters;
    RepetitionAnalysis analysis(delimiters, AnalysisOptions{.fuzzy = false});
    analysis.AddFile(SegmentsOf(Sentence(10, 0, "w")));
    const AnalysisCounts second = analysis.AddFile(SegmentsOf(Sentence(10, 1, "w")));
    EXPECT_EQ(second.newWords, 10);
    EXPECT_EQ(analysis.AddFile(SegmentsOf(Sentence(10, 1, "w"))).repetitions, 10);
}

// Keys that differ in little: one byte, their length alone, zeros at their end (which the
// fingerprint's padding must not hide), each side of the 16-byte blocks the fingerprint takes.
// Every key's fingerprint is its own, and a key is new in the set only the first time.
TEST(KeySet, AKeyIsNewOnlyTheFirstTimeAndNearKeysAreToldApart) {
    using namespace std::string_literals;
    const std::string block(16, 'x');
    const std::string cases[] = {
        ""s,
        "\0"s,
        "\0\0"s,
        "Home"s,
        "Hom"s,
        "Home "s,
        "home"s,
        "Home\0"s,
        "About us"s,
        block.substr(0, 15),
        block,
        block + "x",
        block + "\0"s,
        block + block,
        block + block + "y",
        block + block.substr(0, 15) + "y",
        "y" + block + block.substr(0, 15),
        std::string(17, '\0'),
    };
    KeySet set;
    std::vector<KeyFingerprint> seen;
    for (const std::string& key : cases) {
        const KeyFingerprint f = FingerprintOf(key);
        EXPECT_TRUE(f == FingerprintOf(std::string(key))) << key;
        for (const KeyFingerprint& other : seen)
            EXPECT_FALSE(f == other) << key;
        seen.push_back(f);
        EXPECT_FALSE(set.Contains(f)) << key;
        EXPECT_TRUE(set.Insert(f)) << key;
        EXPECT_FALSE(set.Insert(f)) << key;
        EXPECT_TRUE(set.Contains(f)) << key;
        EXPECT_EQ(set.Size(), seen.size());
    }
    // The fingerprint of nought, which marks a free slot, is a key like any other.
    const KeyFingerprint nought{};
    EXPECT_FALSE(set.Contains(nought));
    EXPECT_TRUE(set.Insert(nought));
    EXPECT_FALSE(set.Insert(nought));
    EXPECT_TRUE(set.Contains(nought));
    EXPECT_EQ(set.Size(), seen.size() + 1);
    // Enough keys to make the table grow several times, some on one home slot so that runs of
    // probes cross the end of the table; each is found again afterwards, and hints change
    // nothing.
    std::vector<KeyFingerprint> many;
    for (std::uint64_t i = 0; i < 5000; ++i)
        many.push_back(i % 2 == 0 ? FingerprintOf("key " + std::to_string(i))
                                  : KeyFingerprint{~std::uint64_t{0}, i});
    for (const KeyFingerprint& f : many) {
        set.Prefetch(f);
        ASSERT_TRUE(set.Insert(f));
    }
    for (const KeyFingerprint& f : many)
        EXPECT_FALSE(set.Insert(f));
    EXPECT_EQ(set.Size(), seen.size() + 1 + many.size());
    for (const KeyFingerprint& f : seen)
        EXPECT_TRUE(set.Contains(f));
}

// Every length a short read takes, from a text whose bytes all differ, at the start of a longer
// buffer and at its very end (where a load past the end would show under the sanitizers): the
// bytes come in order, the rest of the words are zero.
TEST(ShortRead, GivesTheBytesInOrderAndZerosAfterThem) {
    std::string buffer;
    for (int i = 0; i < 15; ++i)
        buffer.push_back(static_cast<char>(0xF1 - i * 7));
    for (std::size_t length = 0; length < 16; ++length) {
        const std::string piece = buffer.substr(0, length);
        const std::unique_ptr<char[]> exact(new char[length == 0 ? 1 : length]);
        std::memcpy(exact.get(), piece.data(), length);
        for (const char* from :
             {static_cast<const char*>(buffer.data()), static_cast<const char*>(exact.get())}) {
            const ShortBytes b = ReadShort(from, length);
            unsigned char expected[16] = {};
            std::memcpy(expected, piece.data(), length);
            std::uint64_t low = 0;
            std::uint64_t high = 0;
            std::memcpy(&low, expected, 8);
            std::memcpy(&high, expected + 8, 8);
            EXPECT_EQ(b.low, low) << length;
            EXPECT_EQ(b.high, high) << length;
        }
    }
}

// Arrays each side of the sizes where the memory is taken differently (a page of 4 kB, a large
// page of 2 MB): every value starts as zeros and holds what is written to it, and a moved array
// keeps its values.
TEST(ZeroedArray, StartsZeroAndHoldsItsValuesAtEverySize) {
    const std::size_t sizes[] = {0,
                                 1,
                                 511,
                                 512,
                                 513,
                                 (std::size_t{2} << 20) / 8 - 1,
                                 (std::size_t{2} << 20) / 8,
                                 (std::size_t{2} << 20) / 8 + 1,
                                 (std::size_t{5} << 20) / 8 + 3};
    for (const std::size_t size : sizes) {
        ZeroedArray<std::uint64_t> array(size);
        ASSERT_EQ(array.size(), size);
        EXPECT_EQ(array.empty(), size == 0);
        EXPECT_EQ(std::count(array.begin(), array.end(), 0u), static_cast<std::ptrdiff_t>(size));
        for (std::size_t i = 0; i < size; ++i)
            array[i] = i * 7 + 1;
        ZeroedArray<std::uint64_t> moved = std::move(array);
        EXPECT_TRUE(array.empty());
        ASSERT_EQ(moved.size(), size);
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ(moved[i], i * 7 + 1) << size << " " << i;
        ZeroedArray<std::uint64_t> other(3);
        other = std::move(moved);
        EXPECT_EQ(other.size(), size);
        if (size > 0) {
            EXPECT_EQ(other[size - 1], (size - 1) * 7 + 1);
        }
    }
}

// A growing array is moved by the system as it grows, across the size where it takes large
// pages: what it held stays, and what it adds is zero.
TEST(ZeroedArray, AGrowingArrayKeepsItsValuesAndAddsZeros) {
    GrowingArray<std::uint32_t> array;
    const std::size_t adds[] = {1, 1023, 1, 5000, 300000, 1, 700000, 3};
    std::size_t size = 0;
    for (const std::size_t count : adds) {
        const std::size_t at = array.Add(count);
        ASSERT_EQ(at, size);
        size += count;
        ASSERT_EQ(array.size(), size);
        for (std::size_t i = at; i < size; ++i) {
            ASSERT_EQ(array[i], 0u) << i;
            array[i] = static_cast<std::uint32_t>(i * 3 + 1);
        }
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ(array.data()[i], i * 3 + 1) << i;
    }
}

// Every hash is a key of its own in the table of the words, 0 (which marks a free slot) and
// hashes that differ in their lowest bit included.
TEST(FlatTable, TellsEveryHashApart) {
    const std::uint64_t hashes[] = {0, 1, 2, 3, 1000, 1001, ~std::uint64_t{0}, ~std::uint64_t{1}};
    FlatTable table;
    std::uint32_t made = 0;
    for (const std::uint64_t hash : hashes) {
        EXPECT_EQ(table.Find(hash), nullptr) << hash;
        bool added = false;
        const std::uint32_t value = table.FindOrAdd(hash, added, [&] { return made++; }).value;
        EXPECT_EQ(value, made - 1) << hash;
        EXPECT_TRUE(added) << hash;
    }
    for (std::uint32_t i = 0; i < std::size(hashes); ++i) {
        bool added = true;
        EXPECT_EQ(table.FindOrAdd(hashes[i], added, [] { return 99u; }).value, i);
        EXPECT_FALSE(added);
        ASSERT_NE(table.Find(hashes[i]), nullptr);
        EXPECT_EQ(table.Find(hashes[i])->value, i);
    }
    EXPECT_EQ(table.Size(), std::size(hashes));
}

// An array made longer keeps its values and has zeros after them, whether its memory is of
// small pages or of large ones before and after, and whatever the sizes.
TEST(ZeroedArray, ExtendedKeepsItsValuesAndAddsZeros) {
    const std::size_t large = (std::size_t{2} << 20) / 8;
    const std::pair<std::size_t, std::size_t> steps[] = {
        {0, 5},        {1, 2},           {511, 513},         {512, 1024},
        {1024, large}, {3, large + 1},   {large, 2 * large}, {large + 7, 3 * large + 5},
        {1000, 1000},  {2 * large, 100},
    };
    for (const auto& [from, to] : steps) {
        ZeroedArray<std::uint64_t> array(from);
        for (std::size_t i = 0; i < from; ++i)
            array[i] = i * 3 + 2;
        array.Extend(to);
        const std::size_t size = std::max(from, to);
        ASSERT_EQ(array.size(), size) << from << " " << to;
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ(array[i], i < from ? i * 3 + 2 : 0u) << from << " " << to << " " << i;
        // The memory is the array's own: every value can be written and read back.
        for (std::size_t i = 0; i < size; ++i)
            array[i] = ~i;
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ(array[i], ~i);
    }
}

// The site's pages changed from an earlier page's sentence: the sentence's words and how many
// were changed.
struct ChangedPage {
    const char* page;
    int words;
    int changed;
};
constexpr ChangedPage kChangedPages[] = {
    {"page17.html", 22, 1}, {"page18.html", 11, 1}, {"page19.html", 11, 2}, {"page20.html", 11, 3}};

TEST(SiteAnalysis, SharedPartsRepeatAndChangedSentencesLandInTheirBands) {
    const DelimiterSet delimiters;
    CountResult sharedCounts;
    CountFileForBatch(test::ReadBytes(kFixtures / "analysis-site-shared.html"), false, delimiters,
                      true, sharedCounts);
    const std::int64_t shared = sharedCounts.TotalWords();
    ASSERT_GT(shared, 0);

    const std::vector<fs::path> pages = PagesOf(kSite);
    ASSERT_EQ(pages.size(), 20u);
    // Both roads: the processed document of each page, and the batch rules.
    ProcessOptions process;
    process.sections = {true, true, true, true};
    RepetitionAnalysis processed(delimiters);
    RepetitionAnalysis batch(delimiters);
    Segmenter segmenter(delimiters, CountWordsWith(delimiters));
    CountResult counted;
    for (const fs::path& page : pages) {
        const DecodedDocument doc = DecodeDocument(test::ReadBytes(page));
        process.fileName = page.filename().string();
        const ProcessedDocument document = Process(doc.text, process);
        CountResult counts;
        CountProcessed(document, process.sections, delimiters, "55", counts);
        FileSegments segments;
        SegmentProcessed(document, process.sections, segmenter, segments);
        const AnalysisCounts bands = processed.AddFile(segments);
        EXPECT_EQ(bands.Total(), counts.TotalWords()) << page;
        counted += counts;

        FileSegments batchSegments;
        const CountResult batchCounts = CountAndSegment(page, delimiters, segmenter, batchSegments);
        const AnalysisCounts batchBands = batch.AddFile(batchSegments);
        EXPECT_EQ(batchBands.Total(), batchCounts.TotalWords()) << page;

        for (const ChangedPage& c : kChangedPages) {
            if (page.filename() != c.page)
                continue;
            const Band band = BandOfPercent((c.words - c.changed) * 100 / c.words);
            EXPECT_EQ(bands[band], c.words) << page;
            EXPECT_EQ(batchBands[band], c.words) << page;
            // The rest of the page is its shared parts and its own title and description.
            EXPECT_EQ(bands.repetitions, shared) << page;
            EXPECT_EQ(bands.Total(), shared + c.words + bands.newWords) << page;
        }
    }
    EXPECT_EQ(processed.Totals().repetitions, shared * 19);
    EXPECT_EQ(batch.Totals().repetitions, shared * 19);
    EXPECT_EQ(processed.Totals().Total(), counted.TotalWords());
    EXPECT_EQ(processed.Totals(), batch.Totals());
}

TEST(Weights, ParseAndFormatTheSettingsValues) {
    const struct {
        const char* text;
        std::optional<int> weight;
    } cases[] = {{"30", 30},     {" 60 ", 60}, {"100%", 100}, {"0", 0},
                 {"1000", 1000}, {"1001", {}}, {"-5", {}},    {"", {}},
                 {"30.5", {}},   {"abc", {}},  {"+30", {}},   {"75 %", 75}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseWeight(c.text), c.weight) << c.text;
    for (int w : {0, 30, 100, 1000})
        EXPECT_EQ(ParseWeight(FormatWeight(w)), w);
    // Every band has its own key.
    BandWeights weights;
    for (const WeightKey& k : kWeightKeys)
        weights[k.band] = -1;
    EXPECT_EQ(weights, (BandWeights{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(BandWeights{}, (BandWeights{30, 30, 60, 60, 100, 100}));
}

TEST(Weights, WeightedWordsAndBudget) {
    AnalysisCounts counts;
    counts.newWords = 100;
    counts.fuzzy50 = 10;
    counts.fuzzy75 = 20;
    counts.fuzzy85 = 30;
    counts.fuzzy95 = 40;
    counts.repetitions = 1000;
    // 100 + 10 + 0.6 x 20 + 0.6 x 30 + 0.3 x 40 + 0.3 x 1000
    EXPECT_EQ(WeightedWords(counts, BandWeights{}), 100 + 10 + 12 + 18 + 12 + 300);
    EXPECT_EQ(AnalysisBudget(counts, BandWeights{}, "0,1", ","), "45,2");
    BandWeights none{0, 0, 0, 0, 0, 0};
    none.newWords = 100;
    EXPECT_EQ(WeightedWords(counts, none), 100);
    EXPECT_EQ(test::ThrownMessage([&] { AnalysisBudget(counts, none, "x", "."); }),
              "'x' is not a valid floating point value");
}

// The figures of a real tree are the same when its files are segmented on 1 and on 8 threads,
// each with its own segmenter, and banded in run order on one.
AnalysisCounts AnalyseTree(const std::vector<fs::path>& pages, unsigned threads,
                           std::int64_t& counted, std::vector<std::string>& mismatches) {
    const DelimiterSet delimiters;
    std::vector<FileSegments> segments(pages.size());
    std::vector<CountResult> counts(pages.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        Segmenter segmenter(delimiters, CountWordsWith(delimiters));
        for (std::size_t i; (i = next++) < pages.size();)
            counts[i] = CountAndSegment(pages[i], delimiters, segmenter, segments[i]);
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers)
        t.join();
    RepetitionAnalysis analysis(delimiters);
    counted = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (analysis.AddFile(segments[i]).Total() != counts[i].TotalWords())
            mismatches.push_back(pages[i].string());
        counted += counts[i].TotalWords();
    }
    return analysis.Totals();
}

TEST(TreeAnalysis, SameFiguresOnOneAndEightThreadsAndBandsAddUpToTheCounts) {
    ASSERT_TRUE(fs::is_directory(kDocs)) << "scripts/deps installs python3.11-doc";
    const std::vector<fs::path> pages = PagesOf(kDocs);
    ASSERT_GT(pages.size(), 400u);
    std::int64_t counted1 = 0, counted8 = 0;
    std::vector<std::string> mismatches;
    const AnalysisCounts one = AnalyseTree(pages, 1, counted1, mismatches);
    const AnalysisCounts eight = AnalyseTree(pages, 8, counted8, mismatches);
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " files, the first " << mismatches[0];
    EXPECT_EQ(one, eight);
    EXPECT_EQ(one.Total(), counted1);
    EXPECT_EQ(counted1, counted8);
    // A documentation tree repeats its navigation on every page and its sentences now and then.
    EXPECT_GT(one.repetitions, one.Total() / 20);
    EXPECT_GT(one.fuzzy50 + one.fuzzy75 + one.fuzzy85 + one.fuzzy95, 0);
    EXPECT_GT(one.newWords, one.Total() / 4);
}

}  // namespace
