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
template <typename Counts>
void CountByWebRules(std::string_view text, bool entities, Counts& into) {
    EntityTranslator translate(entities);
    const SectionSwitches all{true, true, true, true};
    WebRulesReader reader(all, true, [&](Section section, TextColour, std::string_view entry) {
        // A line of body text is made of normalized runs joined by single spaces, so its
        // blanks are collapsed already; the other entries may hold runs of blanks.
        into.Text(section == Section::kText ? translate.Collapsed(entry) : translate(entry),
                  section);
    });
    TLegHtmlParser parser;
    reader.Attach(parser);
    parser.ParseOwnedText(WorkingText(text));
    reader.Finish();
}

// The batch rules over one file. Counts adds a text's words to one section and its characters
// to counts: straight into the section's field for the usual rule, through a SectionWords of
// the section under an Asian-script rule.
template <typename Counts>
void CountFile(std::string_view text, bool isText, bool entities, RuleSet rules, Counts& into,
               CountResult& counts) {
    if (isText) {
        // Counted line by line, a ".txt" file gives the sums of its lines. CR and LF are always
        // delimiters, and utf8::Next never takes an ASCII byte into a sequence, so no word and
        // no character spans a line break: the words of the whole text are the words of its
        // lines. The characters of the lines are those of the text less its CR and LF bytes,
        // neither of which is a space or a tab.
        CountResult all;
        into.Line(text, Section::kText, all);
        std::int64_t breaks = 0;
        for (char c : text) {
            breaks += c == '\r' || c == '\n';
        }
        counts.charsWithSpaces += all.charsWithSpaces - breaks;
        counts.charsWithoutSpaces += all.charsWithoutSpaces - breaks;
        return;
    }
    if (rules == RuleSet::kWeb) {
        CountByWebRules(text, entities, into);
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
        into.Text(translate.Collapsed(run), select ? Section::kButtons : Section::kText);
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
            into.Text(translate.Collapsed(values.content), Section::kMeta);
        }
        if (!values.alt.empty()) {
            into.Text(translate.Collapsed(values.alt), Section::kAlt);
        }
        if (IsName(tag, "input")) {
            into.Text(translate.Collapsed(values.value), Section::kButtons);
        }
        for (std::string_view value : {values.onMouseOver, values.onMouseOut}) {
            if (value.empty() || value.find("window.status") == std::string_view::npos)
                continue;
            into.Text(DelimitedText(translate.Collapsed(value), U'\''), Section::kAlt);
        }
    };
    std::string quoted;  // one buffer for the quoted text of every dialog call
    parser.OnScript = [&](std::string_view body) {
        ForEachDialogCall(body, [&](std::string_view argument) {
            if (argument.empty())
                return;
            QuotedTextInto(translate(argument), quoted);
            into.Text(quoted, Section::kJava);
        });
    };
    parser.ParseOwnedText(WorkingText(text));
}

// The usual rule: each text's words go straight into its section's field, and to the sink, if
// there is one, with the words it added.
struct UsualCounts {
    const DelimiterSet& delimiters;
    CountResult& counts;
    const CountedTextSink* sink = nullptr;
    std::int64_t& Field(Section c) {
        switch (c) {
            case Section::kMeta:
                return counts.metaWords;
            case Section::kAlt:
                return counts.altWords;
            case Section::kButtons:
                return counts.buttonWords;
            case Section::kJava:
                return counts.javaWords;
            case Section::kText:
                break;
        }
        return counts.textWords;
    }
    void Text(std::string_view text, Section c) {
        std::int64_t& words = Field(c);
        const std::int64_t before = words;
        CountTextInto(text, delimiters, words, counts);
        if (sink && *sink)
            (*sink)(c, text, words - before);
    }
    void Line(std::string_view line, Section c, CountResult& chars) {
        std::int64_t& words = Field(c);
        const std::int64_t before = words;
        CountLineInto(line, delimiters, words, chars);
        if (sink && *sink)
            (*sink)(c, line, words - before);
    }
};

// An Asian-script rule: each section's words are gathered by its own SectionWords and added
// when the file is done; the sink, if there is one, is told what each text added to them.
struct AsianRuleCounts {
    CountResult& counts;
    std::array<SectionWords, 5> categories;
    const CountedTextSink* sink = nullptr;
    void Text(std::string_view text, Section c) {
        SectionWords& category = categories[static_cast<std::size_t>(c)];
        if (!sink || !*sink) {
            category.AddText(text, counts);
            return;
        }
        const std::int64_t before = category.Words();
        category.AddText(text, counts);
        (*sink)(c, text, category.Words() - before);
    }
    void Line(std::string_view line, Section c, CountResult& chars) {
        SectionWords& category = categories[static_cast<std::size_t>(c)];
        if (!sink || !*sink) {
            category.AddLine(line, chars);
            return;
        }
        const std::int64_t before = category.Words();
        category.AddLine(line, chars);
        (*sink)(c, line, category.Words() - before);
    }
};

}  // namespace

void CountFileForBatch(std::string_view text, bool isText, const DelimiterSet& delimiters,
                       bool entities, CountResult& counts, RuleSet rules) {
    UsualCounts into{delimiters, counts};
    CountFile(text, isText, entities, rules, into, counts);
}

void CountFileForBatch(std::string_view text, bool isText, const DelimiterSet& delimiters,
                       bool entities, CountResult& counts, const CountedTextSink& sink,
                       RuleSet rules) {
    UsualCounts into{delimiters, counts, &sink};
    CountFile(text, isText, entities, rules, into, counts);
}

void CountFileForBatch(std::string_view text, bool isText, const DelimiterSet& delimiters,
                       const BatchCountOptions& options, CountResult& counts,
                       AsianCounts& asianChars, const CountedTextSink* sink) {
    const SectionWords none(delimiters, options.asian);
    AsianRuleCounts into{counts, {none, none, none, none, none}, sink};
    CountFile(text, isText, options.entities, options.rules, into, counts);
    auto take = [&](Section c, std::int64_t& words, std::int64_t& chars) {
        const SectionWords& category = into.categories[static_cast<std::size_t>(c)];
        words += category.Words();
        chars += category.AsianChars();
    };
    take(Section::kText, counts.textWords, asianChars.textChars);
    take(Section::kMeta, counts.metaWords, asianChars.metaChars);
    take(Section::kAlt, counts.altWords, asianChars.altChars);
    take(Section::kButtons, counts.buttonWords, asianChars.buttonChars);
    take(Section::kJava, counts.javaWords, asianChars.javaChars);
}

}  // namespace quillet
