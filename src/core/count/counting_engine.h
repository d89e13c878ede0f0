#pragma once

// The counting engine: words per section, characters with and without spaces and lines of a
// fixed width. A word is a maximal run of characters none of which is a delimiter; the fixed
// delimiters (space, tab, CR, LF, no-break space) always apply on top of the chosen set.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"
#include "count/asian_rules.h"

namespace quillet {

// One document's counts. The counts are 64-bit so that the sums of a large batch run never wrap.
struct CountResult {
    std::int64_t textWords = 0;
    std::int64_t metaWords = 0;
    std::int64_t altWords = 0;
    std::int64_t buttonWords = 0;
    std::int64_t javaWords = 0;
    std::int64_t charsWithSpaces = 0;
    std::int64_t charsWithoutSpaces = 0;
    std::int64_t linesWithSpaces = 0;
    std::int64_t linesWithoutSpaces = 0;

    std::int64_t TotalWords() const {
        return textWords + metaWords + altWords + buttonWords + javaWords;
    }
    static constexpr std::size_t kColumns = 10;
    // The ten values of a summary file row, in column order 1 to 10.
    std::array<std::int64_t, kColumns> Columns() const;
    CountResult& operator+=(const CountResult& other);
    bool operator==(const CountResult&) const = default;
};

// The delimiter options of the counting panel.
struct DelimiterOptions {
    bool invertedComma = false;                         // CheckBox5 "Inverted comma '"
    bool hyphen = false;                                // CheckBox6 "Hyphen -"
    bool verticalStroke = false;                        // CheckBox7 "Vertical stroke |"
    bool user = false;                                  // CheckBox8 "User-defined"
    std::string userText = "*,.;{}[]\u00A1!()?\u00BF";  // Edit1
    bool slash = false;                                 // CheckBox9 "Slash /"
    bool equal = false;                                 // CheckBox10 "Equal to ="
};

// The delimiter set as text, built in the order ' - | user / =.
std::string BuildDelimiterSet(const DelimiterOptions& options);

// A delimiter set prepared for fast lookups: the chosen characters plus the fixed ones.
class DelimiterSet {
  public:
    DelimiterSet() : DelimiterSet(std::string_view{}) {}
    explicit DelimiterSet(std::string_view chosen);

    const std::string& Text() const { return text_; }
    bool IsDelimiter(char32_t c) const;
    bool IsAsciiDelimiter(unsigned char c) const { return ascii_[c]; }
    // Whether the ASCII delimiters are the fixed ones alone (space, tab, CR and LF).
    bool OnlyFixedAscii() const { return onlyFixedAscii_; }
    // Whether the no-break space is the only delimiter above U+007F.
    bool OnlyNoBreakSpaceWide() const { return wide_.size() == 1; }

  private:
    std::string text_;
    bool ascii_[256] = {};
    bool onlyFixedAscii_ = true;
    std::u32string wide_;  // chosen characters above U+007F, plus U+00A0
};

std::int64_t CountWords(std::string_view text, const DelimiterSet& delimiters);
// Adds the line's length to charsWithSpaces and its length less spaces and tabs to
// charsWithoutSpaces.
void AddLineChars(std::string_view line, CountResult& counters);
// Like AddLineChars, but carriage returns are left out of charsWithoutSpaces as well.
void AddTextChars(std::string_view text, CountResult& counters);
// CountWords and AddTextChars in one pass: adds the words of text to words and its characters
// to counters.
void CountTextInto(std::string_view text, const DelimiterSet& delimiters, std::int64_t& words,
                   CountResult& counters);
// CountWords and AddLineChars in one pass.
void CountLineInto(std::string_view line, const DelimiterSet& delimiters, std::int64_t& words,
                   CountResult& counters);
// The words of text under an Asian-script rule, the text taken as one section.
std::int64_t CountWords(std::string_view text, const DelimiterSet& delimiters, AsianRule rule);

// The words of one section under an Asian-script rule, counted piece by piece, with the
// section's Asian-script characters. The volume rule (gmx) divides the characters of the whole
// section, so Words is read when the section is complete.
class SectionWords {
  public:
    SectionWords(const DelimiterSet& delimiters, AsianRule rule);

