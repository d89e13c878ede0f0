#include "batch/batch_run.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "analysis/bands.h"
#include "app/error.h"
#include "batch/memory_budget.h"
#include "locked_folder.h"
#include "summary/dbf_file.h"
#include "summary/summary_record.h"

namespace fs = std::filesystem;
using namespace quillet;

namespace {

class BatchRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("quillet-batch-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "tree");
        fs::create_directories(root_ / "work");
        std::ofstream(root_ / "work" / "config.ql1", std::ios::binary) << BuildSummaryTemplate();
        working_ = std::make_unique<SummaryWorkingFile>(
            SummaryWorkingFile::Create(root_ / "work" / "config.ql1", root_ / "work", "12:00:00"));
    }
    void TearDown() override {
        working_.reset();
        fs::remove_all(root_);
    }

    void Write(const std::string& relative, const std::string& text) {
        fs::path p = root_ / "tree" / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    std::string Tree() const { return (root_ / "tree").string(); }

    BatchOptions Options() const {
        BatchOptions o;
        o.folder = Tree();
        o.stamp = {"22/12/2026", "12:00:00"};
        o.date = std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{12},
                                             std::chrono::day{22}};
        o.prices = {"0.5", "0.1", "1"};
        return o;
    }

    // Column 0 of every row after the heading and title rows.
    std::vector<std::string> Labels() const {
        std::vector<std::string> labels;
        for (std::size_t r = 2; r < table_.RowCount(); ++r)
            labels.push_back(table_.Cell(0, r));
        return labels;
    }
    std::vector<std::string> Row(std::size_t r) const {
        std::vector<std::string> cells;
        for (std::size_t c = 0; c < table_.ColumnCount(); ++c)
            cells.push_back(table_.Cell(c, r));
        return cells;
    }

    fs::path root_;
    SummaryTable table_;
    std::unique_ptr<SummaryWorkingFile> working_;
};

TEST_F(BatchRunTest, EmptyFolder) {
    BatchOutcome out = RunBatch(table_, *working_, Options());
    const std::vector<std::string> expected = {
        "22/12/2026 12:00:00 Del: ", "Folder " + Tree() + "/", "SUBTOTAL",
        "TOTALS 0 files processed", "BUDGET in Euros"};
    EXPECT_EQ(Labels(), expected);
    for (std::size_t r = 4; r < table_.RowCount(); ++r) {
        for (std::size_t c = 1; c < 11; ++c)
            EXPECT_EQ(table_.Cell(c, r), "0");
    }
    EXPECT_EQ(out.status, "Status: OK");
    EXPECT_EQ(working_->RecordCount(), 1);  // the totals record
}

TEST_F(BatchRunTest, FoldersSubtotalsAndOrder) {
    Write("a.htm", "<p>one two</p>");
    Write("b.html", "<p>three</p>");
    Write("skip.gif", "not counted");
    Write("sub/c.txt", "four five six\r\nseven");
    Write("sub/D.TXT", "<b>eight</b>");
    Write("sub/deeper/e.xml", "<x>nine</x>");
    Write(".hidden.htm", "<p>ten</p>");
    std::vector<std::string> panels;
    BatchCallbacks cb;
    cb.panel2 = [&](std::string_view s) { panels.emplace_back(s); };
    BatchOutcome out = RunBatch(table_, *working_, Options(), cb);

    // Files of one folder come in reverse name order; the root's files need no subtotal first.
    const std::vector<std::string> expected = {
        "22/12/2026 12:00:00 Del: ",
        "Folder " + Tree() + "/",
        "b.html",
        "a.htm",
        ".hidden.htm",
        "SUBTOTAL",
        "Folder: " + FolderLabel(Tree() + "/sub/"),
        "D.TXT",
        "c.txt",
        "SUBTOTAL",
        "Folder: " + FolderLabel(Tree() + "/sub/deeper/"),
        "e.xml",
        "SUBTOTAL",
        "TOTALS 6 files processed",
        "BUDGET in Euros",
    };
    EXPECT_EQ(Labels(), expected);
    // D.TXT is counted as a text file, markup and all.
    EXPECT_EQ(Row(9)[1], "1");
    EXPECT_EQ(Row(9)[7], "12");
    EXPECT_EQ(Row(10)[1], "4");
    // The root folder's subtotal: three files of one line each.
    EXPECT_EQ(Row(7), (std::vector<std::string>{"SUBTOTAL", "4", "0", "0", "0", "0", "4", "15",
                                                "14", "3", "3"}));
    EXPECT_EQ(Row(15)[1], "10");  // totals
    EXPECT_EQ(Row(16)[1], "5");   // ten words at 0.5
    EXPECT_EQ(out.files, 6);
    EXPECT_EQ(working_->RecordCount(), 7);
    EXPECT_EQ(panels.back(), "Finished");
    EXPECT_NE(std::find(panels.begin(), panels.end(), "Procesing file: a.htm  14 bytes."),
              panels.end());
}

