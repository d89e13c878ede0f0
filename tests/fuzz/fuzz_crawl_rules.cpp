// Feeds arbitrary pages to the crawl rules. The first line of the input is the start address,
// the rest is the text of every page fetched. Nothing may crash, the display order must hold
// every node once, and every local path that is accepted must lie below the chosen folder with
// no "." or ".." name, no empty name, no backslash and no control character in it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "online/crawl_rules.h"
#include "online/document_name.h"

namespace {

constexpr std::string_view kRoot = "/fuzz/root/";

void CheckBelowRoot(const quillet::CrawlPath& p) {
    if (!p.ok()) {
        if (!p.path.empty())
            std::abort();
        return;
    }
    const std::string& s = p.path;
    if (s.size() > 4095 || s.substr(0, kRoot.size()) != kRoot)
        std::abort();
    std::string_view rest = std::string_view(s).substr(kRoot.size());
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string_view::npos)
            end = rest.size();
        const std::string_view name = rest.substr(start, end - start);
        if (name.empty() || name == "." || name == ".." || name.size() > 255)
            std::abort();
        for (unsigned char c : name) {
            if (c < 0x20 || c == 0x7F || c == '\\')
                std::abort();
        }
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    std::string_view start = input.substr(0, newline);
    const std::string_view text =
        newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
    if (start.empty() || start.size() > 64)
        start = "host";

    // The values are views into the text, in document order.
    const quillet::LinkValues values = quillet::FindLinkValues(text);
    for (const auto* list : {&values.href, &values.src}) {
        const char* last = text.data();
        for (std::string_view v : *list) {
            if (v.data() < last || v.data() + v.size() > text.data() + text.size())
                std::abort();
            last = v.data();
        }
    }

    quillet::CrawlTree tree(start);
    for (int page = 0; page < 4 && tree.HasNext(); ++page) {
        const std::size_t id = tree.Advance();
        tree.MarkFetched(id);
        tree.AnalysePage(text);
    }
    if (tree.HasNext()) {
        tree.MarkFailed(tree.Advance(), "Not Found");
    }
    // Stopping and resuming gives back a whole tree as well.
    tree.StepBack();

    std::vector<bool> seen(tree.Count(), false);
    for (std::size_t i = 0; i < tree.Count(); ++i) {
        const std::size_t id = tree.IdAt(i);
        if (id >= tree.Count() || seen[id])
            std::abort();
        seen[id] = true;
    }
    for (std::size_t id = 0; id < tree.Count(); ++id) {
        const std::string& address = tree.Node(id).address;
        CheckBelowRoot(
            quillet::ResolvePageFile(address, start, kRoot, quillet::DocumentName(address)));
        CheckBelowRoot(quillet::ResolveNodeFile(address, start, kRoot));
    }
    // The raw text as a path below the folder, and as a document name.
    CheckBelowRoot(quillet::ResolveBelowRoot(kRoot, std::string(kRoot) + std::string(text), true));
    CheckBelowRoot(quillet::ResolvePageFile(std::string(start) + "/a.htm", start, kRoot, text));
    return 0;
}
