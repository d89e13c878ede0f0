#include "extract/extraction.h"

#include <array>
#include <cstring>
#include <functional>
#include <utility>

#include "extract/entities.h"
#include "html/html_parser.h"
#include "text/byte_scan.h"
#include "text/text_utils.h"
#include "text/utf8.h"

// The processed document is built in one parse. Each section's handlers see the same event
// stream whichever other handlers are set, and each section starts from its own switches and
// colour, so one parse that feeds five section buffers gives exactly the lines that one parse per
// section would; it is five times cheaper when every section is on.

namespace quillet {

std::vector<std::string_view> ProcessedDocument::LineViews() const {
    std::vector<std::string_view> views;
    views.reserve(lines.size());
    for (const ProcessedLine& line : lines) {
        views.emplace_back(line.text);
    }
    return views;
}

std::string ProcessedDocument::Text() const {
    std::size_t size = 0;
    for (const ProcessedLine& line : lines) {
        size += line.text.size() + 1;
    }
    std::string text;
    text.reserve(size);
    for (const ProcessedLine& line : lines) {
        text += line.text;
        text += '\n';
    }
    return text;
}

std::string RemoveServerBlocks(std::string_view text) {
    std::string out(text);
    RemoveServerBlocksInPlace(out);
    return out;
}

void RemoveServerBlocksInPlace(std::string& s) {
    // Deleting a block can join a "<" before it with a "%" after it into a new "<%"; deleting
    // the first "<%" again and again would remove that one too, so the scan does the same.
    // The kept text is moved down to the front of s: s[0, kept) is the result so far and is
    // never longer than the part already read, so every search below reads bytes at or after
    // i, which no move has overwritten.
    const std::string_view text = s;
    constexpr std::size_t npos = std::string_view::npos;
    const std::size_t n = text.size();
    std::size_t i = text.find("<%");
    if (i == npos) {
        return;  // the common case: nothing to remove, nothing to move
    }
    std::size_t kept = i;
    auto keep = [&](std::size_t from, std::size_t to) {
        if (kept != from) {
            std::memmove(s.data() + kept, s.data() + from, to - from);
        }
        kept += to - from;
    };
    while (i < n) {
        std::size_t open = text.find("<%", i);
        if (open == npos) {
            keep(i, n);
            break;
        }
        keep(i, open);
        std::size_t close = text.find("%>", open + 2);
        if (close == npos) {
            break;  // an unterminated block runs to the end of the text
        }
        i = close + 2;
        while (i < n && text[i] == '%' && kept > 0 && s[kept - 1] == '<') {
            --kept;
            close = text.find("%>", i + 1);
            if (close == npos) {
                s.resize(kept);
                return;
            }
            i = close + 2;
        }
    }
    s.resize(kept);
}

namespace {

// Calls found with each chunk that SplitInChunks returns, in order, without building the list.
template <typename Found>
void ForEachChunk(std::string_view text, Found found) {
    std::size_t start = 0;
    std::size_t counter = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        counter += !utf8::IsContinuation(static_cast<unsigned char>(text[i]));
        if (counter > 256 && text[i] == ' ') {
            found(text.substr(start, i + 1 - start));
            start = i + 1;
            counter = 0;
        }
    }
    found(text.substr(start));
}

// Offset of the first CR or LF in text at or after from, or text.size(). Eight bytes are tested
// at a time; the first flagged byte of a word is the first CR or LF in it.
std::size_t FindLineBreak(std::string_view text, std::size_t from) {
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        const std::uint64_t word = bytescan::Load(text.data() + i);
        const std::uint64_t breaks =
            bytescan::BytesEqual(word, '\r') | bytescan::BytesEqual(word, '\n');
        if (breaks != 0)
            return i + bytescan::FirstFlagged(breaks);
    }
    while (i < text.size() && text[i] != '\r' && text[i] != '\n')
        ++i;
    return i;
}

}  // namespace

std::vector<std::string_view> SplitInChunks(std::string_view text) {
    std::vector<std::string_view> chunks;
    ForEachChunk(text, [&](std::string_view chunk) { chunks.push_back(chunk); });
    return chunks;
}

SectionSwitches PresetSections(std::string_view source) {
    auto contains = [&](std::string_view term) {
        return FindIgnoreCase(source, term) != std::string_view::npos;
    };
    SectionSwitches s;
    s.meta = contains("content=");
    s.alt = contains("alt=") || contains("onmouseover='");
    s.buttons = contains("<input");
    for (std::string_view form : {"msgbox(", "msgbox (", "alert (", "alert(", "confirm(",
                                  "confirm (", "prompt(", "prompt ("}) {
        if (contains(form)) {
            s.java = true;
            break;
        }
    }
    return s;
}

