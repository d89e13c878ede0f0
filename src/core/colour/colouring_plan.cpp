// The four colouring passes. Conventions of this file: every position inside it is a byte offset
// into the UTF-8 text, and is turned into a pane position only when a range is emitted (Colour).
// All markers, quotes and brackets are ASCII, and an ASCII byte never occurs inside a multi-byte
// sequence, so a byte scan finds exactly what a scan over characters would find.
//
// The passes look for "the first occurrence" of a marker in `ColourCopy`. Since each pass blanks
// the markers it has used and the markup inside its blocks, the first occurrence is always the
// next one after the block just handled, so each pass simply scans on from there.

#include "colour/colouring_plan.h"

#include "html/html_parser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace quillet {

std::string_view NameOf(PaneColour colour) {
    switch (colour) {
        case PaneColour::kBlack:
            return "black";
        case PaneColour::kRed:
            return "red";
        case PaneColour::kPurple:
            return "purple";
        case PaneColour::kNavy:
            return "navy";
        case PaneColour::kGreen:
            return "green";
        case PaneColour::kMaroon:
            return "maroon";
        case PaneColour::kSilver:
            return "silver";
        case PaneColour::kTeal:
            return "teal";
    }
    return "black";
}

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The dialog calls whose argument is a text to translate, in the order the script step tries
// them. They are compared with case against the pane's own text, so only these forms count.
constexpr std::array<std::string_view, 8> kCallForms{
    "prompt(", "prompt (", "alert(", "alert (", "confirm(", "confirm (", "msgbox(", "msgbox ("};

// Pane positions taken by the bytes [p, p + n): one per code point, and one more for each
// character outside the BMP when counting UTF-16 units. A stray continuation byte belongs to the
// character before it, as utf8::Length counts. Eight bytes are counted at a time: a byte loop
// instead makes "bench_colour html 20" take 1.5 times as long (234 ms against 153 ms, median of
// 15 interleaved rounds), and 1.2 times with utf16.
std::int64_t CountUnits(const char* p, std::size_t n, bool utf16) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    auto Load = [](const char* at) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        return word;
    };
    std::int64_t units = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t x = Load(p + i);
        // A continuation byte has its top bit set and the next one clear; shifting by one moves
        // each byte's bit 6 under its bit 7.
        const std::uint64_t continuation = x & ~(x << 1) & kHigh;
        units += 8 - std::popcount(continuation);
        if (utf16) {
            // A lead byte of four (0xF0 and above) has its four top bits set.
            const std::uint64_t four = x & (x << 1) & (x << 2) & (x << 3) & kHigh;
            units += std::popcount(four);
        }
    }
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        units += (c & 0xC0) != 0x80;
        if (utf16 && c >= 0xF0)
            ++units;
    }
    return units;
}

// Turns byte offsets into pane positions by moving from the offset asked last. The passes ask in
// nearly rising order (a block, then values inside it, then the next block), so the cursor
// travels each pass's text only a few times in all.
class PositionCursor {
  public:
    PositionCursor(std::string_view text, PositionUnit unit)
        : text_(text), utf16_(unit == PositionUnit::kUtf16) {}

    std::int64_t At(std::size_t byte) {
        if (byte >= byte_) {
            units_ += CountUnits(text_.data() + byte_, byte - byte_, utf16_);
        } else {
            units_ -= CountUnits(text_.data() + byte, byte_ - byte, utf16_);
        }
        byte_ = byte;
        return units_;
    }

  private:
    std::string_view text_;
    bool utf16_;
    std::size_t byte_ = 0;
    std::int64_t units_ = 0;
};

// Line index of a byte offset, for tags met in rising order. A line ends at "\n", at "\r\n" and
// at a lone "\r", so a text that still carries its file's line ends counts as the pane shows it.
class LineCounter {
  public:
    explicit LineCounter(std::string_view text) : text_(text) {}

    std::int64_t LineOf(std::size_t byte) {
        if (byte < byte_) {
            byte_ = 0;
            line_ = 0;
        }
        for (; byte_ < byte; ++byte_) {
            const char c = text_[byte_];
            if (c == '\n' || (c == '\r' && (byte_ + 1 == text_.size() || text_[byte_ + 1] != '\n')))
                ++line_;
        }
        return line_;
    }

