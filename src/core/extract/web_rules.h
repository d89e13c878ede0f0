#pragma once

// The two rule sets by which a page's translatable text is found. The classic rules read a page
// as the web of 2005 wrote it: every text run is a line, every input value a button, every
// "content=" of a meta tag a META entry. The web rules read it as a browser shows it today:
//
//  1. what a page marks as not to translate is left out: elements with translate="no",
//     its:translate="no" or the class notranslate (spelled so) and all inside them
//     (translate="yes" inside turns it back on), the content of pre, code, kbd, samp, var and
//     style, the readings of ruby annotations (rt, rp), and hidden inputs;
//  2. META holds only what a reader or a search result shows: the contents of the meta names
//     description, keywords, og:title, og:description, og:site_name, twitter:title and
//     twitter:description (and, as before, the title is body text);
//  3. ALT+W.STATUS also holds the title, placeholder, aria-label and aria-description of any
//     element and the label of option, optgroup and track;
//  4. the phrasing elements (a abbr b bdi bdo cite data dfn em i mark q s small span strong sub
//     sup time u wbr, and ruby rb rt rp) join the text around them as it is shown, so
//     "wa<b>t</b>er" is one word; so does a script, which shows nothing where it stands, so
//     that "wa<script>f()</script>ter" is one word too; every other tag ends a line;
//  5. the messages of script dialogs are the string literals of their arguments (single, double
//     or template quotes without "${", and concatenations of them), each argument a line, for a
//     call whose name stands as a word outside a comment; the name, headline, description and
//     text of a JSON-LD script are META entries.
//
// Both counting roads, Process and the batch rules, read a page by the web rules through
// WebRulesReader, so they find the same entries; each then treats an entry as it treats the
// entries of the classic rules.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "count/counting_engine.h"
#include "extract/sections.h"
#include "html/html_parser.h"

namespace quillet {

enum class RuleSet { kClassic, kWeb };

// The rule set named "classic" or "web" (ignoring ASCII case and surrounding blanks); nothing
// for any other name.
std::optional<RuleSet> ParseRuleSet(std::string_view name);
// "classic" or "web".
std::string_view RuleSetName(RuleSet rules);

// Called with each entry that the web rules find, its section and the colour its line is shown
// in. A TEXT entry is a line of body text as shown (its runs normalized and joined), with its
// entities not yet translated; the entries of the other sections are attribute values and
// script messages as the page writes them.
using WebEntry = std::function<void(Section section, TextColour colour, std::string_view text)>;

// The elements open at a point of a page that change whether their content is to be
// translated by rule 1, followed tag by tag. Both the reader below and the colouring of the
// source pane follow a page through this one class, so they agree on what is left out.
class WebTranslateRegions {
  public:
    // What one start tag says of the element it opens.
    struct Said {
        bool translating = true;   // its own attributes are to be translated
        bool hiddenInput = false;  // an input of type hidden, whose value is left out
    };

    // Follows one tag as the parser reports it (its name, "/" before it for an end tag, and its
    // attributes); selfClosing tells whether its raw text ends with "/>", which opens nothing.
    Said Tag(std::string_view tag, std::span<const HtmlAttributeView> attributes, bool selfClosing);

    // The two steps of Tag for a caller that has read the element already: an end tag closes
    // the innermost region of its name and every region opened inside that one and left open;
    // a start tag of an element with content opens a region when it says something of itself
    // (own: 0 not to translate, 1 to translate, -1 nothing), and otherwise is counted in the
    // innermost region of its name, so that its own end tag does not close that region.
    // The end of a ruby, and the start of one of its bases or readings, also close the reading
    // left open before.
    void Close(std::string_view name);
    void Open(std::string_view name, int own);

    bool Translating() const { return regions_.empty() || regions_.back().translate; }
    bool Empty() const { return regions_.empty(); }
    // Whether the innermost region is the reading of a ruby annotation (rt, rp), which stands
    // above its base text and so parts no words.
    bool InReading() const {
        return !regions_.empty() && (regions_.back().name == "rt" || regions_.back().name == "rp");
    }

  private:
    // An element that changes whether its content is to be translated, and how many elements
    // of its name have been opened inside it and not yet closed.
    struct Region {
        std::string name;  // in lower case
        int depth = 1;
        bool translate = false;
    };
    std::vector<Region> regions_;
    // A tag looks for the region of its name among the few open regions one by one; past that
    // many, where the regions of each name stand in regions_ (the innermost last) is kept, so
    // that a page of many open regions and many stray end tags is not read in quadratic time.
    static constexpr std::size_t kScannedRegions = 8;
    bool indexed_ = false;
    std::unordered_map<std::string, std::vector<std::size_t>> byName_;
    std::string key_;  // the name of the tag in hand in lower case

    // Closes the regions of ruby readings at the top.
    void EndReading();
    // Adds an innermost region, and removes it.
    void PushRegion(std::string_view name, bool translate);
    void PopRegion();
    // The place of the innermost region of a name, or regions_.size() when there is none.
    std::size_t InnermostOf(std::string_view name);
};

// Reads a page by the web rules from the events of one parser: Attach sets the parser's
// OnBlock, OnTag, OnText and OnScript (Normalize must be on), the parse calls them, and
// Finish hands over the last line of body text. Only the sections that are on are looked for.
class WebRulesReader {
  public:
    WebRulesReader(const SectionSwitches& sections, bool text, WebEntry entry);

    void Attach(TLegHtmlParser& parser);
    void Finish();

  private:
    void Block(std::string_view block);
    void Tag(std::string_view tag, std::span<const HtmlAttributeView> attributes);
    void Text(std::string_view run);
    void Script(std::string_view body);
    void EndLine();
    bool Translating() const { return regions_.Translating(); }

    SectionSwitches on_;
    bool text_;
    WebEntry entry_;
    WebTranslateRegions regions_;
    std::string line_;  // the body text of the line being joined
    // Whether white space stands between the end of line_ and the next run: a blank at either
    // side of a raw run, or a line break that the parser passed over.
    bool space_ = false;
    std::string_view lastBlock_;  // the raw text of the construct just reported
    const char* lastEnd_ = nullptr;
    bool select_ = false;
    bool jsonLd_ = false;   // the current script is JSON-LD
    bool scriptOn_ = true;  // the current script is to be translated
    std::string scratch_;   // one buffer for the joined text of each message
};

// Calls found with each message of a script body by rule 5: for every call of msgbox, alert,
// confirm or prompt (any letter case) whose name stands as a word and lies outside comments and
// strings, in the order of the calls, the text of each argument's string literals joined, with
// their escapes resolved; an argument without literals gives nothing, nor does a call whose ")"
// is missing.
void ForEachWebDialogMessage(std::string_view body,
                             const std::function<void(std::string_view message)>& found);

// Calls found with the string value of every "name", "headline", "description" and "text" key
// of a JSON-LD text, at any depth, with its escapes resolved.
void ForEachJsonLdText(std::string_view json,
                       const std::function<void(std::string_view text)>& found);

}  // namespace quillet