void ForEachDialogCall(std::string_view body,
                       const std::function<void(std::string_view argument)>& found) {
    static constexpr std::array<std::string_view, 8> kDialogCalls{
        "msgbox(", "msgbox (", "alert(", "alert (", "confirm(", "confirm (", "prompt(", "prompt ("};
    // The body is first cut into lines as the scratch buffer holds it, so a message that spans a
    // cut carries the same line break.
    std::string scratch;
    scratch.reserve(body.size() + body.size() / 128 + 2);
    bool first = true;
    ForEachChunk(body, [&](std::string_view chunk) {
        if (!first)
            scratch += "\r\n";
        scratch += chunk;
        first = false;
    });
    std::string_view text(scratch);
    for (std::string_view form : kDialogCalls) {
        // The next ")" is remembered, so calls without one do not rescan the rest of the body.
        std::size_t paren = 0;
        bool parenKnown = false;
        std::size_t from = 0;
        while (true) {
            std::size_t hit = FindIgnoreCase(text, form, from);
            if (hit == std::string_view::npos)
                break;
            std::size_t argStart = hit + form.size();
            if (!parenKnown || (paren != std::string_view::npos && paren < argStart)) {
                paren = text.find(')', argStart);
                parenKnown = true;
            }
            if (paren == std::string_view::npos) {
                found({});
                from = argStart;
            } else {
                found(text.substr(argStart, paren - argStart));
                from = paren + 1;
            }
        }
    }
}

namespace {

// The entries of one section and the colour it writes in.
struct SectionBuffer {
    std::vector<ProcessedLine> lines;
    TextColour colour = TextColour::Black;

