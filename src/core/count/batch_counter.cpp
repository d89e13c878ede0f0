#include "count/batch_counter.h"

#include <array>
#include <span>

#include "extract/entities.h"
#include "extract/extraction.h"
#include "html/html_parser.h"
#include "text/text_utils.h"

namespace quillet {

namespace {

// The word categories of a file.
enum class Category { kText, kMeta, kAlt, kButton, kJava };

// Whether name equals lowerName without regard to ASCII case. The lengths are compared here,
// inline, so that most tags are told apart without a call.
inline bool IsName(std::string_view name, std::string_view lowerName) {
    return name.size() == lowerName.size() && EqualsIgnoreCase(name, lowerName);
}

// The batch rules over one file. Counts adds a text's words to one category and its characters
// to counts: straight into the category's field for the usual rule, through a SectionWords of
// the category under an Asian-script rule.
template <typename Counts>
void CountFile(std::string_view text, bool isText, bool entities, Counts& into,
               CountResult& counts) {
    if (isText) {
        // Counted line by line, a ".txt" file gives the sums of its lines. CR and LF are always
        // delimiters, and utf8::Next never takes an ASCII byte into a sequence, so no word and
        // no character spans a line break: the words of the whole text are the words of its
        // lines. The characters of the lines are those of the text less its CR and LF bytes,
        // neither of which is a space or a tab.
        CountResult all;
        into.Line(text, Category::kText, all);
        std::int64_t breaks = 0;
        for (char c : text) {
            breaks += c == '\r' || c == '\n';
        }
        counts.charsWithSpaces += all.charsWithSpaces - breaks;
        counts.charsWithoutSpaces += all.charsWithoutSpaces - breaks;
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
        into.Text(translate.Collapsed(run), select ? Category::kButton : Category::kText);
    };
    // The attributes are taken as views of the text, so no name or value is copied.
    parser.OnTagView = [&](std::string_view tag, std::span<const HtmlAttributeView> attributes) {
        if (IsName(tag, "select"))
            select = true;
        if (IsName(tag, "/select"))
            select = false;
        // Empty values count nothing, so a tag without attributes has nothing more to count.
        if (attributes.empty())
            return;
        const CountedValues values = FindCountedValues(attributes);
        if (IsName(tag, "meta")) {
            into.Text(translate.Collapsed(values.content), Category::kMeta);
        }
        if (!values.alt.empty()) {
            into.Text(translate.Collapsed(values.alt), Category::kAlt);
        }
        if (IsName(tag, "input")) {
            into.Text(translate.Collapsed(values.value), Category::kButton);
        }
        for (std::string_view value : {values.onMouseOver, values.onMouseOut}) {
            if (value.empty() || value.find("window.status") == std::string_view::npos)
                continue;
            into.Text(DelimitedText(translate.Collapsed(value), U'\''), Category::kAlt);
        }
    };
    std::string quoted;  // one buffer for the quoted text of every dialog call
    parser.OnScript = [&](std::string_view body) {
        ForEachDialogCall(body, [&](std::string_view argument) {
            if (argument.empty())
                return;
            QuotedTextInto(translate(argument), quoted);
            into.Text(quoted, Category::kJava);
        });
    };
    parser.ParseOwnedText(WorkingText(text));
}

// The usual rule: each text's words go straight into its category's field.
struct UsualCounts {
    const DelimiterSet& delimiters;
    CountResult& counts;
    std::int64_t& Field(Category c) {
        switch (c) {
            case Category::kMeta:
                return counts.metaWords;
            case Category::kAlt:
                return counts.altWords;
            case Category::kButton:
                return counts.buttonWords;
            case Category::kJava:
                return counts.javaWords;
            case Category::kText:
                break;
        }
        return counts.textWords;
    }
    void Text(std::string_view text, Category c) {
        CountTextInto(text, delimiters, Field(c), counts);
    }
    void Line(std::string_view line, Category c, CountResult& chars) {
        CountLineInto(line, delimiters, Field(c), chars);
    }
};

// An Asian-script rule: each category's words are gathered by its own SectionWords and added
// when the file is done.
struct AsianRuleCounts {
    CountResult& counts;
    std::array<SectionWords, 5> categories;
    void Text(std::string_view text, Category c) {
        categories[static_cast<std::size_t>(c)].AddText(text, counts);
    }
    void Line(std::string_view line, Category c, CountResult& chars) {
        categories[static_cast<std::size_t>(c)].AddLine(line, chars);
    }
};

}  // namespace

void CountFileForBatch(std::string_view text, bool isText, const DelimiterSet& delimiters,
                       bool entities, CountResult& counts) {
    UsualCounts into{delimiters, counts};
    CountFile(text, isText, entities, into, counts);
}

void CountFileForBatch(std::string_view text, bool isText, const DelimiterSet& delimiters,
                       const BatchCountOptions& options, CountResult& counts,
                       AsianCounts& asianChars) {
    const SectionWords none(delimiters, options.asian);
    AsianRuleCounts into{counts, {none, none, none, none, none}};
    CountFile(text, isText, options.entities, into, counts);
    auto take = [&](Category c, std::int64_t& words, std::int64_t& chars) {
        const SectionWords& category = into.categories[static_cast<std::size_t>(c)];
        words += category.Words();
        chars += category.AsianChars();
    };
    take(Category::kText, counts.textWords, asianChars.textChars);
    take(Category::kMeta, counts.metaWords, asianChars.metaChars);
    take(Category::kAlt, counts.altWords, asianChars.altChars);
    take(Category::kButton, counts.buttonWords, asianChars.buttonChars);
    take(Category::kJava, counts.javaWords, asianChars.javaChars);
}

}  // namespace quillet
