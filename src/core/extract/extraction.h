#pragma once

// Process: turns a web document into the processed document, the text a translator must
// translate sorted into the sections META, ALT+W.STATUS, BUTTONS, JAVA and TEXT, each between
// its marker lines, with the colour of every line.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "count/counting_engine.h"
#include "extract/sections.h"
#include "extract/web_rules.h"
#include "html/html_parser.h"

namespace quillet {

struct ProcessOptions {
    SectionSwitches sections;
    int filterIndex = 1;   // 1 HTML, 2 ASP, 3 SGML/XML, 4 text, 5 all files
    std::string fileName;  // the current file name; a ".txt" extension copies the text unparsed
    bool entities = true;  // "Translate entities"
    RuleSet rules = RuleSet::kClassic;  // the rules by which the translatable text is found
};

// The delimiter options that the detection pass ticks; it never unticks any.
struct DetectedDelimiters {
    bool invertedComma = false;
    bool hyphen = false;
    bool verticalStroke = false;
    bool slash = false;
    bool equal = false;
};

// Where a colour starts in the string of a section or document, and the colour, in one word:
// the colour in the top four bits, the offset of the first line in that colour below them.
class ColourMark {
  public:
    ColourMark(std::size_t start, TextColour colour)
        : word_(static_cast<std::uint64_t>(start) | static_cast<std::uint64_t>(colour) << kShift) {}
    std::size_t Start() const { return static_cast<std::size_t>(word_ & kStartMask); }
    TextColour Colour() const { return static_cast<TextColour>(word_ >> kShift); }

  private:
    static constexpr int kShift = 60;
    static constexpr std::uint64_t kStartMask = (std::uint64_t{1} << kShift) - 1;
    std::uint64_t word_;
};

// The processed document's lines with the colour of each. The lines are kept as one string, each
// followed by "\n", and the colours as the places where they change, so the document costs
// little more than its text however many lines it has: a text file of empty lines is a line per
// byte. A line may hold a "\n" of its own (a translated "&#10;"); the few such bytes are listed.
class ProcessedDocument {
  public:
    DetectedDelimiters detected;

    std::size_t LineCount() const { return lineCount_; }
    // Calls visit with every line and its colour, in order.
    void ForEachLine(
        const std::function<void(std::string_view line, TextColour colour)>& visit) const;
    // The lines, and their colours, as lists.
    std::vector<std::string_view> LineViews() const;
    std::vector<TextColour> LineColours() const;
    // The lines joined, each followed by "\n".
    const std::string& Text() const { return bytes_; }

    void Reserve(std::size_t bytes);
    // Replaces every line, in order, by what rewrite gives for it; the view it gives must stay
    // valid until the next call.
    void RewriteLines(const std::function<std::string_view(std::string_view)>& rewrite);
    void AddLine(std::string_view text, TextColour colour) {
        MarkColour(bytes_.size(), colour);
        bytes_.append(text);
        bytes_.push_back('\n');
        ++lineCount_;
    }
    // Appends lines that are each followed by "\n" and hold no other, with their colour marks
    // (offsets into lines).
    void AddLines(std::string_view lines, std::size_t count, const std::vector<ColourMark>& marks);

  private:
    void MarkColour(std::size_t start, TextColour colour) {
        if (colours_.empty() || colours_.back().Colour() != colour)
            colours_.emplace_back(start, colour);
    }

    std::string bytes_;
    std::vector<ColourMark> colours_;
    std::vector<std::size_t> innerBreaks_;  // offsets of the "\n" bytes inside lines, in order
    std::size_t lineCount_ = 0;
};

ProcessedDocument Process(std::string_view source, const ProcessOptions& options);

// CountDocument over the lines of a processed document, read where they are.
void CountProcessed(const ProcessedDocument& document, const SectionSwitches& sections,
                    const DelimiterSet& delimiters, std::string_view charsPerLine,
                    CountResult& counts);
// The same under an Asian-script rule, with each section's Asian-script characters.
void CountProcessed(const ProcessedDocument& document, const SectionSwitches& sections,
                    const DelimiterSet& delimiters, AsianRule asian, std::string_view charsPerLine,
                    CountResult& counts, AsianCounts& asianChars);

// The text that both counting roads parse: the lines of text (each ended by CR LF, a lone LF or
// a lone CR) joined by CR LF, as a text pane or a loaded list of lines gives them, without a line
// break after the last line, and with the server-side blocks removed. A page thus counts the
// same whichever line breaks its file uses and whichever road counts it: the cuts of long script
// bodies and the line breaks kept in script messages depend on them.
std::string WorkingText(std::string_view text);

// Removes every server-side block "<%" ... "%>" in one forward scan. A "<%" with no "%>" after it
// removes the rest of the text: the unterminated block is server code, not text to translate.
std::string RemoveServerBlocks(std::string_view text);
// RemoveServerBlocks on text itself, without a second buffer.
void RemoveServerBlocksInPlace(std::string& text);

// The text switch of the text handlers: a block that is exactly "<style>" or "<code>" (ignoring
// case) turns the text off, "</style>" or "</code>" turns it on again; a tag with attributes,
// such as a style tag with a type, changes nothing.
void UpdateTextSwitch(std::string_view block, bool& textOn);

// Presets the four section switches from a page's text: META when it contains "content=", ALT
// when it contains "alt=" or "onmouseover='", BUTTONS when "<input", JAVA when a dialog call
// form; all ignoring case.
SectionSwitches PresetSections(std::string_view source);

// Calls found with the argument of every dialog call in a script body: for each call form
// ("msgbox(", "msgbox (", "alert(", "alert (", "confirm(", "confirm (", "prompt(", "prompt (") in
// turn, every occurrence, ignoring case and also inside longer names, up to the next ")"; a call
// with no ")" after it gives an empty argument. The argument keeps its quotes.
void ForEachDialogCall(std::string_view body,
                       const std::function<void(std::string_view argument)>& found);

// The values of the five attributes a tag is counted by, each that of the first attribute of its
// name (compared without regard to ASCII case), or "" when there is none, as AttributeValue
// gives it. Both counting roads, Process and the batch rules, take them from here.
struct CountedValues {
    std::string_view content;
    std::string_view alt;
    std::string_view value;
    std::string_view onMouseOver;
    std::string_view onMouseOut;
};
CountedValues FindCountedValues(std::span<const HtmlAttributeView> attributes);

// Splits text into the chunks AddLinesInChunks would append: a chunk ends at the first space
// after its 256th character; the rest is the last chunk, also when empty.
std::vector<std::string_view> SplitInChunks(std::string_view text);

}  // namespace quillet