TEST_F(BatchRunTest, UnreadableFileGivesAnErrorRow) {
    Write("a.htm", "<p>one</p>");
    Write("b.htm", "<p>two words</p>");
    BatchCallbacks cb;
    int calls = 0;
    // The first file counted is b.htm; a.htm vanishes before its turn.
    cb.breathe = [&] {
        if (++calls == 4)
            fs::remove(root_ / "tree" / "a.htm");
    };
    BatchOutcome out = RunBatch(table_, *working_, Options(), cb);
    std::vector<std::string> labels = Labels();
    EXPECT_EQ(labels[3], "a.htm \u00A1Error: Cannot open file");
    EXPECT_EQ(labels[5], "TOTALS 2 files processed");
    EXPECT_EQ(Row(7)[1], "2");  // a.htm adds nothing to the totals
    EXPECT_EQ(out.errors, 1);
    EXPECT_EQ(out.status, "Status: 1 errors.");
    EXPECT_EQ(working_->RecordCount(), 2);  // b.htm and the totals
}

// A link that leads nowhere and a folder that cannot be read are not passed over in silence:
// each gives an error row and counts as an error, on one thread and on several.
TEST_F(BatchRunTest, BrokenLinkAndUnreadableFolderGiveErrorRows) {
    Write("a.htm", "<p>one</p>");
    Write("sub/b.htm", "<p>two words</p>");
    fs::create_symlink(root_ / "tree" / "gone.htm", root_ / "tree" / "broken.htm");
    // A broken link the mask leaves out is no page of the run.
    fs::create_symlink(root_ / "tree" / "gone.css", root_ / "tree" / "broken.css");
    const test::LockedFolder locked(root_ / "tree" / "locked");
    ASSERT_TRUE(locked.Refused()) << "the locked folder can still be read";
    const std::string lockedPath = Tree() + "/locked/";

    SummaryTable serial;
    for (const unsigned jobs : {1u, 4u}) {
        SCOPED_TRACE(jobs);
        table_ = SummaryTable();
        working_->Reset();
        BatchOptions o = Options();
        o.jobs = jobs;
        std::vector<std::string> failed;
        std::vector<std::string> folders;
        BatchCallbacks cb;
        cb.failed = [&](const std::string& path) { failed.push_back(path); };
        cb.folderFailed = [&](const std::string& folder, int error) {
            folders.push_back(folder + " " + std::to_string(error));
        };
        std::vector<std::string> panels;
        cb.panel3 = [&](std::string_view text) { panels.emplace_back(text); };
        const BatchOutcome out = RunBatch(table_, *working_, o, cb);
        const std::vector<std::string> expected = {
            "22/12/2026 12:00:00 Del: ",
            "Folder " + Tree() + "/",
            "broken.htm \u00A1Error: Cannot open file",
            "a.htm",
            "SUBTOTAL",
            "Folder: " + FolderLabel(lockedPath),
            "locked/ \u00A1Error: Cannot open folder",
            "SUBTOTAL",
            "Folder: " + FolderLabel(Tree() + "/sub/"),
            "b.htm",
            "SUBTOTAL",
            "TOTALS 3 files processed",
            "BUDGET in Euros",
        };
        EXPECT_EQ(Labels(), expected);
        EXPECT_EQ(out.files, 3);
        EXPECT_EQ(out.errors, 2);
        EXPECT_EQ(out.status, "Status: 2 errors.");
        EXPECT_EQ(failed, std::vector<std::string>{Tree() + "/broken.htm"});
        EXPECT_EQ(folders, std::vector<std::string>{lockedPath + " " + std::to_string(EACCES)});
        // The scan's count is of files: the folder it could not read is none.
        EXPECT_NE(std::find(panels.begin(), panels.end(), "3 files. 26 bytes."), panels.end());
        // Only the two pages that were read add to the sums and give records.
        EXPECT_EQ(Row(13)[6], "3");
        EXPECT_EQ(working_->RecordCount(), 3);
    }
}