    // CountTextInto and CountLineInto under the rule: the characters go to counters, the words
    // and the Asian-script characters stay here.
    void AddText(std::string_view text, CountResult& counters);
    void AddLine(std::string_view line, CountResult& counters);

    std::int64_t Words() const;
    std::int64_t AsianChars() const { return asianChars_; }
    // The section's characters of each Asian script, which the volume rule divides.
    const AsianTally& Tally() const { return tally_; }

  private:
    const DelimiterSet* delimiters_;
    AsianRule rule_;
    unsigned own_;
    std::int64_t words_ = 0;
    std::int64_t asianChars_ = 0;
    AsianTally tally_;  // per script, for the volume rule
    std::u16string run_;
};

// The smallest whole number of lines of charsPerLine characters that holds chars characters.
std::int64_t LinesFor(std::int64_t chars, std::int64_t charsPerLine);

// The error of a characters-per-line value of 0. Its message is "Division by zero", as the
// count has always said; a window that shows the field elsewhere can name it instead.
class ZeroCharsPerLine : public Error {
  public:
    ZeroCharsPerLine() : Error("Division by zero") {}
};

// Reads the characters-per-line field as a whole number; throws Error with
// "'%s' is not a valid integer value" when it is not a positive one, and ZeroCharsPerLine for 0.
std::int64_t ParseCharsPerLine(std::string_view text);

// The sections the count reads beside TEXT.
struct SectionSwitches {
    bool meta = false;     // CheckBox1
    bool alt = false;      // CheckBox2
    bool buttons = false;  // CheckBox3
    bool java = false;     // CheckBox4
    bool operator==(const SectionSwitches&) const = default;
};

// Where each section's lines lie: strictly between the first line equal to its BEGIN marker and
// the first line equal to its END marker (compared without regard to case), when END stands below
// BEGIN. Indexed by Section.
struct SectionSpan {
    std::size_t first = 0;  // the first line after BEGIN
    std::size_t last = 0;   // the END marker line
    bool found = false;
};
std::array<SectionSpan, 5> FindSections(const std::vector<std::string_view>& lines);

// Lines handed out one at a time: a LineWalk calls its visitor with every line, in order. A
// document read this way need not be cut into a list of its lines first.
using LineVisitor = std::function<void(std::string_view line)>;
using LineWalk = std::function<void(const LineVisitor& visit)>;
std::array<SectionSpan, 5> FindSections(const LineWalk& walk);

// Counts a processed document given as its lines (without line breaks), as the user left it.
// Sections are found by their marker lines, compared without regard to case, and read only when
// END stands below BEGIN. Throws Error for a bad characters-per-line value; counts reaches the
// values it had then (words and characters counted, lines 0).
void CountDocument(const std::vector<std::string_view>& lines, const SectionSwitches& sections,
                   const DelimiterSet& delimiters, std::string_view charsPerLine,
                   CountResult& counts);
// The same over lines that walk hands out; it walks them twice.
void CountDocument(const LineWalk& walk, const SectionSwitches& sections,
                   const DelimiterSet& delimiters, std::string_view charsPerLine,
                   CountResult& counts);
// The same under an Asian-script rule, with the Asian-script characters of each section read.
// as-written gives the counts of the overloads above.
void CountDocument(const std::vector<std::string_view>& lines, const SectionSwitches& sections,
                   const DelimiterSet& delimiters, AsianRule asian, std::string_view charsPerLine,
                   CountResult& counts, AsianCounts& asianChars);
void CountDocument(const LineWalk& walk, const SectionSwitches& sections,
                   const DelimiterSet& delimiters, AsianRule asian, std::string_view charsPerLine,
                   CountResult& counts, AsianCounts& asianChars);

}  // namespace quillet
