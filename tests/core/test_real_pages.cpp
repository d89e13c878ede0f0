// Process and Count over real HTML that nobody here wrote: pages of the Python documentation
// that scripts/deps installs (python3.11-doc).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "count/batch_counter.h"
#include "count/counting_engine.h"
#include "extract/extraction.h"
#include "text/charset.h"

namespace fs = std::filesystem;
using namespace quillet;

namespace {

const fs::path kDocs = "/usr/share/doc/python3.11/html";

std::vector<fs::path> SomePages(std::size_t wanted) {
    std::vector<fs::path> pages;
    for (const auto& e : fs::recursive_directory_iterator(kDocs)) {
        if (e.is_regular_file() && e.path().extension() == ".html")
            pages.push_back(e.path());
    }
    std::sort(pages.begin(), pages.end());
    std::vector<fs::path> chosen;
    const std::size_t step = std::max<std::size_t>(1, pages.size() / wanted);
    for (std::size_t i = 0; i < pages.size() && chosen.size() < wanted; i += step) {
        chosen.push_back(pages[i]);
    }
    return chosen;
}

TEST(RealPages, ProcessAndCountKeepTheirInvariants) {
    ASSERT_TRUE(fs::is_directory(kDocs)) << "scripts/deps installs python3.11-doc";
    const std::vector<fs::path> pages = SomePages(60);
    ASSERT_GE(pages.size(), 50u);
    for (const fs::path& page : pages) {
        SCOPED_TRACE(page.string());
        std::ifstream in(page, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        DecodedDocument doc = DecodeDocument(bytes.str());
        EXPECT_TRUE(IsValidUtf8(doc.text));

        ProcessOptions o;
        o.sections = {true, true, true, true};
        o.fileName = page.string();
        ProcessedDocument processed = Process(doc.text, o);
        const std::vector<std::string_view> lines = processed.LineViews();
        const auto spans = FindSections(lines);
        for (const auto& span : spans)
            EXPECT_TRUE(span.found);

        // No marker line stands inside a section, so none is counted.
        for (const auto& span : spans) {
            for (std::size_t i = span.first; i < span.last; ++i) {
                EXPECT_NE(lines[i].substr(0, 18), "------------------") << lines[i];
            }
        }

        CountResult counts;
        CountDocument(lines, o.sections, DelimiterSet(), "55", counts);
        EXPECT_GT(counts.textWords, 0);
        EXPECT_GT(counts.charsWithSpaces, 0);
        EXPECT_LE(counts.charsWithoutSpaces, counts.charsWithSpaces);
        EXPECT_LE(counts.linesWithoutSpaces, counts.linesWithSpaces);
        EXPECT_LE(counts.TotalWords(), counts.charsWithoutSpaces);

        CountResult batch;
        CountFileForBatch(doc.text, false, DelimiterSet(), true, batch);
        EXPECT_GT(batch.textWords, 0);
        EXPECT_LE(batch.charsWithoutSpaces, batch.charsWithSpaces);
    }
}

std::string ReadPage(const fs::path& page) {
    std::ifstream in(page, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(RealPages, WebRulesBodyWordsAsAnIndependentCount) {
    // An independent count, by Python's own HTML parser and a tree of open elements, of the
    // words that a reader sees in the body: code and what the page marks as not to translate
    // left out, inline tags joining words. The web rules must agree within 1%, on both roads.
    ASSERT_TRUE(fs::is_directory(kDocs)) << "scripts/deps installs python3.11-doc";
    const std::vector<fs::path> pages = SomePages(80);
    ASSERT_GE(pages.size(), 50u);
    std::string command =
        std::string(QUILLET_PYTHON) + " " + QUILLET_FIXTURES + "/../core/web_body_words.py";
    std::int64_t processedWords = 0;
    std::int64_t batchWords = 0;
    std::int64_t classicWords = 0;
    for (const fs::path& page : pages) {
        command += " '" + page.string() + "'";
        const DecodedDocument doc = DecodeDocument(ReadPage(page));
        ProcessOptions o;
        o.sections = {true, true, true, true};
        o.fileName = page.string();
        o.rules = RuleSet::kWeb;
        CountResult counts;
        CountDocument(Process(doc.text, o).LineViews(), o.sections, DelimiterSet(), "55", counts);
        processedWords += counts.textWords;
        CountResult batch;
        CountFileForBatch(doc.text, false, DelimiterSet(), true, batch, RuleSet::kWeb);
        batchWords += batch.textWords;
        CountResult classic;
        CountFileForBatch(doc.text, false, DelimiterSet(), true, classic);
        classicWords += classic.textWords;
    }
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[64] = {};
    const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_TRUE(read);
    const std::int64_t independent = std::strtoll(buffer, nullptr, 10);
    ASSERT_GT(independent, 10000);
    EXPECT_EQ(processedWords, batchWords);
    EXPECT_NEAR(static_cast<double>(processedWords), static_cast<double>(independent),
                0.01 * static_cast<double>(independent));
    // The code samples of the documentation are a good part of its words, which the classic
    // rules count.
    EXPECT_GT(classicWords, processedWords + processedWords / 20);
    std::printf("body words of %zu pages: web %lld, independent %lld, classic %lld\n", pages.size(),
                static_cast<long long>(processedWords), static_cast<long long>(independent),
                static_cast<long long>(classicWords));
}

}  // namespace
