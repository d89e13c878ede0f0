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
#include "html/html_parser.h"

namespace quillet {

struct ProcessOptions {
    SectionSwitches sections;
    int filterIndex = 1;   // 1 HTML, 2 ASP, 3 SGML/XML, 4 text, 5 all files
    std::string fileName;  // the current file name; a ".txt" extension copies the text unparsed
    bool entities = true;  // "Translate entities"
};

// The delimiter options that the detection pass ticks; it never unticks any.
struct DetectedDelimiters {
    bool invertedComma = false;
    bool hyphen = false;
    bool verticalStroke = false;
    bool slash = false;
    bool equal = false;
};

// Where a line ends in the string of its section or document, and its colour, in one word: the
// colour in the top four bits, the offset below them. Half a million lines take 4 MB, not 8.
class LineEnd {
  public:
    LineEnd(std::size_t end, TextColour colour)
        : word_(static_cast<std::uint64_t>(end) | static_cast<std::uint64_t>(colour) << kShift) {}
    std::size_t End() const { return static_cast<std::size_t>(word_ & kEndMask); }
    TextColour Colour() const { return static_cast<TextColour>(word_ >> kShift); }
    void SetEnd(std::size_t end) { word_ = (word_ & ~kEndMask) | static_cast<std::uint64_t>(end); }

  private:
    static constexpr int kShift = 60;
    static constexpr std::uint64_t kEndMask = (std::uint64_t{1} << kShift) - 1;
    std::uint64_t word_;
};

// The processed document's lines with the colour of each. The lines are kept as one string, each
// followed by "\n", with the end of each: a page of half a million lines makes a few
// allocations, not half a million.
class ProcessedDocument {
  public:
    DetectedDelimiters detected;

    std::size_t LineCount() const { return lines_.size(); }
    std::string_view Line(std::size_t i) const {
        const std::size_t start = i == 0 ? 0 : lines_[i - 1].End() + 1;
        return std::string_view(bytes_).substr(start, lines_[i].End() - start);
    }
    TextColour Colour(std::size_t i) const { return lines_[i].Colour(); }
    std::vector<std::string_view> LineViews() const;
    // The lines joined, each followed by "\n".
    const std::string& Text() const { return bytes_; }

    void Reserve(std::size_t bytes, std::size_t lines);
    // Replaces every line, in order, by what rewrite gives for it; the view it gives must stay
    // valid until the next call.
    void RewriteLines(const std::function<std::string_view(std::string_view)>& rewrite);
    void AddLine(std::string_view text, TextColour colour) {
        bytes_.append(text);
        lines_.emplace_back(bytes_.size(), colour);
        bytes_.push_back('\n');
    }

  private:
    std::string bytes_;
    std::vector<LineEnd> lines_;  // each at the "\n" that follows its line
};

ProcessedDocument Process(std::string_view source, const ProcessOptions& options);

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
