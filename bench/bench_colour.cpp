// Throughput and peak memory of the colouring plan, one case per process so that the peak
// resident size belongs to that case alone:
//
//   bench_colour <case> <megabytes> [utf16]
//
// Cases: html (a realistic page mix with some non-ASCII text), scripts (script blocks full of
// dialog calls), nested (one huge tag full of "<"), comments (many short comments), plain (text
// without markup). The ranges are handed over in batches as a worker would hand them; the time
// covers the whole run.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "colour/colouring_plan.h"

using namespace quillet;

namespace {

std::string Generate(const std::string& kind, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + 4096);
    std::size_t i = 0;
    auto fill = [&](const std::string& unit) {
        while (out.size() < bytes)
            out += unit;
    };
    if (kind == "html") {
        out += "<!DOCTYPE html>\n<html><head><meta name=\"k\" content=\"garden\">\n";
        while (out.size() < bytes) {
            ++i;
            out += "<div class=\"item\"><h2>Spade n\xC2\xBA " + std::to_string(i) +
                   " caf\xC3\xA9 \xF0\x9F\x98\x80</h2>\n<p>A strong steel spade.</p>\n"
                   "<img src=\"s.gif\" alt=\"A spade\" width=\"80\">\n"
                   "<a href=\"s.htm\" onmouseover=\"window.status='See it'; return true\">more"
                   "</a>\n<form><input type=\"submit\" value=\"Order now\"><select><option>S"
                   "<option>M<option>L</select></form>\n"
                   "<% Response.Write(\"x\") %>\n<!-- item end -->\n"
                   "<script>if (confirm(\"Sure?\")) alert(\"Done\");</script>\n</div>\n";
        }
    } else if (kind == "scripts") {
        fill("<script>alert('a'); prompt ('b'); x = \"<b>\";</script>\n");
    } else if (kind == "nested") {
        fill("<a <b ");
        out += ">";
    } else if (kind == "comments") {
        fill("<!-- c --> text\n");
    } else if (kind == "plain") {
        fill("words and more words\n");
    } else {
        std::fprintf(stderr, "unknown case %s\n", kind.c_str());
        std::exit(2);
    }
    return out;
}

double PeakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_colour <case> <megabytes> [utf16] [web]\n");
        return 2;
    }
    const std::string kind = argv[1];
    const std::size_t megabytes = std::strtoull(argv[2], nullptr, 10);
    const std::string page = Generate(kind, megabytes << 20);
    ColouringOptions options;
    for (int i = 3; i < argc; ++i) {
        if (std::string(argv[i]) == "utf16")
            options.unit = PositionUnit::kUtf16;
        else if (std::string(argv[i]) == "web")
            options.rules = RuleSet::kWeb;
    }

    std::size_t ranges = 0;
    std::size_t batches = 0;
    const auto start = std::chrono::steady_clock::now();
    ProduceColouring(page, options, [&](const ColourBatch& batch) {
        ranges += batch.ranges.size();
        ++batches;
        return true;
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mb = static_cast<double>(page.size()) / 1048576.0;
    std::printf(
        "colour   %-9s %8.1f MB %8.3f s %9.1f MB/s  %zu ranges in %zu batches  peak RSS %.1f MB\n",
        kind.c_str(), mb, seconds, mb / seconds, ranges, batches, PeakMegabytes());
    return 0;
}