  private:
    std::string_view text_;
    std::size_t byte_ = 0;
    std::int64_t line_ = 0;
};

void LowerAscii(std::string& s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

// Blanks every "<" and ">" of s in [from, to), so that later passes do not see the markup there.
void BlankMarkup(std::string& s, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (s[i] == '<' || s[i] == '>')
            s[i] = ' ';
    }
}

class ColouringRun {
  public:
    ColouringRun(std::string_view text, const ColouringOptions& options, const ColourSink& sink)
        : text_(text),
          options_(options),
          sink_(sink),
          ColourCopy(text),
          cursor_(text, options.unit),
          lines_(text) {
        LowerAscii(ColourCopy);
        if (options.rules == RuleSet::kWeb) {
            tagReader_.Normalize = false;
            tagReader_.OnTag = [this](std::string_view tag,
                                      std::span<const HtmlAttributeView> attributes) {
                said_ = regions_.Tag(tag, attributes, tag_.ends_with("/>"));
            };
        }
        pending_.reserve(std::max<std::size_t>(options.batchSize, 1) + 16);
    }

    ColouringEnd Run() {
        InSelect = false;
        const bool finished = BlockPass("<script", "/script>", PaneColour::kMaroon) &&
                              BlockPass("<!--", "-->", PaneColour::kSilver) &&
                              BlockPass("<%", "%>", PaneColour::kTeal) && TagPass();
        if (!finished || !Flush(true))
            return ColouringEnd::kStopped;
        return ColouringEnd::kFinished;
    }

  private:
    // One pass over the blocks from open to close. A closing marker is looked for only from the
    // opening marker on: one that stands before it belongs to no block and is left alone (and
    // still overlapping forms such as "<!-->" and "<%>" close at once). A block whose closing
    // marker never comes runs to the end of the text, as a browser and the parser take an
    // unclosed script or comment; its markup is blanked to the end and the pass is over.
    bool BlockPass(std::string_view open, std::string_view close, PaneColour colour) {
        const std::size_t size = ColourCopy.size();
        std::size_t from = 0;
        for (;;) {
            const std::size_t start = ColourCopy.find(open, from);
            if (start == npos)
                return true;
            ColourCopy[start] = ' ';
            BlockStart = start;
            const std::size_t closing = ColourCopy.find(close, start);
            std::size_t stop = size;
            if (closing == npos) {
                BlockEnd = size;
            } else {
                BlockEnd = closing;
                stop = closing + close.size();
                ColourCopy[stop - 1] = ' ';  // the closing marker's ">"
            }
            BlankMarkup(ColourCopy, std::min(start + open.size(), BlockEnd), BlockEnd);
            if (colour == PaneColour::kMaroon) {
                ScriptStep(stop);
            } else {
                Colour(BlockStart, stop, colour);
            }
            if (!AfterStep())
                return false;
            if (closing == npos)
                return true;
            from = stop;
        }
    }

    // The script step over [BlockStart, stop): maroon, then the argument of every dialog call
    // black. An argument ends before the first ")" after its "(" within the block; a call with no
    // ")" left in the block still ticks the box but colours nothing, and the search for that form
    // ends there (an argument never spills over the block's end).
    void ScriptStep(std::size_t stop) {
        Colour(BlockStart, stop, PaneColour::kMaroon);
        const std::string_view block = text_.substr(0, stop);
        for (std::string_view form : kCallForms) {
            std::size_t from = BlockStart;
            for (;;) {
                const std::size_t call = block.find(form, from);
                if (call == npos)
                    break;
                ticks_.java = true;
                const std::size_t argument = call + form.size();
                const std::size_t bracket = block.find(')', argument);
                if (bracket == npos)
                    break;
                Colour(argument, bracket, PaneColour::kBlack);
                from = bracket;
            }
        }
    }

