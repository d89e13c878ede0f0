#include "count/batch_counter.h"

#include "extract/entities.h"
#include "extract/extraction.h"
#include "html/html_parser.h"
#include "text/text_utils.h"

namespace quillet {

namespace {

void CountInto(std::string_view text, const DelimiterSet& delimiters, std::int64_t& words,
               CountResult& counts) {
    words += CountWords(text, delimiters);
    AddTextChars(text, counts);
}

// The text as the lines of a loaded file joined by CR LF (a lone CR or LF ends a line too),
// with the server-side blocks removed.
std::string PrepareHtml(std::string_view text) {
    std::string joined;
    joined.reserve(text.size() + text.size() / 32);
    std::size_t start = 0;
    while (start < text.size()) {
        // Line breaks are bytes below 14; the spans between them are copied whole.
        std::size_t end = start;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) > '\r' ||
                                     (text[end] != '\r' && text[end] != '\n'))) {
            ++end;
        }
        joined.append(text, start, end - start);
        if (end == text.size())
            break;
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        if (end + 1 < text.size())
            joined += "\r\n";  // the last line has no line break
        start = end + 1;
    }
    return RemoveServerBlocks(joined);
}

}  // namespace

void CountFileForBatch(std::string_view text, bool isText, const DelimiterSet& delimiters,
                       bool entities, CountResult& counts) {
    if (isText) {
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find_first_of("\r\n", start);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view line = text.substr(start, end - start);
            counts.textWords += CountWords(line, delimiters);
            AddLineChars(line, counts);
            if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
                text[end + 1] == '\n') {
                ++end;
            }
            start = end + 1;
        }
        return;
    }

    bool textOn = true;
    bool select = false;
    TLegHtmlParser parser;
    parser.OnBlock = [&](std::string_view block) {
        if (block.size() > 8)
            return;  // longer than "</style>"
        if (EqualsIgnoreCase(block, "<style>") || EqualsIgnoreCase(block, "<code>")) {
            textOn = false;
        } else if (EqualsIgnoreCase(block, "</style>") || EqualsIgnoreCase(block, "</code>")) {
            textOn = true;
        }
    };
    parser.OnText = [&](std::string_view run) {
        if (!textOn)
            return;
        const std::string t = TranslateEntities(run, entities);
        CountInto(t, delimiters, select ? counts.buttonWords : counts.textWords, counts);
    };
    parser.OnTag = [&](std::string_view tag, const HtmlAttributes& attributes) {
        if (EqualsIgnoreCase(tag, "meta")) {
            CountInto(TranslateEntities(AttributeValue(attributes, "content"), entities),
                      delimiters, counts.metaWords, counts);
        }
        std::string_view alt = AttributeValue(attributes, "alt");
        if (!alt.empty()) {
            CountInto(TranslateEntities(alt, entities), delimiters, counts.altWords, counts);
        }
        if (EqualsIgnoreCase(tag, "input")) {
            CountInto(TranslateEntities(AttributeValue(attributes, "value"), entities), delimiters,
                      counts.buttonWords, counts);
        }
        if (EqualsIgnoreCase(tag, "select"))
            select = true;
        if (EqualsIgnoreCase(tag, "/select"))
            select = false;
        for (std::string_view event : {"onmouseover", "onmouseout"}) {
            std::string_view value = AttributeValue(attributes, event);
            if (value.empty() || value.find("window.status") == std::string_view::npos)
                continue;
            CountInto(DelimitedText(TranslateEntities(value, entities), U'\''), delimiters,
                      counts.altWords, counts);
        }
    };
    parser.OnScript = [&](std::string_view body) {
        ForEachDialogCall(body, [&](std::string_view argument) {
            if (argument.empty())
                return;
            CountInto(QuotedText(TranslateEntities(argument, entities)), delimiters,
                      counts.javaWords, counts);
        });
    };
    parser.ParseText(PrepareHtml(text));
}

}  // namespace quillet
