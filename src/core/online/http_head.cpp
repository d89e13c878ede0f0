#include "online/http_head.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "text/text_utils.h"

namespace quillet {
namespace {

std::string_view StripLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    return line;
}

std::string_view TrimSpaceTab(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// A Content-Length is decimal digits and nothing else; digits beyond what a 64-bit count holds
// name a length no file reaches and read as the largest one. Anything else announces nothing.
std::int64_t ParseContentLength(std::string_view value) {
    if (value.empty()) {
        return -1;
    }
    for (char c : value) {
        if (c < '0' || c > '9') {
            return -1;
        }
    }
    std::int64_t length = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc::result_out_of_range) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return end == value.data() + value.size() ? length : -1;
}

}  // namespace

bool IsDecodableContentCoding(std::string_view coding) {
    return coding == "gzip" || coding == "x-gzip" || coding == "deflate";
}

HttpHeadReader::Step HttpHeadReader::ReadLine(std::string_view line) {
    if (tooLong_) {
        return Step::TooLong;
    }
    bytes_ += line.size();
    if (bytes_ > maxBytes_) {
        tooLong_ = true;
        return Step::TooLong;
    }
    line = StripLineEnd(line);
    if (!statusSeen_ || complete_) {
        // Only a status line starts a head; what comes before one is no part of it.
        if (line.substr(0, 5) != "HTTP/") {
            return Step::Field;
        }
        ReadStatusLine(line);
        return Step::Status;
    }
    if (line.empty()) {
        if (head_.status >= 100 && head_.status < 200) {
            // An interim answer says nothing about the document: the real head follows.
            statusSeen_ = false;
            head_ = HttpHead{};
            return Step::Interim;
        }
        complete_ = true;
        return Step::Complete;
    }
    ReadField(line);
    return Step::Field;
}

void HttpHeadReader::ReadStatusLine(std::string_view line) {
    // "HTTP/1.1 404 Not Found": the code follows the first space, the phrase the second.
    head_ = HttpHead{};
    statusSeen_ = true;
    complete_ = false;
    const std::size_t sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
    int code = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), code);
    if (ec != std::errc{} || code < 0) {
        code = 0;
    }
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    head_.status = code;
    head_.reason = std::string(TrimSpaceTab(rest));
}

void HttpHeadReader::ReadField(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    const std::string_view name = TrimSpaceTab(line.substr(0, colon));
    const std::string_view value = TrimSpaceTab(line.substr(colon + 1));
    if (EqualsIgnoreCase(name, "Location")) {
        head_.location = std::string(value);
    } else if (EqualsIgnoreCase(name, "Content-Type")) {
        head_.contentType = std::string(value);
    } else if (EqualsIgnoreCase(name, "Content-Length")) {
        head_.contentLength = ParseContentLength(value);
    } else if (EqualsIgnoreCase(name, "Content-Encoding")) {
        // Codings are listed in the order they were applied, and several fields add up.
        std::string_view rest = value;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string coding = AsciiLower(TrimSpaceTab(rest.substr(0, comma)));
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            if (coding.empty() || coding == "identity") {
                continue;
            }
            if (!head_.contentEncoding.empty()) {
                head_.contentEncoding += ", ";
            }
            head_.contentEncoding += coding;
            if (head_.unknownEncoding.empty() && !IsDecodableContentCoding(coding)) {
                head_.unknownEncoding = coding;
            }
        }
    }
}

}  // namespace quillet