    // The tag pass. A tag runs from a "<" to the first ">" after it. A "<" inside the tag just
    // coloured is skipped however many there are, and so is a stray ">" in text before a tag's
    // "<": the scan simply goes on after the previous tag. A "<" with no ">" after it ends the
    // pass, since no later "<" can be paired either. Markers used here are not blanked in
    // `ColourCopy`, because nothing scans it after this pass and this scan never looks back.
    bool TagPass() {
        const bool web = options_.rules == RuleSet::kWeb;
        std::size_t from = 0;
        for (;;) {
            const std::size_t open = ColourCopy.find('<', from);
            const std::size_t close = open == npos ? npos : ColourCopy.find('>', open + 1);
            if (close == npos) {
                // The text after the last tag is still inside what the web rules leave out.
                if (web && !regions_.Translating())
                    Colour(from, ColourCopy.size(), PaneColour::kSilver);
                return true;
            }
            BlockStart = open;
            BlockEnd = close;
            if (web) {
                // The text since the previous tag, and the scripts and comments in it, is left
                // out as the elements open around it say.
                if (!regions_.Translating())
                    Colour(from, open, PaneColour::kSilver);
                ReadWebTag();
            }
            if (!TagStep())
                return false;
            from = close + 1;
        }
    }

    // Follows the tag in [BlockStart, BlockEnd] through the web rules' regions, reading its
    // name and attributes with the page parser. A tag that the parser does not take as one (a
    // declaration, or a "<" or an open quote inside it) changes nothing.
    void ReadWebTag() {
        tag_.assign(text_.substr(BlockStart, BlockEnd + 1 - BlockStart));
        said_ = {regions_.Translating(), false};
        tagReader_.ParseText(tag_);
    }

    // The colour of a value that the tag step shows as translatable: the comment colour when the
    // web rules leave it out.
    PaneColour ValueColour(bool hiddenValue = false) const {
        if (options_.rules == RuleSet::kWeb && (!said_.translating || hiddenValue))
            return PaneColour::kSilver;
        return PaneColour::kBlack;
    }

    // The tag step over [BlockStart, BlockEnd]. Each colouring applies to the current selection:
    // the whole tag until a rule selects a value, that value afterwards. Every value stays inside
    // the tag: a missing closing quote lets it run to the tag's ">", never into the text beyond
    // (which an earlier pass may have coloured).
    bool TagStep() {
        const std::size_t tagStop = BlockEnd + 1;
        tag_.assign(text_.substr(BlockStart, tagStop - BlockStart));
        LowerAscii(tag_);
        const std::string_view t = tag_;
        std::size_t selStart = BlockStart;
        std::size_t selStop = tagStop;
        auto colourSelection = [&](PaneColour colour) { Colour(selStart, selStop, colour); };
        auto select = [&](std::size_t from, std::size_t to) {
            selStart = from;
            selStop = std::max(from, to);
        };
        // The value that starts at from and ends at the next double quote inside the tag.
        auto selectQuoted = [&](std::size_t from) {
            const std::size_t quote = text_.substr(0, BlockEnd).find('"', from);
            select(from, quote == npos ? BlockEnd : quote);
        };

        if (t.find("<select") != npos) {
            InSelect = true;
            ticks_.buttons = true;
        }
        if (t.find("/select>") != npos)
            InSelect = false;
        colourSelection(InSelect ? PaneColour::kPurple : PaneColour::kRed);

        if (t.find("meta") != npos) {
            ticks_.meta = true;
            colourSelection(PaneColour::kNavy);
            // The value runs up to the tag's ">", its closing quote included. A META tag without
            // "content=" has no value to translate, so nothing of it turns black; an unquoted
            // value starts right after the "=".
            if (const std::size_t at = t.find("content="); at != npos) {
                std::size_t from = BlockStart + at + 8;
                if (from < BlockEnd && (text_[from] == '"' || text_[from] == '\''))
                    ++from;
                select(from, BlockEnd);
                colourSelection(ValueColour());
            }
        }
        if (const std::size_t at = t.find("alt=\""); at != npos) {
            ticks_.alt = true;
            colourSelection(PaneColour::kGreen);
            selectQuoted(BlockStart + at + 5);
            colourSelection(ValueColour());
        }
        if (t.find("input") != npos) {
            ticks_.buttons = true;
            colourSelection(PaneColour::kPurple);
            if (const std::size_t at = t.find("value=\""); at != npos) {
                selectQuoted(BlockStart + at + 7);
                colourSelection(ValueColour(said_.hiddenInput));
            }
        }
        if (const std::size_t at = t.find("window.status"); at != npos) {
            ticks_.alt = true;
            // The status text lies between the first two single quotes after "window.status"
            // inside the tag; without both there is nothing to colour.
            const std::string_view inside = text_.substr(0, BlockEnd);
            const std::size_t first = inside.find('\'', BlockStart + at + 13);
            const std::size_t second = first == npos ? npos : inside.find('\'', first + 1);
            if (second != npos && second > first + 1) {
                select(first + 1, second);
                colourSelection(ValueColour());
            }
        }

        if (!shown_) {
            const std::int64_t line = lines_.LineOf(selStart);
            if (line > kShowBeyondLine) {
                shown_ = true;
                showLine_ = line;
                if (!Flush(false))
                    return false;
            }
        }
        return AfterStep();
    }