// A run whose own folder cannot be read says so instead of counting nothing as a success.
TEST_F(BatchRunTest, UnreadableChosenFolderIsAnError) {
    const test::LockedFolder locked(root_ / "tree" / "locked");
    ASSERT_TRUE(locked.Refused()) << "the locked folder can still be read";
    BatchOptions o = Options();
    o.folder = locked.path().string();
    const BatchOutcome out = RunBatch(table_, *working_, o);
    const std::vector<std::string> expected = {"22/12/2026 12:00:00 Del: ",
                                               "Folder " + o.folder + "/",
                                               "locked/ \u00A1Error: Cannot open folder",
                                               "SUBTOTAL",
                                               "TOTALS 0 files processed",
                                               "BUDGET in Euros"};
    EXPECT_EQ(Labels(), expected);
    EXPECT_EQ(out.errors, 1);
    EXPECT_EQ(out.status, "Status: 1 errors.");
    // A folder that is not there at all is just as unreadable.
    table_ = SummaryTable();
    o.folder = Tree() + "/absent";
    EXPECT_EQ(RunBatch(table_, *working_, o).errors, 1);
    EXPECT_EQ(Labels()[2], "absent/ \u00A1Error: Cannot open folder");
}

TEST_F(BatchRunTest, AbortAfterSomeFiles) {
    for (char c = 'a'; c <= 'e'; ++c)
        Write(std::string(1, c) + ".htm", "<p>w</p>");
    BatchCallbacks cb;
    int asked = 0;
    std::vector<std::string> messages;
    cb.abortRequested = [&] { return ++asked > 2; };
    cb.message = [&](std::string_view m) { messages.emplace_back(m); };
    BatchOutcome out = RunBatch(table_, *working_, Options(), cb);
    EXPECT_TRUE(out.aborted);
    EXPECT_EQ(messages, std::vector<std::string>{"\u00A1\u00A1\u00A1PROCESS ABORTED!!!"});
    const std::vector<std::string> labels = Labels();
    EXPECT_EQ(labels[2], "e.htm");
    EXPECT_EQ(labels[3], "d.htm");
    EXPECT_EQ(labels[4], "SUBTOTAL");
    EXPECT_EQ(labels[5], "TOTALS 2 files processed");
    EXPECT_FALSE(table_.PaintingSuspended());
}

TEST_F(BatchRunTest, ParallelRunGivesTheSameRowsAndRecords) {
    for (int i = 0; i < 60; ++i) {
        Write("f" + std::to_string(i % 4) + "/p" + std::to_string(i) + ".htm",
              "<p>" + std::string(static_cast<std::size_t>(i % 7 + 1), 'w') + " x y</p>");
    }
    BatchOptions o = Options();
    RunBatch(table_, *working_, o);
    SummaryTable serial = table_;
    fs::path serialRecords = root_ / "serial.dbf";
    working_->ExportDbf(serialRecords);

    SummaryTable parallelTable;
    working_->Reset();
    o.jobs = 8;
    RunBatch(parallelTable, *working_, o);
    fs::path parallelRecords = root_ / "parallel.dbf";
    working_->ExportDbf(parallelRecords);

    ASSERT_EQ(parallelTable.RowCount(), serial.RowCount());
    for (std::size_t r = 0; r < serial.RowCount(); ++r) {
        for (std::size_t c = 0; c < 11; ++c) {
            EXPECT_EQ(parallelTable.Cell(c, r), serial.Cell(c, r)) << r << "," << c;
        }
    }
    auto bytes = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(bytes(parallelRecords), bytes(serialRecords));
}

