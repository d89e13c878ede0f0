#pragma once

// TLegHtmlParser scans a text as HTML and reports what it meets through callbacks, strictly in
// document order: the raw text of every construct (OnBlock), then the construct's own event
// (OnTag, OnText, OnComment, OnScript, OnDTDTag). It builds no tree and knows one element by
// name, script, whose body it passes over whole. Malformed input is data: the parser reports one
// of six error codes with a position through OnError and goes on (or stops) as each code says;
// a handler stops the parse by setting its abort flag. An event without a handler is skipped
// together with any work that only serves it.
//
// Strings handed to the events are views that stay valid only during the call. Positions are
// 1-based code-point indexes into the working text (the content items joined, each followed by
// CR LF).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// An attribute of a tag as two views, of the text itself or of a buffer of the parser for the
// tokens that normalizing changes; like every string of an event, they stay valid only during
// the call, so a handler that keeps an attribute copies what it needs.
struct HtmlAttributeView {
    std::string_view name;
    std::string_view value;
    // The attribute as the list item "name=value".
    std::string Text() const;
};

// The value of the first attribute whose name equals name without regard to ASCII case, or ""
// when there is none.
std::string_view AttributeValue(std::span<const HtmlAttributeView> attributes,
                                std::string_view name);
// AttributeValue for up to 64 names in one pass over the attributes: values[i] becomes
// AttributeValue(attributes, names[i]). values must be as long as names.
void AttributeValues(std::span<const HtmlAttributeView> attributes,
                     std::span<const std::string_view> names, std::span<std::string_view> values);

enum class HtmlError : int {
    kUnexpectedEnd = 1,       // the text ends inside a tag, declaration or quoted value
    kUnclosedComment = 2,     // "<!--" with no "--" after it
    kBadCommentEnd = 3,       // a comment's "--" not followed by ">"
    kLessThanInTag = 4,       // a "<" between a tag's "<" and its ">"
    kGreaterThanInText = 5,   // a ">" in a text run
    kUnterminatedScript = 6,  // script mode finds only blanks, or no "</SCRIPT>"
};

class TLegHtmlParser {
  public:
    using TokenEvent = std::function<void(std::string_view token)>;
    // A tag: its name and its attributes in source order.
    using TagEvent =
        std::function<void(std::string_view tag, std::span<const HtmlAttributeView> attributes)>;
    using ErrorEvent = std::function<void(HtmlError error, std::int64_t posError, bool& abort)>;

    // Trim and collapse white space in reported tokens.
    bool Normalize = true;
    // The text to parse, one line per item.
    std::vector<std::string> Content;

    TokenEvent OnBlock;
    ErrorEvent OnError;
    TagEvent OnTag;
    TokenEvent OnText;
    TokenEvent OnComment;
    TokenEvent OnScript;
    TokenEvent OnDTDTag;

    // Parses the working text built from Content.
    void Parse();
    // Parses text as if Content held it as its only item, without copying it into Content.
    void ParseText(std::string_view text);
    // Like ParseText, but builds the working text in the given string itself, so a caller who
    // has just built the text saves a copy of it (pass it with std::move).
    void ParseOwnedText(std::string text);
};

}  // namespace quillet
