// Process and Count over real HTML that nobody here wrote: pages of the Python documentation
// that scripts/deps installs (python3.11-doc).

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
