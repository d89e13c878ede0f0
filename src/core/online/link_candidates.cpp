#include "online/link_candidates.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_utils.h"

namespace quillet {
namespace {

// One forward pass for one attribute. The next search starts at the closing quote of the value
// just read, as a find that starts after the current selection would.
void CollectValues(std::string_view text, std::string_view marker, std::vector<std::string>& out) {
    constexpr std::size_t npos = std::string_view::npos;
    std::size_t from = 0;
    while (true) {
        const std::size_t s = FindIgnoreCase(text, marker, from);
        if (s == npos) {
            return;
        }
        const std::size_t valueStart = s + marker.size();
        const std::size_t e = text.find('"', valueStart);
        if (e == npos) {
            return;
        }
        const std::string_view value = text.substr(valueStart, e - valueStart);
        if (value.substr(0, 4) == "http") {
            out.push_back(ReplaceAll(value, "http://", ""));
        }
        from = e;
    }
}

}  // namespace

std::vector<std::string> CollectLinkCandidates(std::string_view text) {
    std::vector<std::string> out;
    CollectValues(text, "href=\"", out);
    CollectValues(text, "src=\"", out);
    return out;
}

}  // namespace quillet