    // Appends text as a line; line breaks inside it start further lines, as in a text pane.
    void Append(std::string_view text) {
        std::size_t start = 0;
        for (std::size_t i = FindLineBreak(text, 0); i < text.size();
             i = FindLineBreak(text, start)) {
            lines.push_back({std::string(text.substr(start, i - start)), colour});
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        lines.push_back({std::string(text.substr(start)), colour});
    }
    void AppendInChunks(std::string_view text) {
        ForEachChunk(text, [&](std::string_view chunk) { Append(chunk); });
    }
};

bool IsTxtFile(std::string_view fileName) {
    return EndsWithIgnoreCase(fileName, ".txt");
}

}  // namespace

ProcessedDocument Process(std::string_view source, const ProcessOptions& options) {
    const SectionSwitches& on = options.sections;
    const bool txt = IsTxtFile(options.fileName);
    // The working text is built once: the source with its server-side blocks removed, then
    // handed to the parser, which appends its line break in the same string.
    std::string stripped;
    stripped.reserve(source.size() + 2);
    stripped.append(source);
    RemoveServerBlocksInPlace(stripped);

    SectionBuffer meta{{}, TextColour::Navy};
    SectionBuffer alt{{}, TextColour::Green};
    SectionBuffer buttons{{}, TextColour::Purple};
    SectionBuffer java{{}, TextColour::Maroon};
    SectionBuffer text{{}, TextColour::Black};
    bool buttonsSelect = false;  // the select switch as the buttons handlers see it
    bool textSelect = false;     // the select switch as the text handlers see it
    bool textOn = true;          // the text switch: off inside a bare <style> or <code>
    const bool parseText = !txt;

    EntityTranslator translate(options.entities);
    TLegHtmlParser parser;
    if (on.meta || on.alt || on.buttons || parseText) {
        parser.OnTag = [&](std::string_view tag, const HtmlAttributes& attributes) {
            if (on.meta && EqualsIgnoreCase(tag, "meta")) {
                meta.colour = TextColour::Navy;
                meta.Append(AttributeValue(attributes, "content"));
            }
            if (on.alt) {
                std::string_view altText = AttributeValue(attributes, "alt");
                if (!altText.empty()) {
                    alt.colour = TextColour::Green;
                    alt.Append(altText);
                }
                // Views, not C strings, so that the names' lengths are known without a search.
                for (std::string_view event :
                     {std::string_view("onmouseover"), std::string_view("onmouseout")}) {
                    std::string_view value = AttributeValue(attributes, event);
                    if (value.empty())
                        continue;
                    alt.colour = TextColour::Olive;
                    if (value.find("window.status") != std::string_view::npos) {
                        alt.Append(DelimitedText(value, U'\''));
                    }
                }
            }
            const bool selectOpen = EqualsIgnoreCase(tag, "select");
            const bool selectClose = EqualsIgnoreCase(tag, "/select");
            if (on.buttons) {
                if (selectOpen)
                    buttonsSelect = true;
                if (selectClose)
                    buttonsSelect = false;
                if (EqualsIgnoreCase(tag, "input")) {
                    buttons.colour = TextColour::Purple;
                    std::string_view value = AttributeValue(attributes, "value");
                    if (!value.empty())
                        buttons.Append(value);
                }
            }
            if (parseText) {
                if (selectOpen)
                    textSelect = true;
                if (selectClose)
                    textSelect = false;
            }
        };
    }
    if (on.buttons || parseText) {
        parser.OnText = [&](std::string_view run) {
            if (on.buttons && buttonsSelect) {
                buttons.colour = TextColour::Purple;
                buttons.Append(run);
            }
            if (parseText && textOn && !textSelect) {
                text.colour = TextColour::Black;
                text.AppendInChunks(translate(run));
            }
        };
    }
    if (parseText) {
        parser.OnBlock = [&](std::string_view block) {
            if (block.size() > 8)
                return;  // longer than "</style>"
            if (EqualsIgnoreCase(block, "<style>") || EqualsIgnoreCase(block, "<code>")) {
                textOn = false;
            } else if (EqualsIgnoreCase(block, "</style>") || EqualsIgnoreCase(block, "</code>")) {
                textOn = true;
            }
        };
    }
    if (on.java) {
        parser.OnScript = [&](std::string_view body) {
            ForEachDialogCall(body, [&](std::string_view argument) {
                java.colour = TextColour::Maroon;
                java.Append(QuotedText(argument));
            });
        };
    }
    if (parser.OnTag || parser.OnText || parser.OnBlock || parser.OnScript) {
        parser.ParseOwnedText(std::move(stripped));
    }

    if (txt) {
        // A text file goes into TEXT line by line, unparsed.
        std::size_t start = 0;
        std::string_view src = source;
        while (start <= src.size()) {
            std::size_t end = src.find_first_of("\r\n", start);
            if (end == std::string_view::npos) {
                if (start < src.size())
                    text.lines.push_back({std::string(src.substr(start))});
                break;
            }
            text.lines.push_back({std::string(src.substr(start, end - start))});
            start =
                end + (src[end] == '\r' && end + 1 < src.size() && src[end + 1] == '\n' ? 2 : 1);
        }
    }

    ProcessedDocument doc;
    // Room for every line at once, so the list is not regrown while the section lists still
    // hold their lines: each section adds at most four lines of its own.
    doc.lines.reserve(meta.lines.size() + alt.lines.size() + buttons.lines.size() +
                      java.lines.size() + text.lines.size() + 5 * 4);
    auto emit = [&](Section section, SectionBuffer& buffer, TextColour startColour,
                    bool extraLine) {
        const SectionMarkers& markers = MarkersOf(section);
        doc.lines.push_back({std::string(markers.begin), startColour});
        for (ProcessedLine& line : buffer.lines) {
            doc.lines.push_back(std::move(line));
        }
        TextColour last = buffer.colour;
        if (extraLine)
            doc.lines.push_back({std::string(), last});
        doc.lines.push_back({std::string(), last});
        doc.lines.push_back({std::string(markers.end), last});
    };
    const bool textFilter = options.filterIndex == 4;
    if (on.meta)
        emit(Section::kMeta, meta, TextColour::Navy, textFilter);
    if (on.alt)
        emit(Section::kAlt, alt, TextColour::Green, textFilter);
    if (on.buttons)
        emit(Section::kButtons, buttons, TextColour::Purple, false);
    if (on.java)
        emit(Section::kJava, java, TextColour::Maroon, false);
    emit(Section::kText, text, TextColour::Black, false);

    // Delimiter detection looks at the lines of the sections that were built, before the
    // entities of the lines are translated.
    {
        const std::vector<std::string_view> views = doc.LineViews();
        const std::array<SectionSpan, 5> spans = FindSections(views);
        const bool read[5] = {on.meta, on.alt, on.buttons, on.java, true};
        DetectedDelimiters& d = doc.detected;
        for (std::size_t s = 0; s < spans.size(); ++s) {
            if (!read[s] || !spans[s].found)
                continue;
            for (std::size_t i = spans[s].first; i < spans[s].last; ++i) {
                for (char c : views[i]) {
                    d.invertedComma |= c == '\'';
                    d.hyphen |= c == '-';
                    d.verticalStroke |= c == '|';
                    d.slash |= c == '/';
                    d.equal |= c == '=';
                }
            }
        }
    }

    if (options.entities) {
        EntityTranslator translateLine(true);
        for (ProcessedLine& line : doc.lines) {
            const std::string_view translated = translateLine(line.text);
            if (translated.data() != line.text.data()) {
                line.text.assign(translated);  // the translation changed the line
            }
        }
    }
    return doc;
}

}  // namespace quillet
