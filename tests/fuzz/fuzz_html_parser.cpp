// Feeds arbitrary bytes to the HTML parser with every handler set and checks what must hold for
// any input: error codes and positions are in range and in document order, the parse ends after
// the errors that end it, every construct's own event follows its block, the blocks are pieces
// of the working text in order, normalized tokens are normalized, and unset handlers change no
// block or error. Read raw, a tag's name and attributes are pieces of its block; normalized, they
// are the raw ones normalized one by one.

#include "html/html_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quillet::HtmlAttributeView;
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

// The normalization of a token as worded: codes 0 to 32 trimmed at both ends, TAB, LF and CR
// turned into spaces, runs of spaces collapsed.
std::string NormalizeSlowly(std::string_view token) {
    std::size_t begin = 0;
    std::size_t end = token.size();
    while (begin < end && static_cast<unsigned char>(token[begin]) <= 32) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(token[end - 1]) <= 32) {
        --end;
    }
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        char c = token[i];
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
        if (c == ' ' && !out.empty() && out.back() == ' ') {
            continue;
        }
        out += c;
    }
    return out;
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
    // The latest block, a piece of working.
    std::string_view lastBlock;
    // Each tag's name followed by the names and values of its attributes.
    std::vector<std::vector<std::string>> tags;

    void OnBlock(std::string_view token) {
        Check(!ended);
        const std::size_t at = working.find(token, blockCursor);
        Check(at != std::string::npos);
        blockCursor = at + token.size();
        lastBlock = std::string_view(working).substr(at, token.size());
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
    parser.OnTag = [&trace](std::string_view tag, std::span<const HtmlAttributeView> attributes) {
        trace.OwnEvent();
        std::vector<std::string>& tokens = trace.tags.emplace_back();
        tokens.emplace_back(tag);
        for (const HtmlAttributeView& attribute : attributes) {
            tokens.emplace_back(attribute.name);
            tokens.emplace_back(attribute.value);
        }
        if (trace.normalize) {
            CheckNormalized(tag);
            for (const HtmlAttributeView& attribute : attributes) {
                CheckNormalized(attribute.name);
                CheckNormalized(attribute.value);
            }
        } else {
            Check(trace.lastBlock.find(tag) != std::string_view::npos);
            for (const HtmlAttributeView& attribute : attributes) {
                Check(!attribute.name.empty());
                Check(trace.lastBlock.find(attribute.name) != std::string_view::npos);
                Check(trace.lastBlock.find(attribute.value) != std::string_view::npos);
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

    if (normalize) {
        Trace raw;
        raw.working = working;
        raw.limit = full.limit;
        raw.normalize = false;
        raw.abortAt = abortAt;
        {
            TLegHtmlParser parser;
            Attach(parser, raw, true);
            parser.ParseText(working.substr(0, working.size() - 2));
        }
        Check(raw.blocksAndErrors == full.blocksAndErrors);
        Check(raw.tags.size() == full.tags.size());
        for (std::size_t t = 0; t < raw.tags.size(); ++t) {
            Check(raw.tags[t].size() == full.tags[t].size());
            for (std::size_t i = 0; i < raw.tags[t].size(); ++i) {
                Check(NormalizeSlowly(raw.tags[t][i]) == full.tags[t][i]);
            }
        }
    }
    return 0;
}
