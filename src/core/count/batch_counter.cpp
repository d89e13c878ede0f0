#include "count/batch_counter.h"

#include <array>

#include "extract/entities.h"
#include "extract/extraction.h"
#include "html/html_parser.h"
#include "text/byte_scan.h"
#include "text/text_utils.h"

namespace quillet {

namespace {

void CountInto(std::string_view text, const DelimiterSet& delimiters, std::int64_t& words,
               CountResult& counts) {
    CountTextInto(text, delimiters, words, counts);
}

// Whether name equals lowerName without regard to ASCII case. The lengths are compared here,
// inline, so that most tags are told apart without a call.
inline bool IsName(std::string_view name, std::string_view lowerName) {
    return name.size() == lowerName.size() && EqualsIgnoreCase(name, lowerName);
}

// The text as the lines of a loaded file joined by CR LF (a lone CR or LF ends a line too),
// with the server-side blocks removed. Each line break is found by a block scan for CR or LF
// that starts just past the previous one, so the scan stays linear while the spans between
// line breaks are copied whole.
std::string PrepareHtml(std::string_view text) {
    std::string joined;
    // Room for CR LF at the end too, which the parser adds to its working text.
    joined.reserve(text.size() + text.size() / 32 + 2);
    const std::size_t n = text.size();
    std::size_t start = 0;
    while (start < n) {
        std::size_t end = start + bytescan::FindEither(text.data() + start, n - start, '\r', '\n');
        joined.append(text, start, end - start);
        if (end == n)
            break;
        if (text[end] == '\r' && end + 1 < n && text[end + 1] == '\n')
            ++end;
        if (end + 1 < n)
            joined += "\r\n";  // the last line has no line break
        start = end + 1;
    }
    RemoveServerBlocksInPlace(joined);
    return joined;
}

}  // namespace

void CountFileForBatch(std::string_view text, bool isText, const DelimiterSet& delimiters,
                       bool entities, CountResult& counts) {
    if (isText) {
        // Counted line by line, a ".txt" file gives the sums of its lines. CR and LF are always
        // delimiters, and utf8::Next never takes an ASCII byte into a sequence, so no word and
        // no character spans a line break: the words of the whole text are the words of its
        // lines. The characters of the lines are those of the text less its CR and LF bytes,
        // neither of which is a space or a tab.
        CountResult all;
        CountLineInto(text, delimiters, counts.textWords, all);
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
    EntityTranslator translate(entities);
    parser.OnText = [&](std::string_view run) {
        if (!textOn)
            return;
        CountInto(translate(run), delimiters, select ? counts.buttonWords : counts.textWords,
                  counts);
    };
    parser.OnTag = [&](std::string_view tag, const HtmlAttributes& attributes) {
        // The five values in one pass over the attributes, each as AttributeValue gives it.
        static constexpr std::array<std::string_view, 5> kNames{"content", "alt", "value",
                                                                "onmouseover", "onmouseout"};
        std::array<std::string_view, 5> values;
        AttributeValues(attributes, kNames, values);
        if (IsName(tag, "meta")) {
            CountInto(translate(values[0]), delimiters, counts.metaWords, counts);
        }
        if (!values[1].empty()) {
            CountInto(translate(values[1]), delimiters, counts.altWords, counts);
        }
        if (IsName(tag, "input")) {
            CountInto(translate(values[2]), delimiters, counts.buttonWords, counts);
        }
        if (IsName(tag, "select"))
            select = true;
        if (IsName(tag, "/select"))
            select = false;
        for (std::string_view value : {values[3], values[4]}) {
            if (value.empty() || value.find("window.status") == std::string_view::npos)
                continue;
            CountInto(DelimitedText(translate(value), U'\''), delimiters, counts.altWords, counts);
        }
    };
    std::string quoted;  // one buffer for the quoted text of every dialog call
    parser.OnScript = [&](std::string_view body) {
        ForEachDialogCall(body, [&](std::string_view argument) {
            if (argument.empty())
                return;
            QuotedTextInto(translate(argument), quoted);
            CountInto(quoted, delimiters, counts.javaWords, counts);
        });
    };
    parser.ParseOwnedText(PrepareHtml(text));
}

}  // namespace quillet
