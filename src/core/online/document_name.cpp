#include "online/document_name.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "text/text_utils.h"

namespace quillet {
namespace {

// Linux limits one file name to 255 bytes.
constexpr std::size_t kMaxNameBytes = 255;
// The longest extension that a name cut to kMaxNameBytes keeps.
constexpr std::size_t kMaxKeptExtensionBytes = 16;

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view TrimHttpSpace(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The path of address, without scheme, host, query and fragment; "" when it has none.
std::string_view PathOf(std::string_view address) {
    const std::size_t scheme = address.find("://");
    if (scheme != std::string_view::npos) {
        address.remove_prefix(scheme + 3);
    }
    // The query and fragment end the path; they may also follow the host directly.
    address = address.substr(0, address.find_first_of("?#"));
    const std::size_t slash = address.find('/');
    return slash == std::string_view::npos ? std::string_view{} : address.substr(slash);
}

}  // namespace

std::string SanitiseDocumentName(std::string_view name) {
    while (!name.empty() && name.front() == '.') {
        name.remove_prefix(1);
    }
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        out += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    if (out.size() > kMaxNameBytes) {
        // The extension decides how the page is opened and whether a folder run counts it, so
        // a short one is kept and the cut falls in front of it.
        std::string extension;
        const std::size_t dot = out.rfind('.');
        if (dot != std::string::npos && dot > 0 && out.size() - dot <= kMaxKeptExtensionBytes) {
            extension = out.substr(dot);
            out.resize(dot);
        }
        std::size_t cut = std::min(out.size(), kMaxNameBytes - extension.size());
        // Step back over continuation bytes so that no character is cut in half.
        while (cut > 0 && cut < out.size() &&
               (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        out.resize(cut);
        out += extension;
    }
    if (out.empty()) {
        out = kDefaultDocumentName;
    }
    return out;
}

std::string DocumentName(std::string_view address, std::string_view contentType) {
    std::string_view path = PathOf(address);
    if (path.empty() || path == "/") {
        return std::string(kDefaultDocumentName);
    }
    if (path.back() == '/') {
        path.remove_suffix(1);
    }
    std::string name = SanitiseDocumentName(path.substr(path.rfind('/') + 1));
    if (MediaTypeOf(contentType) == "text/html" && EndsWithIgnoreCase(name, ".exe")) {
        name.replace(name.size() - 4, 4, ".htm");
    }
    return name;
}

std::string MediaTypeOf(std::string_view contentType) {
    std::string out(TrimHttpSpace(contentType.substr(0, contentType.find(';'))));
    for (char& c : out) {
        c = AsciiLower(c);
    }
    return out;
}

std::string CharsetOf(std::string_view contentType) {
    std::size_t semi = contentType.find(';');
    while (semi != std::string_view::npos) {
        std::string_view rest = contentType.substr(semi + 1);
        const std::size_t next = rest.find(';');
        std::string_view param = TrimHttpSpace(rest.substr(0, next));
        const std::size_t eq = param.find('=');
        if (eq != std::string_view::npos &&
            EqualsIgnoreCase(TrimHttpSpace(param.substr(0, eq)), "charset")) {
            std::string_view value = TrimHttpSpace(param.substr(eq + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return std::string(value);
        }
        semi = next == std::string_view::npos ? next : semi + 1 + next;
    }
    return {};
}

}  // namespace quillet
