// Feeds arbitrary bytes to the HTML parser with every handler set and checks what must hold for
// any input: error codes and positions are in range and in document order, the parse ends after
// the errors that end it, every construct's own event follows its block, the blocks are pieces
// of the working text in order, normalized tokens are normalized, and unset handlers change no
// block or error. The attribute views of a tag are the attributes its string event gets.

#include "html/html_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quillet::HtmlAttributes;
using quillet::HtmlError;
using quillet::TLegHtmlParser;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::int64_t CodePoints(std::string_view text) {
    std::int64_t count = 0;
    for (unsigned char c : text) {
        count += (c & 0xC0) != 0x80;
    }
    return count;
}

void CheckNormalized(std::string_view token) {
    if (token.empty()) {
        return;
    }
    Check(static_cast<unsigned char>(token.front()) > 32);
    Check(static_cast<unsigned char>(token.back()) > 32);
    for (std::size_t i = 0; i < token.size(); ++i) {
        Check(token[i] != '\t' && token[i] != '\n' && token[i] != '\r');
        Check(!(token[i] == ' ' && token[i + 1] == ' '));
    }
}

struct Trace {
    std::string working;
    std::int64_t limit = 0;  // N + 1 in code points
    bool normalize = true;
    std::vector<std::string> blocksAndErrors;
    std::size_t blockCursor = 0;
    std::int64_t lastError = 0;
    bool ended = false;
    // Whether the latest event was a block, which a construct's own event must follow.
    bool afterBlock = false;
    int abortAt = 0;
    int errors = 0;
    // The tag and attributes of the latest view event, which the string event must repeat.
    std::string viewTag;
    std::vector<std::string> viewAttributes;
    bool viewPending = false;

    void OnBlock(std::string_view token) {
        Check(!ended);
        const std::size_t at = working.find(token, blockCursor);
        Check(at != std::string::npos);
        blockCursor = at + token.size();
        blocksAndErrors.push_back("b" + std::string(token));
        afterBlock = true;
    }

    void OwnEvent() {
        Check(!ended);
        Check(afterBlock);
        afterBlock = false;
    }

    void OnError(HtmlError error, std::int64_t position, bool& abort) {
        Check(!ended);
        const int code = static_cast<int>(error);
        Check(code >= 1 && code <= 6);
        Check(position >= 1 && position <= limit);
        Check(position >= lastError);
        if (code == 1 || code == 2 || code == 6) {
            Check(position == limit);
            ended = true;
        }
        lastError = position;
        blocksAndErrors.push_back("e" + std::to_string(code) + "@" + std::to_string(position));
        afterBlock = false;
        ++errors;
        if (errors == abortAt) {
            abort = true;
            ended = true;
        }
    }
};

void Attach(TLegHtmlParser& parser, Trace& trace, bool allHandlers) {
    parser.Normalize = trace.normalize;
    parser.OnBlock = [&trace](std::string_view token) { trace.OnBlock(token); };
    parser.OnError = [&trace](HtmlError error, std::int64_t position, bool& abort) {
        trace.OnError(error, position, abort);
    };
    if (!allHandlers) {
        return;
    }
    parser.OnTagView = [&trace](std::string_view tag,
                                std::span<const quillet::HtmlAttributeView> attributes) {
        Check(!trace.viewPending);
        trace.viewTag = tag;
        trace.viewAttributes.clear();
        for (const quillet::HtmlAttributeView& attribute : attributes) {
            trace.viewAttributes.emplace_back(attribute.name);
            trace.viewAttributes.emplace_back(attribute.value);
        }
        trace.viewPending = true;
    };
    parser.OnTag = [&trace](std::string_view tag, const HtmlAttributes& attributes) {
        trace.OwnEvent();
        Check(trace.viewPending && tag == trace.viewTag);
        Check(trace.viewAttributes.size() == 2 * attributes.size());
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            Check(attributes[i].name == trace.viewAttributes[2 * i]);
            Check(attributes[i].value == trace.viewAttributes[2 * i + 1]);
        }
        trace.viewPending = false;
        if (trace.normalize) {
            CheckNormalized(tag);
            for (const quillet::HtmlAttribute& attribute : attributes) {
                CheckNormalized(attribute.name);
                CheckNormalized(attribute.value);
            }
        } else {
            for (const quillet::HtmlAttribute& attribute : attributes) {
                Check(!attribute.name.empty());
            }
        }
    };
    parser.OnText = [&trace](std::string_view token) {
        trace.OwnEvent();
        Check(!token.empty());
        if (trace.normalize) {
            CheckNormalized(token);
        }
    };
    parser.OnComment = [&trace](std::string_view) { trace.OwnEvent(); };
    parser.OnScript = [&trace](std::string_view) { trace.OwnEvent(); };
    parser.OnDTDTag = [&trace](std::string_view token) {
        trace.OwnEvent();
        if (trace.normalize) {
            CheckNormalized(token);
        }
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the options: normalizing, splitting the text into content items at
    // every NUL byte, and aborting at one of the first errors.
    const std::uint8_t options = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool normalize = (options & 1) == 0;
    const bool split = (options & 2) != 0;
    const int abortAt = (options >> 2) & 3;

    std::vector<std::string> content;
    if (split) {
        std::size_t start = 0;
        for (std::size_t i = 0; i <= input.size(); ++i) {
            if (i == input.size() || input[i] == '\0') {
                content.emplace_back(input.substr(start, i - start));
                start = i + 1;
            }
        }
    } else {
        content.emplace_back(input);
    }
    std::string working;
    for (const std::string& line : content) {
        working += line;
        working += "\r\n";
    }

    Trace full;
    full.working = working;
    full.limit = CodePoints(working) + 1;
    full.normalize = normalize;
    full.abortAt = abortAt;
    {
        TLegHtmlParser parser;
        Attach(parser, full, true);
        parser.Content = content;
        parser.Parse();
    }

    Trace bare;
    bare.working = working;
    bare.limit = full.limit;
    bare.normalize = normalize;
    bare.abortAt = abortAt;
    {
        TLegHtmlParser parser;
        Attach(parser, bare, false);
        if (split) {
            parser.Content = content;
            parser.Parse();
        } else {
            parser.ParseText(input);
        }
    }
    Check(full.blocksAndErrors == bare.blocksAndErrors);
    return 0;
}