    void Colour(std::size_t from, std::size_t to, PaneColour colour) {
        if (from >= to)
            return;
        const std::int64_t start = cursor_.At(from);
        const std::int64_t stop = cursor_.At(to);
        // Bytes that hold no character of their own (a stray continuation byte after a quote)
        // take no position in the pane, so they make no range.
        if (stop > start)
            pending_.push_back({start, stop - start, colour});
    }

    // Hands the pending ranges over when the batch is full, and asks whether to stop.
    bool AfterStep() {
        if (pending_.size() >= options_.batchSize && !Flush(false))
            return false;
        if (options_.stopRequested && (steps_++ % 64 == 0) && options_.stopRequested())
            return false;
        return true;
    }

    bool Flush(bool last) {
        ColourBatch batch;
        batch.ranges = pending_;
        batch.ticks = ticks_;
        batch.last = last;
        if (showLine_ >= 0 && !showHanded_) {
            batch.showPane = true;
            batch.showLine = showLine_;
            showHanded_ = true;
        }
        const bool goOn = sink_(batch);
        pending_.clear();
        return goOn;
    }

    std::string_view text_;  // the pane's own text, for the tag's text and the call forms
    const ColouringOptions& options_;
    const ColourSink& sink_;

    // The run's state: the lower-cased copy with its blanked markers, and the block in hand
    // (byte offsets; `BlockEnd` is the first byte of the closing marker, or of a tag's ">").
    std::string ColourCopy;
    std::size_t BlockStart = 0;
    std::size_t BlockEnd = 0;
    bool InSelect = false;

    SectionSwitches ticks_;
    PositionCursor cursor_;
    LineCounter lines_;
    std::string tag_;
    std::vector<ColourRange> pending_;
    bool shown_ = false;
    bool showHanded_ = false;
    std::int64_t showLine_ = -1;
    std::uint64_t steps_ = 0;

    // Under the web rules: the parser that reads each tag, the elements open at the tag in hand,
    // and what that tag said of itself.
    TLegHtmlParser tagReader_;
    WebTranslateRegions regions_;
    WebTranslateRegions::Said said_;
};

}  // namespace

ColouringEnd ProduceColouring(std::string_view text, const ColouringOptions& options,
                              const ColourSink& sink) {
    ColouringRun run(text, options, sink);
    return run.Run();
}

ColouringPlan PlanColouring(std::string_view text, PositionUnit unit, RuleSet rules) {
    ColouringPlan plan;
    ColouringOptions options;
    options.unit = unit;
    options.rules = rules;
    ProduceColouring(text, options, [&](const ColourBatch& batch) {
        plan.ranges.insert(plan.ranges.end(), batch.ranges.begin(), batch.ranges.end());
        plan.ticks = batch.ticks;
        if (batch.showPane) {
            plan.showAfter = plan.ranges.size();
            plan.showLine = batch.showLine;
        }
        return true;
    });
    return plan;
}

Utf16Positions::Utf16Positions(std::string_view text) {
    std::int64_t index = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80)
            continue;
        if (c >= 0xF0)
            astral_.push_back(index);
        ++index;
    }
    codePoints_ = index;
}

std::int64_t Utf16Positions::FromCodePoint(std::int64_t position) const {
    const auto before = std::lower_bound(astral_.begin(), astral_.end(), position);
    return position + (before - astral_.begin());
}

ColourRange Utf16Positions::FromCodePoint(const ColourRange& range) const {
    const std::int64_t start = FromCodePoint(range.start);
    return {start, FromCodePoint(range.start + range.length) - start, range.colour};
}

}  // namespace quillet