TEST_F(BatchRunTest, AnalysisGetsEachCountedFilesSegmentsInRunOrderForEveryJobs) {
    // Pages sharing a menu and a footer, some large enough to take a share of a small budget
    // while the segments of the files counted ahead wait for the writing loop.
    const std::string shared = "<p>Home. About us. Contact the team.</p><p>All rights kept.</p>";
    for (int i = 0; i < 40; ++i) {
        std::string page = "<html><body>" + shared + "<p>Page " + std::to_string(i) + " text.";
        if (i % 10 == 3) {
            for (int k = 0; k < 4000; ++k)
                page += " Line " + std::to_string(k % 50) + " of a long page.\n";
        }
        Write("d" + std::to_string(i % 3) + "/p" + std::to_string(i) + ".htm",
              page + "</p></body></html>");
    }
    // A file that cannot be read has no segments either.
    fs::create_symlink(root_ / "nowhere.htm", root_ / "tree" / "broken.htm");
    BatchOptions o = Options();
    o.analysis = true;
    o.memoryBudget = 1 << 20;
    const DelimiterSet delimiters(BuildDelimiterSet(o.delimiters));
    std::vector<std::string> firstOrder;
    AnalysisCounts firstTotals;
    for (unsigned jobs : {1u, 8u}) {
        SCOPED_TRACE(jobs);
        SummaryTable table;
        working_->Reset();
        o.jobs = jobs;
        RepetitionAnalysis analysis(delimiters);
        std::vector<std::string> segmentedOrder;
        std::vector<std::string> countedOrder;
        BatchCallbacks cb;
        cb.segmented = [&](const std::string& path, const FileSegments& segments) {
            segmentedOrder.push_back(path);
            const AnalysisCounts bands = analysis.AddFile(segments);
            // The bands of a file add up to its segments' words.
            EXPECT_EQ(bands.Total(), segments.Words()) << path;
            EXPECT_GT(segments.Words(), 0) << path;
        };
        std::int64_t counted = 0;
        cb.counted = [&](const std::string& path, const CountResult& counts) {
            countedOrder.push_back(path);
            counted += counts.TotalWords();
        };
        RunBatch(table, *working_, o, cb);
        EXPECT_EQ(segmentedOrder, countedOrder);
        EXPECT_EQ(segmentedOrder.size(), 40u);
        EXPECT_EQ(analysis.Totals().Total(), counted);
        // The shared menu and footer are repetitions on every page after the first.
        EXPECT_GE(analysis.Totals().repetitions, 39 * 9);
        if (jobs == 1) {
            firstOrder = segmentedOrder;
            firstTotals = analysis.Totals();
        } else {
            EXPECT_EQ(segmentedOrder, firstOrder);
            EXPECT_EQ(analysis.Totals(), firstTotals);
        }
    }
}

TEST_F(BatchRunTest, RunWithoutAnalysisHandsOnNoSegments) {
    Write("a.htm", "<p>One two three.</p>");
    BatchCallbacks cb;
    int segmented = 0;
    cb.segmented = [&](const std::string&, const FileSegments&) { ++segmented; };
    int counted = 0;
    cb.counted = [&](const std::string&, const CountResult&) { ++counted; };
    RunBatch(table_, *working_, Options(), cb);
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(segmented, 0);
}

