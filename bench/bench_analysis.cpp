// The cost of the repetition analysis against the plain batch count, on one core:
//
//   bench_analysis time <folder> [rounds]   the batch rules over every web page of a tree, plain,
//                                          with exact repetitions, and with the fuzzy bands, the
//                                          three taken in turn round after round (default 5),
//                                          so that all meet the same load of a shared machine
//   bench_analysis memory <folder> <mode>  one pass of one mode (plain, exact, fuzzy) in a fresh
//                                          process, for its peak resident size
//
// Every pass reads the files from the system's cache as the batch run does, counts them by the
// batch rules and, in the analysing modes, segments the counted texts and bands them in order.
// bench/run-analysis runs the whole set.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/bands.h"
#include "analysis/segments.h"
#include "count/batch_counter.h"
#include "text/charset.h"

using namespace quillet;
namespace fs = std::filesystem;

namespace {

enum class Mode { kPlain, kExact, kFuzzy };
constexpr const char* kModeNames[] = {"plain", "exact", "fuzzy"};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::vector<fs::path> PagesOf(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const auto ext = e.path().extension();
        if (e.is_regular_file() && (ext == ".html" || ext == ".htm" || ext == ".txt"))
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct Pass {
    double seconds = 0;
    double megabytes = 0;
    CountResult counts;
    AnalysisCounts bands;
    std::size_t distinct = 0;
};

Pass RunPass(const std::vector<fs::path>& files, Mode mode) {
    const DelimiterSet delimiters;
    Segmenter segmenter(delimiters, CountWordsWith(delimiters));
    RepetitionAnalysis analysis(delimiters, AnalysisOptions{.fuzzy = mode == Mode::kFuzzy});
    FileSegments segments;
    const CountedTextSink sink = SegmentInto(segmenter, segments);
    Pass pass;
    std::string raw;
    const auto start = std::chrono::steady_clock::now();
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        pass.megabytes += static_cast<double>(raw.size()) / 1048576.0;
        const DecodedDocument doc = DecodeDocument(raw);
        const bool txt = f.extension() == ".txt";
        CountResult counts;
        if (mode == Mode::kPlain) {
            CountFileForBatch(doc.text, txt, delimiters, true, counts);
        } else {
            segments.Clear();
            CountFileForBatch(doc.text, txt, delimiters, true, counts, sink);
            analysis.AddFile(segments);
        }
        pass.counts += counts;
    }
    pass.seconds = Seconds(start);
    pass.bands = analysis.Totals();
    pass.distinct = analysis.DistinctSegments();
    return pass;
}

void PrintBands(const Pass& pass) {
    const AnalysisCounts& b = pass.bands;
    std::printf(
        "         words %lld: new %lld, 50-74 %lld, 75-84 %lld, 85-94 %lld, 95-99 %lld, "
        "repetitions %lld; %zu distinct segments\n",
        static_cast<long long>(pass.counts.TotalWords()), static_cast<long long>(b.newWords),
        static_cast<long long>(b.fuzzy50), static_cast<long long>(b.fuzzy75),
        static_cast<long long>(b.fuzzy85), static_cast<long long>(b.fuzzy95),
        static_cast<long long>(b.repetitions), pass.distinct);
}

int RunTime(const fs::path& root, int rounds) {
    const std::vector<fs::path> files = PagesOf(root);
    std::vector<double> times[3];
    Pass last[3];
    for (int r = 0; r < rounds; ++r) {
        for (int m = 0; m < 3; ++m) {
            last[m] = RunPass(files, static_cast<Mode>(m));
            times[m].push_back(last[m].seconds);
        }
    }
    std::printf("%s: %zu files, %.1f MB, %d rounds\n", root.c_str(), files.size(),
                last[0].megabytes, rounds);
    for (auto& t : times)
        std::sort(t.begin(), t.end());
    for (int m = 0; m < 3; ++m) {
        const double best = times[m].front();
        const double median = times[m][times[m].size() / 2];
        std::printf("%-8s best %7.3f s  median %7.3f s  %8.1f MB/s  x%.2f of plain (median)\n",
                    kModeNames[m], best, median, last[m].megabytes / best,
                    median / times[0][times[0].size() / 2]);
        if (m != 0)
            PrintBands(last[m]);
    }
    return 0;
}

int RunMemory(const fs::path& root, const std::string& name) {
    const auto* found = std::find(std::begin(kModeNames), std::end(kModeNames), name);
    if (found == std::end(kModeNames)) {
        std::fprintf(stderr, "unknown mode %s\n", name.c_str());
        return 2;
    }
    const Pass pass = RunPass(PagesOf(root), static_cast<Mode>(found - std::begin(kModeNames)));
    std::printf("%-8s %7.3f s  peak RSS %7.1f MB\n", name.c_str(), pass.seconds, PeakRssMb());
    if (name != "plain")
        PrintBands(pass);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "time") == 0)
        return RunTime(argv[2], argc == 4 ? std::max(1, std::atoi(argv[3])) : 5);
    if (argc == 4 && std::strcmp(argv[1], "memory") == 0)
        return RunMemory(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: bench_analysis time <folder> [rounds]\n"
                 "       bench_analysis memory <folder> <plain|exact|fuzzy>\n");
    return 2;
}
