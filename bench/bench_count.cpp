// Throughput and peak memory of the counting road. Each run measures one case in a fresh
// process, so the peak resident size belongs to that case alone:
//
//   bench_count generate <case> <megabytes>   the input, generated in memory
//   bench_count tree <folder>                  the batch rules over every web page of a tree
//   bench_count threads <folder> <N>           the same pages, read into memory first, counted
//                                              on one thread and on N, rounds taken in turn
//   bench_count rules <folder>                 the same pages in memory, counted by the classic
//                                              and the web rules on both roads, rounds in turn
//   bench_count asian <folder> [ending]        the pages of a tree (those whose names end so) in
//                                              memory, counted under each Asian-script rule by
//                                              both roads, on one thread
//
// Cases: html (a realistic page mix), server (100,000 "<% %>" blocks per 10 MB), entities,
// alerts (one script with 50,000 alert( calls per 10 MB), run (one text run with no blank).
// Modes for generate: parse, process, batch; all are printed. bench/run runs the whole set.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "count/batch_counter.h"
#include "count/counting_engine.h"
#include "extract/extraction.h"
#include "html/html_parser.h"
#include "text/charset.h"

using namespace quillet;
namespace fs = std::filesystem;

namespace {

std::string Generate(const std::string& kind, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + 4096);
    std::size_t i = 0;
    if (kind == "html") {
        out += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n";
        while (out.size() < bytes) {
            ++i;
            out += "<meta name=\"keywords\" content=\"garden, tools " + std::to_string(i) +
                   "\">\n<div class=\"item\" id=\"i" + std::to_string(i) + "\"><h2>Spade number " +
                   std::to_string(i) +
                   "</h2>\n<p>A strong steel spade with an ash handle &amp; a caf&eacute; "
                   "finish &mdash; made to last.</p>\n"
                   "<img src=\"s.gif\" alt=\"A spade\" width=\"80\" height=\"80\">\n"
                   "<a href=\"s.htm\" onmouseover=\"window.status='See it'; return true\">more"
                   "</a>\n<form><input type=\"submit\" value=\"Order now\"><select><option>S"
                   "<option>M<option>L</select></form>\n"
                   "<% Response.Write(\"x\") %>\n<!-- item end -->\n"
                   "<script>function f(){ if (confirm(\"Sure?\")) alert(\"Done\"); }</script>\n"
                   "</div>\n";
        }
    } else if (kind == "server") {
        while (out.size() < bytes)
            out += "<p>text</p><% server code %>\n";
    } else if (kind == "entities") {
        while (out.size() < bytes)
            out += "<p>caf&eacute; &amp; cr&egrave;me &#233;&#x2014;</p>\n";
    } else if (kind == "alerts") {
        out += "<script>\n";
        while (out.size() < bytes)
            out += "alert(\"Message number here\");\n";
        out += "</script>\n";
    } else if (kind == "run") {
        out += "<p>";
        out.append(bytes, 'x');
        out += "</p>";
    } else {
        std::fprintf(stderr, "unknown case %s\n", kind.c_str());
        std::exit(2);
    }
    return out;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void Report(const char* what, const std::string& kind, double mb, double seconds) {
    std::printf("%-8s %-9s %8.1f MB %8.3f s %9.1f MB/s  peak RSS %7.1f MB\n", what, kind.c_str(),
                mb, seconds, mb / seconds, static_cast<double>(PeakRssKb()) / 1024.0);
}

// The ten result columns, so that runs of two builds can be compared for identical results.
void PrintColumns(const CountResult& counts) {
    std::printf("         columns");
    for (std::int64_t v : counts.Columns()) {
        std::printf(" %lld", static_cast<long long>(v));
    }
    std::printf("\n");
}

int RunGenerated(const std::string& kind, const std::string& mode, double megabytes) {
    const std::string text = Generate(kind, static_cast<std::size_t>(megabytes * 1024 * 1024));
    const double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    auto start = std::chrono::steady_clock::now();
    if (mode == "parse") {
        std::size_t tags = 0;
        TLegHtmlParser parser;
        parser.OnTag = [&](std::string_view, std::span<const HtmlAttributeView>) { ++tags; };
        parser.OnText = [&](std::string_view) { ++tags; };
        parser.ParseText(text);
        Report("parse", kind, mb, Seconds(start));
    } else if (mode == "process") {
        ProcessOptions o;
        o.sections = {true, true, true, true};
        ProcessedDocument doc = Process(text, o);
        CountResult counts;
        CountProcessed(doc, o.sections, DelimiterSet(), "55", counts);
        Report("process", kind, mb, Seconds(start));
        PrintColumns(counts);
        // A hash of the processed lines and their colours, to compare two builds' documents.
        std::uint64_t hash = 1469598103934665603ull;
        doc.ForEachLine([&](std::string_view line, TextColour colour) {
            for (char c : std::string(line) + '\n' + static_cast<char>(colour)) {
                hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
            }
        });
        std::printf("         document %zu lines, hash %016llx\n", doc.LineCount(),
                    static_cast<unsigned long long>(hash));
    } else if (mode == "batch") {
        CountResult counts;
        CountFileForBatch(text, false, DelimiterSet(), true, counts);
        Report("batch", kind, mb, Seconds(start));
        PrintColumns(counts);
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    return 0;
}

// The web pages of a tree, sorted.
std::vector<fs::path> PagesOf(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        auto ext = e.path().extension();
        if (e.is_regular_file() && (ext == ".html" || ext == ".htm" || ext == ".txt")) {
            files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// What a parallel batch run can reach on this machine at most: the pages are counted from
// memory, so there is no reading, no lock and nothing written that two threads share, and the
// time on N threads against one is what the cores themselves give. Rounds on one thread and on
// N are taken in turn, so both meet the same load of a shared machine.
int RunThreads(const fs::path& root, unsigned threads) {
    std::vector<std::string> pages;
    for (const fs::path& f : PagesOf(root)) {
        std::ifstream in(f, std::ios::binary);
        DecodedDocument doc = DecodeDocument(
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        pages.push_back(std::move(doc.text));
    }
    const DelimiterSet delimiters;
    auto countOn = [&](unsigned n) {
        std::atomic<std::size_t> next{0};
        std::atomic<long long> words{0};
        auto work = [&] {
            long long mine = 0;
            for (std::size_t i; (i = next++) < pages.size();) {
                CountResult counts;
                CountFileForBatch(pages[i], false, delimiters, true, counts);
                mine += counts.TotalWords();
            }
            words += mine;
        };
        auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> helpers;
        for (unsigned t = 1; t < n; ++t)
            helpers.emplace_back(work);
        work();
        for (std::thread& t : helpers)
            t.join();
        return std::pair{Seconds(start), words.load()};
    };
    std::vector<double> one, many;
    long long words = 0;
    for (int round = 0; round < 7; ++round) {
        auto [seconds, counted] = countOn(1);
        one.push_back(seconds);
        many.push_back(countOn(threads).first);
        words = counted;
    }
    std::sort(one.begin(), one.end());
    std::sort(many.begin(), many.end());
    std::printf("threads  %zu pages in memory, %lld words\n", pages.size(), words);
    std::printf("         1 thread   best %.3f s median %.3f s\n", one.front(),
                one[one.size() / 2]);
    std::printf("         %u threads  best %.3f s median %.3f s\n", threads, many.front(),
                many[many.size() / 2]);
    std::printf("         speed-up   best %.2f median %.2f\n", one.front() / many.front(),
                one[one.size() / 2] / many[many.size() / 2]);
    return 0;
}

// The two rule sets over the same pages, read into memory first, on both roads (Process and
// Count, and the batch rules). Rounds of the two are taken in turn, so both meet the same load
// of a shared machine; the best and the median round are printed, and the web rules' speed as
// a share of the classic rules'.
int RunRules(const fs::path& root) {
    std::vector<std::string> pages;
    double bytes = 0;
    for (const fs::path& f : PagesOf(root)) {
        if (f.extension() == ".txt")
            continue;
        std::ifstream in(f, std::ios::binary);
        DecodedDocument doc = DecodeDocument(
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        bytes += static_cast<double>(doc.text.size());
        pages.push_back(std::move(doc.text));
    }
    const double mb = bytes / 1048576.0;
    auto batchRound = [&](RuleSet rules, CountResult& total) {
        auto start = std::chrono::steady_clock::now();
        for (const std::string& page : pages) {
            CountResult counts;
            CountFileForBatch(page, false, DelimiterSet(), true, counts, rules);
            total += counts;
        }
        return Seconds(start);
    };
    auto processRound = [&](RuleSet rules, CountResult& total) {
        auto start = std::chrono::steady_clock::now();
        for (const std::string& page : pages) {
            ProcessOptions o;
            o.sections = {true, true, true, true};
            o.rules = rules;
            const ProcessedDocument doc = Process(page, o);
            CountResult counts;
            CountProcessed(doc, o.sections, DelimiterSet(), "55", counts);
            total += counts;
        }
        return Seconds(start);
    };
    std::printf("rules    %zu pages in memory, %.1f MB\n", pages.size(), mb);
    for (const char* road : {"batch", "process"}) {
        std::vector<double> classic, web;
        CountResult classicCounts, webCounts;
        for (int round = 0; round < 7; ++round) {
            CountResult c, w;
            const bool batch = std::strcmp(road, "batch") == 0;
            classic.push_back(batch ? batchRound(RuleSet::kClassic, c)
                                    : processRound(RuleSet::kClassic, c));
            web.push_back(batch ? batchRound(RuleSet::kWeb, w) : processRound(RuleSet::kWeb, w));
            classicCounts = c;
            webCounts = w;
        }
        std::sort(classic.begin(), classic.end());
        std::sort(web.begin(), web.end());
        std::printf("%-8s classic best %7.1f MB/s median %7.1f MB/s  %lld words\n", road,
                    mb / classic.front(), mb / classic[classic.size() / 2],
                    static_cast<long long>(classicCounts.TotalWords()));
        std::printf("%-8s web     best %7.1f MB/s median %7.1f MB/s  %lld words\n", road,
                    mb / web.front(), mb / web[web.size() / 2],
                    static_cast<long long>(webCounts.TotalWords()));
        std::printf("%-8s web / classic  best %.2f median %.2f\n", road,
                    classic.front() / web.front(),
                    classic[classic.size() / 2] / web[web.size() / 2]);
    }
    return 0;
}

int RunTree(const fs::path& root) {
    const std::vector<fs::path> files = PagesOf(root);
    double bytes = 0;
    auto start = std::chrono::steady_clock::now();
    CountResult total;
    for (const fs::path& f : files) {
        // The file is read straight into a string of its size, as any reader would.
        std::string raw(fs::file_size(f), '\0');
        std::ifstream in(f, std::ios::binary);
        in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
        raw.resize(static_cast<std::size_t>(in.gcount()));
        bytes += static_cast<double>(raw.size());
        DecodedDocument doc = DecodeDocument(raw);
        CountResult counts;
        CountFileForBatch(doc.text, f.extension() == ".txt", DelimiterSet(), true, counts);
        total += counts;
    }
    double seconds = Seconds(start);
    std::printf("tree     %zu files %8.1f MB %8.3f s %9.1f MB/s  %lld words\n", files.size(),
                bytes / 1048576.0, seconds, bytes / 1048576.0 / seconds,
                static_cast<long long>(total.TotalWords()));
    PrintColumns(total);
    return 0;
}

// The processor time of this thread, which the other work of a shared machine does not add to.
double ThreadClock() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double ThreadSeconds(double start) {
    return ThreadClock() - start;
}
constexpr int kAsianRounds = 15;

// Each Asian-script rule over the same pages, from memory, on one thread: the batch rules, the
// count of the already processed pages alone, and Process with its count. "usual" is the
// count without the Asian-script tally, as the roads counted before there were rules. Rounds of
// all rules are taken in turn so that each meets the same load of a shared machine; the best
// round of processor time is reported, in megabytes of the pages and, for the count alone, of the
// counted lines.
int RunAsian(const fs::path& root, const std::string& ending) {
    std::vector<std::string> pages;
    for (const fs::path& f : PagesOf(root)) {
        if (!f.filename().string().ends_with(ending))
            continue;
        std::ifstream in(f, std::ios::binary);
        pages.push_back(DecodeDocument(std::string(std::istreambuf_iterator<char>(in),
                                                   std::istreambuf_iterator<char>()))
                            .text);
    }
    ProcessOptions o;
    o.sections = {true, true, true, true};
    std::vector<ProcessedDocument> processed;
    double pageBytes = 0;
    double lineBytes = 0;
    for (const std::string& page : pages) {
        pageBytes += static_cast<double>(page.size());
        processed.push_back(Process(page, o));
        processed.back().ForEachLine([&](std::string_view line, TextColour) {
            lineBytes += static_cast<double>(line.size());
        });
    }
    const DelimiterSet delimiters;
    struct Mode {
        const char* name;
        bool usual;
        AsianRule rule;
        double batch = 1e9, count = 1e9, process = 1e9;
        std::int64_t batchWords = 0, countWords = 0, asianChars = 0;
    };
    std::vector<Mode> modes = {{"usual", true, AsianRule::kAsWritten}};
    for (AsianRule rule : kAsianRules)
        modes.push_back({AsianRuleName(rule).data(), false, rule});
    for (int round = 0; round < kAsianRounds; ++round) {
        for (Mode& m : modes) {
            auto start = ThreadClock();
            std::int64_t words = 0;
            for (const std::string& page : pages) {
                CountResult counts;
                AsianCounts asian;
                if (m.usual)
                    CountFileForBatch(page, false, delimiters, true, counts);
                else
                    CountFileForBatch(page, false, delimiters, BatchCountOptions{true, m.rule},
                                      counts, asian);
                words += counts.TotalWords();
            }
            m.batch = std::min(m.batch, ThreadSeconds(start));
            m.batchWords = words;

            start = ThreadClock();
            words = 0;
            std::int64_t chars = 0;
            for (const ProcessedDocument& doc : processed) {
                CountResult counts;
                AsianCounts asian;
                if (m.usual)
                    CountProcessed(doc, o.sections, delimiters, "55", counts);
                else
                    CountProcessed(doc, o.sections, delimiters, m.rule, "55", counts, asian);
                words += counts.TotalWords();
                chars += asian.Total();
            }
            m.count = std::min(m.count, ThreadSeconds(start));
            m.countWords = words;
            m.asianChars = chars;

            start = ThreadClock();
            for (const std::string& page : pages) {
                ProcessedDocument doc = Process(page, o);
                CountResult counts;
                AsianCounts asian;
                if (m.usual)
                    CountProcessed(doc, o.sections, delimiters, "55", counts);
                else
                    CountProcessed(doc, o.sections, delimiters, m.rule, "55", counts, asian);
            }
            m.process = std::min(m.process, ThreadSeconds(start));
        }
    }
    const double mb = pageBytes / 1048576.0;
    const double lineMb = lineBytes / 1048576.0;
    std::printf(
        "asian    %zu pages %.1f MB, %.1f MB of processed lines, best of %d rounds of processor "
        "time\n",
        pages.size(), mb, lineMb, kAsianRounds);
    std::printf("         %-11s %9s %9s %13s %9s %10s %10s %9s\n", "rule", "batch", "count",
                "count (lines)", "process", "words", "(batch)", "asian");
    for (const Mode& m : modes) {
        std::printf(
            "         %-11s %6.1f MB/s %6.1f MB/s %8.1f MB/s %6.1f MB/s %10lld %10lld %9lld\n",
            m.name, mb / m.batch, mb / m.count, lineMb / m.count, mb / m.process,
            static_cast<long long>(m.countWords), static_cast<long long>(m.batchWords),
            static_cast<long long>(m.asianChars));
    }
    const Mode& asWritten = modes[1];
    const Mode& characters = modes[2];
    std::printf("         characters / as-written: batch %.2f, count %.2f, process %.2f\n",
                asWritten.batch / characters.batch, asWritten.count / characters.count,
                asWritten.process / characters.process);
    std::printf("         as-written / usual:      batch %.2f, count %.2f, process %.2f\n",
                modes[0].batch / asWritten.batch, modes[0].count / asWritten.count,
                modes[0].process / asWritten.process);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "generate") == 0) {
        return RunGenerated(argv[2], argv[3], std::atof(argv[4]));
    }
    if (argc == 4 && std::strcmp(argv[1], "threads") == 0) {
        return RunThreads(argv[2], static_cast<unsigned>(std::max(1, std::atoi(argv[3]))));
    }
    if (argc == 3 && std::strcmp(argv[1], "rules") == 0) {
        return RunRules(argv[2]);
    }
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "asian") == 0) {
        return RunAsian(argv[2], argc == 4 ? argv[3] : "");
    }
    if (argc == 3 && std::strcmp(argv[1], "tree") == 0) {
        return RunTree(argv[2]);
    }
    std::fprintf(stderr,
                 "usage: bench_count generate <html|server|entities|alerts|run> "
                 "<parse|process|batch> <MB>\n       bench_count tree <folder>\n"
                 "       bench_count rules <folder>\n"
                 "       bench_count threads <folder> <N>\n"
                 "       bench_count asian <folder> [ending]\n");
    return 2;
}
