// The cost of the repetition analysis against the plain batch count, on one core:
//
//   bench_analysis time <folder> [rounds]   the batch rules over every web page of a tree, plain,
//                                          with exact repetitions, and with the fuzzy bands, the
//                                          three taken in turn round after round (default 5),
//                                          so that all meet the same load of a shared machine
//   bench_analysis memory <folder> <mode>  one pass of one mode (plain, exact, fuzzy) in a fresh
//                                          process, for its peak resident size
//   bench_analysis dump <folder> <mode>    one pass of exact or fuzzy, one line per file with its
//                                          segments (their number and a digest of their keys,
//                                          words and sections) and its words per band, then the
//                                          totals: two builds give the same analysis when their
//                                          dumps are the same
//
// Every pass reads the files from the system's cache as the batch run does (plain reads into one
// kept buffer, and a file of well-formed UTF-8 without a byte order mark counted from the bytes
// read, without decoding), counts them by the batch rules and, in the analysing modes, segments the
// counted texts and bands them in order. bench/run-analysis runs the whole set.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// Reads the file at path into buffer as the batch run does, with plain reads into memory kept
// from one file to the next, and gives the text to count: the bytes read when they are
// well-formed UTF-8 without a byte order mark, else the decoded text, kept in decoded.
std::string_view ReadPage(const fs::path& path, std::string& buffer, std::string& decoded) {
    std::size_t filled = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        for (;;) {
            if (buffer.size() < filled + 65536)
                buffer.resize(std::max(buffer.size() * 2, filled + 65536));
            const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
            if (got <= 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        ::close(fd);
    }
    const std::string_view view(buffer.data(), filled);
    const bool hasMark = view.starts_with("\xEF\xBB\xBF") || view.starts_with("\xFF\xFE") ||
                         view.starts_with("\xFE\xFF");
    if (!hasMark && IsValidUtf8(view))
        return view;
    decoded = DecodeDocument(view).text;
    return decoded;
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
    // Exact repetitions are found by the keys' fingerprints alone.
    segmenter.KeepKeys(mode == Mode::kFuzzy);
    RepetitionAnalysis analysis(delimiters, AnalysisOptions{.fuzzy = mode == Mode::kFuzzy});
    FileSegments segments;
    const CountedTextSink sink = SegmentInto(segmenter, segments);
    Pass pass;
    std::string buffer;
    std::string decoded;
    const auto start = std::chrono::steady_clock::now();
    for (const fs::path& f : files) {
        const std::string_view text = ReadPage(f, buffer, decoded);
        pass.megabytes += static_cast<double>(text.size()) / 1048576.0;
        const bool txt = f.extension() == ".txt";
        CountResult counts;
        if (mode == Mode::kPlain) {
            CountFileForBatch(text, txt, delimiters, true, counts);
        } else {
            segments.Clear();
            CountFileForBatch(text, txt, delimiters, true, counts, sink);
            analysis.AddFile(segments);
        }
        pass.counts += counts;
    }
    pass.seconds = Seconds(start);
    pass.bands = analysis.Totals();
    pass.distinct = analysis.DistinctSegments();
    return pass;
}

// A digest of a file's segments (FNV-1a over their keys, words and sections), so that two
// builds can be shown to cut and key every file alike.
std::uint64_t DigestOf(const FileSegments& segments) {
    std::uint64_t h = 1469598103934665603ull;
    auto add = [&h](std::string_view bytes) {
        for (char c : bytes)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    };
    for (const Segment& s : segments.segments) {
        add(segments.KeyOf(s));
        const std::string rest = "|" + std::to_string(s.words) + "|" +
                                 std::to_string(static_cast<int>(s.section)) + "\n";
        add(rest);
    }
    return h;
}

int RunDump(const fs::path& root, const std::string& name) {
    if (name != "exact" && name != "fuzzy") {
        std::fprintf(stderr, "unknown mode %s\n", name.c_str());
        return 2;
    }
    const DelimiterSet delimiters;
    Segmenter segmenter(delimiters, CountWordsWith(delimiters));
    RepetitionAnalysis analysis(delimiters, AnalysisOptions{.fuzzy = name == "fuzzy"});
    FileSegments segments;
    const CountedTextSink sink = SegmentInto(segmenter, segments);
    std::string buffer;
    std::string decoded;
    for (const fs::path& f : PagesOf(root)) {
        const std::string_view text = ReadPage(f, buffer, decoded);
        CountResult counts;
        segments.Clear();
        CountFileForBatch(text, f.extension() == ".txt", delimiters, true, counts, sink);
        const AnalysisCounts b = analysis.AddFile(segments);
        std::printf("%s %zu %016llx %lld %lld %lld %lld %lld %lld %lld\n",
                    f.lexically_relative(root).c_str(), segments.segments.size(),
                    static_cast<unsigned long long>(DigestOf(segments)),
                    static_cast<long long>(counts.TotalWords()), static_cast<long long>(b.newWords),
                    static_cast<long long>(b.fuzzy50), static_cast<long long>(b.fuzzy75),
                    static_cast<long long>(b.fuzzy85), static_cast<long long>(b.fuzzy95),
                    static_cast<long long>(b.repetitions));
    }
    const AnalysisCounts& t = analysis.Totals();
    std::printf(
        "totals: new %lld, 50-74 %lld, 75-84 %lld, 85-94 %lld, 95-99 %lld, "
        "repetitions %lld; %zu distinct segments\n",
        static_cast<long long>(t.newWords), static_cast<long long>(t.fuzzy50),
        static_cast<long long>(t.fuzzy75), static_cast<long long>(t.fuzzy85),
        static_cast<long long>(t.fuzzy95), static_cast<long long>(t.repetitions),
        analysis.DistinctSegments());
    return 0;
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
    // Each mode against the plain pass of its own round, which met the same load of the
    // machine: the median of those ratios moves less than the ratio of the medians when the
    // load changes from round to round.
    std::vector<double> ratios[3];
    for (int m = 0; m < 3; ++m) {
        for (int r = 0; r < rounds; ++r)
            ratios[m].push_back(times[m][r] / times[0][r]);
        std::sort(ratios[m].begin(), ratios[m].end());
    }
    for (auto& t : times)
        std::sort(t.begin(), t.end());
    for (int m = 0; m < 3; ++m) {
        const double best = times[m].front();
        const double median = times[m][times[m].size() / 2];
        std::printf(
            "%-8s best %7.3f s  median %7.3f s  %8.1f MB/s  x%.2f of plain (median), x%.2f "
            "(median of the rounds' ratios)\n",
            kModeNames[m], best, median, last[m].megabytes / best,
            median / times[0][times[0].size() / 2], ratios[m][ratios[m].size() / 2]);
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
    if (argc == 4 && std::strcmp(argv[1], "dump") == 0)
        return RunDump(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: bench_analysis time <folder> [rounds]\n"
                 "       bench_analysis memory <folder> <plain|exact|fuzzy>\n"
                 "       bench_analysis dump <folder> <exact|fuzzy>\n");
    return 2;
}