TEST_F(BatchRunTest, CaseTwinFoldersAndLinkLoops) {
    Write("Docs/a.htm", "<p>one</p>");
    Write("docs/b.htm", "<p>two</p>");
    fs::create_directory_symlink(root_ / "tree", root_ / "tree" / "Docs" / "loop");
    RunBatch(table_, *working_, Options());
    std::vector<std::string> labels = Labels();
    // Each folder forms one group with its own subtotal, and the link is not followed.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "SUBTOTAL"), 3);
    EXPECT_EQ(labels.back(), "BUDGET in Euros");
    EXPECT_EQ(labels[labels.size() - 2], "TOTALS 2 files processed");
}

TEST_F(BatchRunTest, FilesWithinTheMemoryBudget) {
    // A budget of 3 MB: a page of 1 MB needs more than that beside others and is counted
    // alone; one of 2 MB could not be held even alone and is an error row; the run goes on.
    const std::string line = "<p>" + std::string(1000, 'x') + " y</p>\n";
    auto page = [&](std::size_t lines) {
        std::string text;
        for (std::size_t i = 0; i < lines; ++i)
            text += line;
        return text;
    };
    Write("big.htm", page(2100));
    for (int i = 0; i < 6; ++i)
        Write("mid" + std::to_string(i) + ".htm", page(1050));
    for (int i = 0; i < 20; ++i)
        Write("small" + std::to_string(i) + ".htm", "<p>one two</p>");
    BatchOptions o = Options();
    o.memoryBudget = 3 << 20;
    std::vector<std::string> serial;
    for (unsigned jobs : {1u, 8u}) {
        SCOPED_TRACE(jobs);
        SummaryTable table;
        working_->Reset();
        o.jobs = jobs;
        std::vector<std::string> refused;
        int failed = 0;
        BatchCallbacks cb;
        cb.noMemory = [&](const std::string& path) { refused.push_back(path); };
        cb.failed = [&](const std::string&) { ++failed; };
        const BatchOutcome out = RunBatch(table, *working_, o, cb);
        EXPECT_EQ(out.errors, 1);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(refused, std::vector<std::string>{Tree() + "/big.htm"});
        std::vector<std::string> rows;
        for (std::size_t r = 2; r < table.RowCount(); ++r) {
            std::string row;
            for (std::size_t c = 0; c < table.ColumnCount(); ++c)
                row += table.Cell(c, r) + "|";
            rows.push_back(row);
        }
        EXPECT_NE(std::find(rows.begin(), rows.end(),
                            "big.htm \u00A1Error: Not enough memory to count the file|||||||||||"),
                  rows.end());
        EXPECT_NE(std::find(rows.begin(), rows.end(),
                            "TOTALS 27 files processed|12640|0|0|0|0|12640|"
                            "6312740|6306420|114800|114680|"),
                  rows.end())
            << testing::PrintToString(rows);
        if (serial.empty())
            serial = rows;
        else
            EXPECT_EQ(rows, serial);
    }
}

TEST_F(BatchRunTest, MemoryThatRunsOutEndsTheFileNotTheRun) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves far more address space than any limit";
#endif
    // The budget admits the page of 40 MB, but a limit of address space leaves room for only
    // part of what counting it takes: the allocation that fails ends that file alone.
    Write("big.htm", "<p>" + std::string(40 << 20, 'x') + "</p>");
    Write("small.htm", "<p>one two</p>");
    BatchOptions o = Options();
    o.memoryBudget = std::uint64_t{1} << 40;
    // Run in a child process started afresh, so that the limit ends with it and no memory that
    // earlier tests left to the allocator can be handed out instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto limited = [&] {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t pages = 0;
        statm >> pages;
        const rlimit limit{pages * 4096 + (60 << 20), pages * 4096 + (60 << 20)};
        setrlimit(RLIMIT_AS, &limit);
        std::string refused;
        BatchCallbacks cb;
        cb.noMemory = [&](const std::string& path) { refused = path; };
        const BatchOutcome out = RunBatch(table_, *working_, o, cb);
        const std::vector<std::string> labels = Labels();
        const bool right =
            out.errors == 1 && refused == Tree() + "/big.htm" &&
            std::find(labels.begin(), labels.end(), "small.htm") != labels.end() &&
            std::find(labels.begin(), labels.end(),
                      "big.htm \u00A1Error: Not enough memory to count the file") != labels.end();
        // The child made a folder of its own in its SetUp, named by its process, and ends here
        // without the TearDown that would remove it.
        TearDown();
        std::exit(right ? 0 : 1);
    };
    EXPECT_EXIT(limited(), testing::ExitedWithCode(0), "");
}

