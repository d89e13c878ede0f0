#pragma once

// The colouring plan of the source pane: which ranges of the pane's text take which colour, and
// which category boxes the colouring ticks. Four passes run over a lower-cased copy of the text
// (`ColourCopy`) in this order: script blocks, comments, server-side blocks, tags. Each pass
// blanks the markers it has used and every "<" and ">" inside its blocks, so that the later
// passes no longer see them. Every pass is one forward scan, so a page costs time in proportion
// to its length.
//
// Under the web rules the tag pass also follows the page's elements as the web rules do, and
// shows in the comment colour what those rules leave out: the text inside the elements that are
// not to translate (translate="no", its:translate="no", the class notranslate, and pre, code,
// kbd, samp, var and style, and the readings of ruby annotations), the values that the tags of such elements would give, and the value
// of a hidden input. The classic rules leave out none of these, so their plan has no such range.
//
// Ranges come out in the order in which they are to be applied: a later range paints over an
// earlier one. Positions count from 0, start included, in code points of the text, or in UTF-16
// units when the ranges go straight to a QTextDocument (a character outside the BMP such as an
// emoji takes two of those). The text handed in must be the pane's text exactly as the pane
// holds it, so that positions agree.
//
// The presetting of the category boxes from a page's text lives beside the extraction, as
// PresetSections in extract/extraction.h.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/rgb.h"
#include "count/counting_engine.h"
#include "extract/web_rules.h"

namespace quillet {

enum class PaneColour : std::uint8_t {
    kBlack,   // translatable text; the whole text before a run
    kRed,     // tags
    kPurple,  // tags inside a select list; input tags
    kNavy,    // META tags
    kGreen,   // tags with an ALT text
    kMaroon,  // script blocks
    kSilver,  // comments
    kTeal,    // server-side blocks
};

constexpr Rgb RgbOf(PaneColour colour) {
    switch (colour) {
        case PaneColour::kBlack:
            return {0, 0, 0};
        case PaneColour::kRed:
            return {255, 0, 0};
        case PaneColour::kPurple:
            return {128, 0, 128};
        case PaneColour::kNavy:
            return {0, 0, 128};
        case PaneColour::kGreen:
            return {0, 128, 0};
        case PaneColour::kMaroon:
            return {128, 0, 0};
        case PaneColour::kSilver:
            return {192, 192, 192};
        case PaneColour::kTeal:
            return {0, 128, 128};
    }
    return {0, 0, 0};
}

// The colour's name in lower case ("red", "navy" ...), for reports and test messages.
std::string_view NameOf(PaneColour colour);

enum class PositionUnit {
    kCodePoint,  // one position per Unicode code point, as everywhere in the core
    kUtf16,      // one position per UTF-16 unit, as QTextDocument and QTextCursor count
};

struct ColourRange {
    std::int64_t start = 0;
    std::int64_t length = 0;  // always above 0
    PaneColour colour = PaneColour::kBlack;
    bool operator==(const ColourRange&) const = default;
};

// The pane is shown once the first tag whose selection starts beyond this line index (counted
// from 0) has been coloured; until then it stays hidden so that it is not repainted per tag.
inline constexpr std::int64_t kShowBeyondLine = 40;

// One hand-over of a run to the thread that owns the pane.
struct ColourBatch {
    std::span<const ColourRange> ranges;  // to be applied in order, after all earlier batches
    SectionSwitches ticks;                // every box ticked so far in this run; never unticks
    bool showPane = false;       // show the pane (painting suspended) once these ranges are applied
    std::int64_t showLine = -1;  // with showPane: the line index of the tag that called for it
    bool last = false;           // the run has finished; this batch may hold no range
};

// Called with each batch; the ranges are valid only during the call. Returning false stops the
// run at once.
using ColourSink = std::function<bool(const ColourBatch&)>;

struct ColouringOptions {
    PositionUnit unit = PositionUnit::kCodePoint;
    // A batch is handed over once it holds at least this many ranges; it always ends after a
    // whole block or tag, and early when the pane is to be shown.
    std::size_t batchSize = 4096;
    // Asked between blocks; once it answers true the run stops without a last batch. A worker
    // thread passes its interruption check here.
    std::function<bool()> stopRequested;
    // The rules by which the page is counted; the web rules show what they leave out in the
    // comment colour.
    RuleSet rules = RuleSet::kClassic;
};

enum class ColouringEnd { kFinished, kStopped };

// Runs the four passes over text and hands the ranges to sink in batches. The text is read only
// during the call; the run keeps its own lower-cased copy. A stopped run hands over no further
// batch, so the pane keeps what it has already received. A run shares no state with any other,
// so it may run on any thread; the sink is called on the thread that runs it.
ColouringEnd ProduceColouring(std::string_view text, const ColouringOptions& options,
                              const ColourSink& sink);

// The whole plan at once.
struct ColouringPlan {
    std::vector<ColourRange> ranges;
    SectionSwitches ticks;  // meta: CheckBox1, alt: CheckBox2, buttons: CheckBox3, java: CheckBox4
    // Number of ranges to apply before showing the pane, when a tag beyond line 40 called for it;
    // otherwise the pane is shown when the run ends.
    std::optional<std::size_t> showAfter;
    std::optional<std::int64_t> showLine;
};

ColouringPlan PlanColouring(std::string_view text, PositionUnit unit = PositionUnit::kCodePoint,
                            RuleSet rules = RuleSet::kClassic);

// Converts code-point positions of one text into UTF-16 positions. It remembers only where the
// characters outside the BMP stand, so it stays small for any text, and answers each question
// with a binary search, in whatever order the questions come.
class Utf16Positions {
  public:
    explicit Utf16Positions(std::string_view text);

    std::int64_t FromCodePoint(std::int64_t position) const;
    ColourRange FromCodePoint(const ColourRange& range) const;

    std::int64_t CodePoints() const { return codePoints_; }
    std::int64_t Units() const { return codePoints_ + static_cast<std::int64_t>(astral_.size()); }

  private:
    std::vector<std::int64_t> astral_;  // code-point index of every character outside the BMP
    std::int64_t codePoints_ = 0;
};

}  // namespace quillet
