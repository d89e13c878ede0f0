#include "count/batch_counter.h"

#include <array>
#include <span>

#include "extract/entities.h"
#include "extract/extraction.h"
#include "html/html_parser.h"
#include "text/text_utils.h"

namespace quillet {

namespace {

// Whether name equals lowerName without regard to ASCII case. The lengths are compared here,
// inline, so that most tags are told apart without a call.
inline bool IsName(std::string_view name, std::string_view lowerName) {
    return name.size() == lowerName.size() && EqualsIgnoreCase(name, lowerName);
}

// The web rules' entries, each counted as the processed document's line of it would be.
void CountByWebRules(std::string_view text, const DelimiterSet& delimiters, bool entities,
                     CountResult& counts, const CountedTextSink& sink) {
    EntityTranslator translate(entities);
    const SectionSwitches all{true, true, true, true};
    WebRulesReader reader(all, true, [&](Section section, TextColour, std::string_view entry) {
        std::int64_t& words = section == Section::kMeta      ? counts.metaWords
                              : section == Section::kAlt     ? counts.altWords
                              : section == Section::kButtons ? counts.buttonWords
                              : section == Section::kJava    ? counts.javaWords
                                                             : counts.textWords;
        // A line of body text is made of normalized runs joined by single spaces, so its
        // blanks are collapsed already; the other entries may hold runs of blanks.
        const std::string_view counted =
            section == Section::kText ? translate.Collapsed(entry) : translate(entry);
        const std::int64_t before = words;
        CountTextInto(counted, delimiters, words, counts);
        if (sink)
            sink(section, counted, words - before);
    });
    TLegHtmlParser parser;
    reader.Attach(parser);
    parser.ParseOwnedText(WorkingText(text));
    reader.Finish();
}

}  // namespace

void CountFileForBatch(std::string_view text, bool isText, const DelimiterSet& delimiters,
                       bool entities, CountResult& counts, RuleSet rules) {
    CountFileForBatch(text, isText, delimiters, entities, counts, CountedTextSink{}, rules);
}

void CountFileForBatch(std::string_view text, bool isText, const DelimiterSet& delimiters,
                       bool entities, CountResult& counts, const CountedTextSink& sink,
                       RuleSet rules) {
    auto countInto = [&](std::string_view counted, Section section, std::int64_t& words) {
        const std::int64_t before = words;
        CountTextInto(counted, delimiters, words, counts);
        if (sink)
            sink(section, counted, words - before);
    };
    if (isText) {
        // Counted line by line, a ".txt" file gives the sums of its lines. CR and LF are always
        // delimiters, and utf8::Next never takes an ASCII byte into a sequence, so no word and
        // no character spans a line break: the words of the whole text are the words of its
        // lines. The characters of the lines are those of the text less its CR and LF bytes,
        // neither of which is a space or a tab.
        CountResult all;
        const std::int64_t before = counts.textWords;
        CountLineInto(text, delimiters, counts.textWords, all);
        std::int64_t breaks = 0;
        for (char c : text) {
            breaks += c == '\r' || c == '\n';
        }
        counts.charsWithSpaces += all.charsWithSpaces - breaks;
        counts.charsWithoutSpaces += all.charsWithoutSpaces - breaks;
        if (sink)
            sink(Section::kText, text, counts.textWords - before);
        return;
    }
    if (rules == RuleSet::kWeb) {
        CountByWebRules(text, delimiters, entities, counts, sink);
        return;
    }

    bool textOn = true;
    bool select = false;
    TLegHtmlParser parser;
    parser.OnBlock = [&](std::string_view block) { UpdateTextSwitch(block, textOn); };
    // Normalized, the text runs and attribute values come with their blanks collapsed, so
    // their translation skips the collapse; the dialog calls are cut from the raw script and
    // are translated whole.
    parser.Normalize = true;
    EntityTranslator translate(entities);
    parser.OnText = [&](std::string_view run) {
        if (!textOn)
            return;
        countInto(translate.Collapsed(run), select ? Section::kButtons : Section::kText,
                  select ? counts.buttonWords : counts.textWords);
    };
    // The attributes are taken as views of the text, so no name or value is copied.
    parser.OnTag = [&](std::string_view tag, std::span<const HtmlAttributeView> attributes) {
        if (IsName(tag, "select"))
            select = true;
        if (IsName(tag, "/select"))
            select = false;
        // Empty values count nothing, so a tag without attributes has nothing more to count.
        if (attributes.empty())
            return;
        const CountedValues values = FindCountedValues(attributes);
        if (IsName(tag, "meta")) {
            countInto(translate.Collapsed(values.content), Section::kMeta, counts.metaWords);
        }
        if (!values.alt.empty()) {
            countInto(translate.Collapsed(values.alt), Section::kAlt, counts.altWords);
        }
        if (IsName(tag, "input")) {
            countInto(translate.Collapsed(values.value), Section::kButtons, counts.buttonWords);
        }
        for (std::string_view value : {values.onMouseOver, values.onMouseOut}) {
            if (value.empty() || value.find("window.status") == std::string_view::npos)
                continue;
            countInto(DelimitedText(translate.Collapsed(value), U'\''), Section::kAlt,
                      counts.altWords);
        }
    };
    std::string quoted;  // one buffer for the quoted text of every dialog call
    parser.OnScript = [&](std::string_view body) {
        ForEachDialogCall(body, [&](std::string_view argument) {
            if (argument.empty())
                return;
            QuotedTextInto(translate(argument), quoted);
            countInto(quoted, Section::kJava, counts.javaWords);
        });
    };
    parser.ParseOwnedText(WorkingText(text));
}

}  // namespace quillet