TEST_F(BatchRunTest, RefusesToStartWithBadSettings) {
    BatchOptions o = Options();
    o.kinds = {false, false, false, false, false, false};
    try {
        RunBatch(table_, *working_, o);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Please, select first one or more file extensions.");
    }
    o = Options();
    o.charsPerLine = "x";
    EXPECT_THROW(RunBatch(table_, *working_, o), Error);
    o = Options();
    o.prices.word = "abc";
    EXPECT_THROW(RunBatch(table_, *working_, o), Error);
    EXPECT_EQ(table_.RowCount(), 2u);  // nothing was appended
}

TEST(UnreadableFolderLabel, TheFolderNameWithASlash) {
    EXPECT_EQ(UnreadableFolderLabel("/home/ann/site/locked/"),
              "locked/ \u00A1Error: Cannot open folder");
    EXPECT_EQ(UnreadableFolderLabel("locked"), "locked/ \u00A1Error: Cannot open folder");
    EXPECT_EQ(UnreadableFolderLabel("/"), "/ \u00A1Error: Cannot open folder");
}

TEST(MemoryBudget, SharesAloneTogetherAndRefused) {
    MemoryBudget budget(10 << 20);
    std::uint64_t first = 0;
    // Counting 6 MB takes at least 12 MB: more than the whole budget.
    EXPECT_FALSE(budget.Take(6 << 20, first));
    // 4 MB may take 17 MB, more than the budget, but fits alone.
    ASSERT_TRUE(budget.Take(4 << 20, first));
    EXPECT_EQ(first, MemoryToCount(4 << 20));
    budget.Give(first);
    // Two shares of 5 MB fill the budget; a third waits until one is given back.
    ASSERT_TRUE(budget.Take(1 << 20, first));
    std::uint64_t second = 0;
    ASSERT_TRUE(budget.Take(1 << 20, second));
    EXPECT_EQ(first + second, std::uint64_t{10} << 20);
    std::atomic<bool> third{false};
    std::thread waiting([&] {
        std::uint64_t share = 0;
        if (budget.Take(1 << 20, share))
            third = true;
        budget.Give(share);
    });
    EXPECT_FALSE(third.load());
    budget.Give(first);
    waiting.join();
    EXPECT_TRUE(third.load());
    budget.Give(second);
}

TEST(FolderLabel, FromAFolderBoundaryWithinTheLast30Characters) {
    EXPECT_EQ(FolderLabel("/home/user/projects/website/en/products/"),
              "projects/website/en/products/");
    EXPECT_EQ(FolderLabel("/short/"), "short/");
    // When the only "/" among the last 30 characters is the closing one, cutting there would
    // leave nothing to show, so the 30 characters are shown as they are.
    EXPECT_EQ(FolderLabel("/abcdefghijklmnopqrstuvwxyz0123456789/"),
              "hijklmnopqrstuvwxyz0123456789/");
}

TEST(MatchesMask, PatternsIgnoreCase) {
    const std::string mask = ScannerMask(FileKinds{});
    EXPECT_EQ(mask, "*.htm,*.html,*.shtml,*.asp,*.sgm,*.sgml,*.xml,*.txt,");
    EXPECT_TRUE(MatchesMask("INDEX.HTM", mask));
    EXPECT_TRUE(MatchesMask("a.sgml", mask));
    EXPECT_FALSE(MatchesMask("a.htmx", mask));
    EXPECT_FALSE(MatchesMask("photo.gif", mask));
    EXPECT_EQ(ScannerMask({true, false, false, false, false, true}), "*.htm,*.html,*.txt,");
}

}  // namespace
