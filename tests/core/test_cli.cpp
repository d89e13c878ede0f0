// End-to-end runs of the real quillet-count binary on real files in a temporary folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "count/asian_rules.h"
#include "http_test_server.h"
#include "locked_folder.h"
#include "test_support.h"

namespace fs = std::filesystem;

#if defined(__has_feature)
#define QUILLET_HAS_ADDRESS_SANITIZER __has_feature(address_sanitizer)
#else
#define QUILLET_HAS_ADDRESS_SANITIZER 0
#endif

namespace {

struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quillet-cli-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // No user settings leak into the runs.
        ::setenv("QUILLET_INI", (dir_ / "none.ini").c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& name, const std::string& bytes) {
        fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // Runs quillet-count with args; prefix goes in front of the program (such as a command that
    // starts it with fewer rights).
    CommandRun Count(const std::string& args, const std::string& prefix = {}) {
        fs::path err = dir_ / "stderr.txt";
        std::string command =
            prefix + std::string(QUILLET_COUNT_BIN) + " " + args + " 2>" + err.string();
        CommandRun r;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            r.out.append(buffer, n);
        int raw = ::pclose(pipe);
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::ifstream in(err);
        std::ostringstream s;
        s << in.rdbuf();
        r.err = s.str();
        return r;
    }

    fs::path dir_;
};

std::string Fixture(const std::string& name) {
    return std::string(QUILLET_FIXTURES) + "/" + name;
}

TEST_F(CliTest, WorkedExampleProcessedAndCounted) {
    CommandRun r = Count("--all --no-detect --no-entities --processed " + Fixture("a.htm"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "------------------BEGIN META------------------------\n"
              "A test page\n\n"
              "------------------END META--------------------------\n"
              "------------------BEGIN ALT+W.STATUS----------------\n"
              "Logo\n\n"
              "------------------END ALT+W.STATUS------------------\n"
              "------------------BEGIN BUTTONS---------------------\n"
              "Send\n\n"
              "------------------END BUTTONS-----------------------\n"
              "------------------BEGIN JAVA------------------------\n"
              "Hi there\n\n"
              "------------------END JAVA--------------------------\n"
              "------------------BEGIN TEXT------------------------\n"
              "My page\nHello\nworld\n\n"
              "------------------END TEXT--------------------------\n");

    r = Count("--all --no-detect --no-entities --format json " + Fixture("a.htm"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"files\":[{\"file\":\"" + Fixture("a.htm") +
                         "\",\"textWords\":4,\"metaWords\":3,\"altWords\":1,\"buttonWords\":1,"
                         "\"javaWords\":2,\"totalWords\":11,\"charsWithSpaces\":44,"
                         "\"charsWithoutSpaces\":40,\"linesWithSpaces\":1,"
                         "\"linesWithoutSpaces\":1,\"delimiters\":\"\"}],"
                         "\"totals\":{\"textWords\":4,\"metaWords\":3,\"altWords\":1,"
                         "\"buttonWords\":1,\"javaWords\":2,\"totalWords\":11,"
                         "\"charsWithSpaces\":44,\"charsWithoutSpaces\":40,"
                         "\"linesWithSpaces\":1,\"linesWithoutSpaces\":1}}\n");
}

TEST_F(CliTest, BudgetCsvAndDelimiterOptions) {
    fs::path page = Write("p.html", "<p>well-known it's a/b</p>");
    CommandRun r = Count("--format csv --word-price 0.5 --currency Dollars " + page.string());
    EXPECT_EQ(r.status, 0);
    // Detection ticks ' - and / because they occur, so the text splits into six words.
    EXPECT_EQ(
        r.out,
        "file,textWords,metaWords,altWords,buttonWords,javaWords,totalWords,"
        "charsWithSpaces,charsWithoutSpaces,linesWithSpaces,linesWithoutSpaces,delimiters\r\n" +
            page.string() + ",6,0,0,0,0,6,19,17,1,1,'-/\r\n" + "TOTALS,6,0,0,0,0,6,19,17,1,1,\r\n" +
            "BUDGET in Dollars,3,0,0,0,0,3,0,0,0,0,\r\n");
    r = Count("--format csv --no-detect --delimiters - --user-delimiters \"'\" " + page.string());
    EXPECT_NE(r.out.find(",5,0,0,0,0,5,19,17,1,1,-'\r\n"), std::string::npos) << r.out;
}

TEST_F(CliTest, SettingsFileGivesTheDefaults) {
    fs::path ini = Write("q.ini",
                         "[options]\nwordprice=2\ncurrency=Pounds\nCharsperline=10\nuser=x\n"
                         "UserC=1\nEntities=0\n");
    fs::path page = Write("p.htm", "<p>axb caf&eacute; and some more words</p>");
    CommandRun r =
        Count("--format csv --settings " + ini.string() + " --currency Pounds " + page.string());
    EXPECT_EQ(r.status, 0) << r.err;
    // "x" splits axb; entities stay as written; 10 characters per line.
    EXPECT_NE(r.out.find(",7,0,0,0,0,7,35,30,4,3,x\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("BUDGET in Pounds,14,"), std::string::npos) << r.out;

    r = Count("--settings " + (dir_ / "missing.ini").string() + " " + page.string());
    EXPECT_EQ(r.status, 2);
}

TEST_F(CliTest, ErrorsNameTheFileAndTheRestIsCounted) {
    fs::path good = Write("good.htm", "<p>one two</p>");
    CommandRun r = Count((dir_ / "missing.htm").string() + " " + good.string() + " --format csv");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.htm"), std::string::npos);
    EXPECT_NE(r.out.find("good.htm,2,"), std::string::npos);

    EXPECT_EQ(Count("--chars-per-line 0 " + good.string()).status, 2);
    EXPECT_NE(Count("--chars-per-line 0 " + good.string()).err.find("Division by zero"),
              std::string::npos);
    EXPECT_EQ(Count("--bogus " + good.string()).status, 2);
    EXPECT_EQ(Count("").status, 2);
    EXPECT_EQ(Count("--format xml " + good.string()).status, 2);
    EXPECT_EQ(Count("--word-price abc " + good.string()).status, 2);
    EXPECT_EQ(Count("--help").status, 0);
}

TEST_F(CliTest, BadInputNeverCrashes) {
    std::string binary;
    for (int i = 0; i < 70000; ++i)
        binary += static_cast<char>((i * 7919) % 256);
    const std::pair<const char*, std::string> inputs[] = {
        {"empty.htm", ""},
        {"binary.htm", binary},
        {"nul.htm", std::string("<p>a\0b</p>\0<b>c", 16)},
        {"script.htm", "<p>x</p><script>alert(\"never ends\""},
        {"comment.htm", "<p>x</p><!-- never closed"},
        {"tag.htm", "<p>x</p><a href=\"never"},
        {"server.htm", "<p>x</p><% never closed"},
        {"invalid.htm", "<p>caf\xE9 na\xEFve \xFF\xFE</p>"},
    };
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        CommandRun r = Count("--all --format csv " + Write(name, bytes).string());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(name), std::string::npos);
    }
    // Windows-1252 text is decoded, so the accented words count as single words.
    CommandRun r = Count("--format csv " + (dir_ / "invalid.htm").string());
    EXPECT_NE(r.out.find("invalid.htm,3,"), std::string::npos) << r.out;
}

TEST_F(CliTest, LargeFileIsCountedInFull) {
    // 100 MB of markup with a word in every paragraph.
    const std::string unit = "<p class=\"x\">word &amp; <b>more</b></p>\n";
    const std::size_t repeats = (100u << 20) / unit.size();
    {
        std::ofstream out(dir_ / "big.htm", std::ios::binary);
        std::string block;
        for (int i = 0; i < 1000; ++i)
            block += unit;
        for (std::size_t i = 0; i < repeats / 1000; ++i)
            out << block;
    }
    CommandRun r = Count("--format csv " + (dir_ / "big.htm").string());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t words = repeats / 1000 * 1000 * 3;
    EXPECT_NE(r.out.find("big.htm," + std::to_string(words) + ","), std::string::npos) << r.out;
}

TEST_F(CliTest, OneFileCountsAlikeAloneAndInAFolderRun) {
    // A file with LF line breaks and a script body long enough to be cut into lines: where the
    // cuts fall depends on the line breaks, and here a cut would part the call "alert (".
    fs::create_directories(dir_ / "folder");
    const fs::path page = dir_ / "folder" / "lf-only-long-script.htm";
    fs::copy_file(Fixture("lf-only-long-script.htm"), page);
    // The CSV record of the page, without its name and delimiters.
    auto record = [&](const CommandRun& r) {
        const std::size_t at = r.out.find(page.string() + ",");
        EXPECT_NE(at, std::string::npos) << r.out;
        const std::size_t from = at + page.string().size() + 1;
        return r.out.substr(from, r.out.find("\r\n", from) - from);
    };
    const CommandRun alone = Count("--no-progress --all --no-detect --format csv " + page.string());
    const CommandRun folder = Count("--no-progress --format csv " + (dir_ / "folder").string());
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(folder.status, 0) << folder.err;
    // Three words of text and the two of the message; both roads read the same characters.
    EXPECT_EQ(record(alone), "3,0,0,0,2,5,22,19,1,1,");
    EXPECT_EQ(record(folder), record(alone));
}

TEST_F(CliTest, RulesChooseWhatIsCountedAndTheStampRowNamesTheWebRules) {
    // A page on which the two rule sets differ in every section they read: a viewport meta and
    // a description, a tooltip, words split by inline tags, a code sample, a span not to
    // translate and a hidden input beside a button.
    fs::create_directories(dir_ / "folder");
    const fs::path page = dir_ / "folder" / "rules-differ.htm";
    fs::copy_file(Fixture("rules-differ.htm"), page);
    auto record = [&](const CommandRun& r) {
        const std::size_t at = r.out.find(page.string() + ",");
        EXPECT_NE(at, std::string::npos) << r.out << r.err;
        const std::size_t from = at + page.string().size() + 1;
        return r.out.substr(from, r.out.find("\r\n", from) - from);
    };
    const std::string single = "--no-progress --all --no-detect --format csv ";
    // Classic: "Rules", "H", "2", "O is wa", "t", "er", the code and the span, 13 words; both
    // meta contents; no tooltip; the hidden value and the button.
    EXPECT_EQ(record(Count(single + page.string())), "13,3,0,2,0,18,79,73,2,2,");
    EXPECT_EQ(record(Count(single + "--rules classic " + page.string())),
              "13,3,0,2,0,18,79,73,2,2,");
    // Web: "Rules" and "H2O is water"; the description; the tooltip; the button alone.
    const CommandRun web = Count(single + "--rules web " + page.string());
    EXPECT_EQ(web.status, 0) << web.err;
    EXPECT_EQ(record(web), "4,2,2,1,0,9,39,35,1,1,");
    EXPECT_EQ(record(Count(single + "--rules=web " + page.string())), record(web));
    // The folder run counts the page as the single file is counted, by the same rules.
    const std::string folder = (dir_ / "folder").string();
    EXPECT_EQ(record(Count("--no-progress --format csv --rules web " + folder)), record(web));
    EXPECT_EQ(record(Count("--no-progress --format csv " + folder)), "13,3,0,2,0,18,79,73,2,2,");

    // The stamp row names the web rules and only them.
    auto stamps = [&](const std::string& args) {
        const CommandRun r = Count("--no-progress --format txt " + args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> found;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" Del: ") != std::string::npos)
                found.push_back(line.substr(0, line.find('\t')));
        }
        return found;
    };
    for (const std::string& args : {page.string(), folder}) {
        SCOPED_TRACE(args);
        const std::vector<std::string> classic = stamps(args);
        ASSERT_EQ(classic.size(), 1u);
        EXPECT_EQ(classic[0].find("Rules"), std::string::npos) << classic[0];
        EXPECT_TRUE(classic[0].ends_with(" Del: ")) << classic[0];
        const std::vector<std::string> webStamps = stamps("--rules web " + args);
        ASSERT_EQ(webStamps.size(), 1u);
        EXPECT_TRUE(webStamps[0].ends_with(" Del:  Rules: web")) << webStamps[0];
    }

    // The settings file gives the default, and a bad name is a usage error.
    const fs::path ini = Write("web.ini", "[options]\nRules=web\n");
    EXPECT_EQ(record(Count(single + "--settings " + ini.string() + " " + page.string())),
              record(web));
    const CommandRun bad = Count("--rules modern " + page.string());
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err,
              "quillet-count: --rules takes classic or web, not 'modern'\n"
              "Try 'quillet-count --help'.\n");
}

TEST_F(CliTest, FilesThatCannotBeHeldTogetherWaitAndOneThatCannotBeHeldIsAnError) {
#if defined(__SANITIZE_ADDRESS__) || QUILLET_HAS_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer reserves far more address space than the limit";
#endif
    // Under a limit of 100 MB of address space the pages of 15 MB can be counted one at a
    // time, not together, and the page of 48 MB not at all: it is an error row, and the run
    // counts the others and says which one it could not count.
    fs::create_directories(dir_ / "folder");
    auto writePage = [&](const std::string& name, int megabytes) {
        std::ofstream out(dir_ / "folder" / name, std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < megabytes; ++i)
            out << "<p>" << block << " y</p>\n";
    };
    writePage("big.htm", 48);
    for (const char* name : {"mid0.htm", "mid1.htm", "mid2.htm"})
        writePage(name, 15);
    Write("folder/small.htm", "<p>one two three</p>");
    const std::string limit = "prlimit --as=" + std::to_string(100 << 20) + " ";
    const std::string big = (dir_ / "folder" / "big.htm").string();
    const std::string small = (dir_ / "folder" / "small.htm").string();
    const std::string refused = "quillet-count: " + big + ": Not enough memory to count the file\n";
    for (const std::string jobs : {"1", "4", "64"}) {
        SCOPED_TRACE(jobs);
        CommandRun r = Count(
            "--no-progress --format csv --jobs " + jobs + " " + (dir_ / "folder").string(), limit);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, refused);
        for (const char* name : {"mid0.htm", "mid1.htm", "mid2.htm"})
            EXPECT_NE(r.out.find(std::string(name) + ",30,0,0,0,0,30,"), std::string::npos)
                << r.out;
        EXPECT_NE(r.out.find(small + ",3,0,0,0,0,3,"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(big), std::string::npos) << r.out;
        r = Count("--no-progress --jobs " + jobs + " " + (dir_ / "folder").string(), limit);
        EXPECT_NE(r.out.find("\nbig.htm \u00A1Error: Not enough memory to count the file\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("TOTALS 5 files processed"), std::string::npos) << r.out;
    }
    // Without the limit every page is counted.
    CommandRun r = Count("--no-progress --format csv " + (dir_ / "folder").string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(big + ",96,0,0,0,0,96,"), std::string::npos) << r.out;
    // Counted alone, the large page is refused the same way and the next one is counted.
    r = Count("--format csv " + big + " " + small, limit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, refused);
    EXPECT_NE(r.out.find(small + ",3,0,0,0,0,3,"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(big + ","), std::string::npos) << r.out;
}

TEST_F(CliTest, FolderRunsAppendToOneSummary) {
    Write("a.htm", "<p>one two</p>");
    fs::create_directories(dir_ / "site" / "sub");
    Write("site/index.html", "<p>alpha beta gamma</p>");
    Write("site/notes.txt", "plain words here");
    Write("site/sub/page.asp", "<p>delta</p>");
    const std::string site = (dir_ / "site").string();
    CommandRun r = Count("--no-progress --word-price 1 " + (dir_ / "a.htm").string() + " " + site);
    EXPECT_EQ(r.status, 0) << r.err;
    // Column 0 of every row: the single file's block, then the batch run's.
    std::vector<std::string> labels;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::size_t end = line.find("  ");
        labels.push_back(line.substr(0, end));
    }
    ASSERT_EQ(labels.size(), 15u) << r.out;
    EXPECT_EQ(labels[0], "File info");
    EXPECT_EQ(labels[1], "Quillet 2.2 Summary");
    EXPECT_NE(labels[2].find(" Del:"), std::string::npos);
    EXPECT_EQ(labels[3], "a.htm");
    EXPECT_EQ(labels[4], "BUDGET in Euros");
    EXPECT_EQ(labels[6], "Folder " + site + "/");
    EXPECT_EQ(labels[7], "notes.txt");
    EXPECT_EQ(labels[8], "index.html");
    EXPECT_EQ(labels[9], "SUBTOTAL");
    EXPECT_EQ(labels[10].substr(0, 8), "Folder: ");
    EXPECT_EQ(labels[11], "page.asp");
    EXPECT_EQ(labels[13], "TOTALS 3 files processed");

    // Only the chosen kinds, only the top folder; any number of jobs gives the same rows.
    r = Count("--no-progress --format csv --ext txt --no-subfolders " + site);
    EXPECT_NE(r.out.find("notes.txt,3,"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("index.html"), std::string::npos);
    CommandRun one = Count("--no-progress --format txt --jobs 1 " + site);
    CommandRun many = Count("--no-progress --format txt --jobs 8 " + site);
    auto withoutStamp = [](const std::string& s) { return s.substr(s.find("Folder")); };
    EXPECT_EQ(withoutStamp(one.out), withoutStamp(many.out));
}

TEST_F(CliTest, ExportsReadBackWithRealReaders) {
    fs::create_directories(dir_ / "site");
    Write("site/a.htm", "<p>one two</p>");
    Write("site/b.htm", "<p>three</p>");
    const std::string site = (dir_ / "site").string();
    const fs::path dbf = dir_ / "out.dbf";
    ASSERT_EQ(Count("--no-progress --format dbf -o " + dbf.string() + " " + site).status, 0);
    const fs::path xlsx = dir_ / "out.xlsx";
    ASSERT_EQ(Count("--no-progress --format xlsx -o " + xlsx.string() + " " + site).status, 0);
    const fs::path script = Write("read.py",
                                  "import sys, dbfread, openpyxl\n"
                                  "t = dbfread.DBF(sys.argv[1])\n"
                                  "print(len(t), [(r['FILENAME'].split('/')[-1], r['TOTALWORDS'])"
                                  " for r in t])\n"
                                  "ws = openpyxl.load_workbook(sys.argv[2]).active\n"
                                  "print(ws['A1'].value, ws['A2'].value, ws.max_row)\n");
    FILE* pipe = ::popen((std::string(QUILLET_PYTHON) + " " + script.string() + " " + dbf.string() +
                          " " + xlsx.string())
                             .c_str(),
                         "r");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(out,
              "3 [('b.htm', 1), ('a.htm', 2), ('TOTALS', 3)]\n"
              "File info Quillet 2.2 Summary 9\n");
    EXPECT_EQ(Count("--format xlsx " + site).status, 2);  // binary formats need -o
}

TEST_F(CliTest, WebAddressesAreDownloadedAndCounted) {
    quillet::test::HttpTestServer server;
    server.Route("/shop/page.html",
                 {"HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=iso-8859-1\r\n",
                  "<meta content=\"caf\xE9 menu\"><p>caf\xE9 cr\xE8me br\xFBl\xE9"
                  "e</p>"});
    server.Route("/gone.html", {"HTTP/1.0 404 Not Found\r\n", "no"});
    CommandRun r =
        Count("--no-progress --all --format csv http://" + server.Address("/shop/page.html"));
    EXPECT_EQ(r.status, 0) << r.err;
    // Decoded with the server's charset: every accented letter is one character.
    EXPECT_NE(r.out.find("/shop/page.html,3,2,0,0,0,5,26,23,"), std::string::npos) << r.out;
    ASSERT_FALSE(server.Requests().empty());
    EXPECT_EQ(server.Requests()[0].substr(0, 30), "GET /shop/page.html HTTP/1.0\r\n");

    r = Count("--no-progress http://" + server.Address("/gone.html"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Not Found"), std::string::npos) << r.err;
}

// The summary names a downloaded page as the Document window does after Download URL: by its
// document name. An address that ends in "/" would otherwise leave the file row without a name,
// and one with a query would carry the query into it.
TEST_F(CliTest, DownloadedPagesAreNamedInTheSummaryByTheirDocumentName) {
    quillet::test::HttpTestServer server;
    server.Route("/", {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n", "<p>Home page</p>"});
    server.Route("/docs/page.html?x=1",
                 {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n", "<p>One two three</p>"});
    const struct {
        std::string path;
        std::string row;
    } cases[] = {
        {"/", "document.htm\t2\t"},
        {"/docs/page.html?x=1", "page.html\t3\t"},
    };
    for (const auto& c : cases) {
        const CommandRun r = Count("--no-progress --format txt http://" + server.Address(c.path));
        EXPECT_EQ(r.status, 0) << c.path << r.err;
        EXPECT_NE(r.out.find("\r\n" + c.row), std::string::npos) << c.path << "\n" << r.out;
    }
}

// The bytes of a download are shown as the progress of a folder run is: on a terminal, or when
// asked for. Standard error kept in a file or a pipe gets the messages alone, without the
// carriage returns and the escapes that redraw the line.
TEST_F(CliTest, DownloadProgressStandsOnlyOnATerminal) {
    quillet::test::HttpTestServer server;
    server.Route("/page.html", {"HTTP/1.0 200 OK\r\n", "<p>three short words</p>"});
    const std::string address = "http://" + server.Address("/page.html");
    CommandRun r = Count(address);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = Count("--progress " + address);
    EXPECT_EQ(r.status, 0) << r.err;
    // The server announces no length, so the bytes so far stand alone.
    EXPECT_NE(r.err.find("Downloading " + address + ": 24 bytes"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("-1"), std::string::npos) << r.err;
}

// A folder that cannot be read is an error, said on standard error and in the exit status, also
// when it is the only argument; so is a link among the pages that leads nowhere.
TEST_F(CliTest, UnreadableFoldersAndBrokenLinksAreErrors) {
    Write("a.htm", "<p>one two</p>");
    fs::create_symlink(dir_ / "gone.htm", dir_ / "broken.htm");
    const quillet::test::LockedFolder locked(dir_ / "locked");
    ASSERT_TRUE(locked.Refused()) << "the locked folder can still be read";
    const std::string prefix = quillet::test::LockedFolder::ChildPrefix();
    const std::string lockedPath = locked.path().string() + "/";

    CommandRun r = Count("--no-progress " + locked.path().string(), prefix);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quillet-count: " + lockedPath + ": Cannot open folder " + lockedPath +
                         ": Permission denied\n");
    EXPECT_NE(r.out.find("locked/ \u00A1Error: Cannot open folder"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("TOTALS 0 files processed"), std::string::npos) << r.out;

    // In a tree: each error once, and the page that can be read is counted.
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        r = Count("--no-progress --format csv --jobs " + std::string(jobs) + " " + dir_.string(),
                  prefix);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quillet-count: " + (dir_ / "broken.htm").string() +
                             ": Cannot open file " + (dir_ / "broken.htm").string() +
                             "\nquillet-count: " + lockedPath + ": Cannot open folder " +
                             lockedPath + ": Permission denied\n");
        EXPECT_NE(r.out.find((dir_ / "a.htm").string() + ",2,"), std::string::npos) << r.out;
    }
}

// Runs a Python script with arguments and gives its exit status and standard output.
CommandRun Python(const fs::path& script, const std::string& args) {
    CommandRun r;
    FILE* pipe = ::popen(
        (std::string(QUILLET_PYTHON) + " " + script.string() + " " + args + " 2>&1").c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        r.out.append(buffer, n);
    const int raw = ::pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// Every export read back by a strict reader of its kind: the file name, whose byte 0xE9 is not
// UTF-8, must come out as "caf" U+FFFD ".htm", and its two words must have been counted, so the
// file was opened by its real name.
constexpr const char* kStrictReader = R"(
import csv, html.parser, io, json, sys, dbfread, openpyxl
kind, path = sys.argv[1], sys.argv[2]
name = 'caf\ufffd.htm'
if kind == 'xlsx':
    rows = [[c.value for c in row] for row in openpyxl.load_workbook(path).active.iter_rows()]
    found = [r for r in rows if r[0] == name]
    assert found and found[0][1] == '2', rows
elif kind == 'dbf':
    records = list(dbfread.DBF(path, encoding='utf-8', char_decode_errors='strict'))
    assert [r['TEXTWORDS'] for r in records if r['FILENAME'].endswith('/' + name)] == [2], records
else:
    text = open(path, 'rb').read().decode('utf-8', errors='strict')
    if kind == 'json':
        files = json.loads(text, strict=True)['files']
        assert [f['textWords'] for f in files if f['file'].endswith(name)] == [2], files
    elif kind == 'csv':
        rows = list(csv.reader(io.StringIO(text, newline='')))
        assert [r[1] for r in rows if r[0].endswith(name)] == ['2'], rows
    elif kind == 'html':
        cells = []
        class Cells(html.parser.HTMLParser):
            def handle_data(self, data):
                cells.append(data)
        Cells(convert_charrefs=True).feed(text.lstrip('\ufeff'))
        assert name in cells, cells
    else:
        assert name in text, text
print('ok')
)";

TEST_F(CliTest, NamesThatAreNotUtf8LeaveAsReplacementCharacters) {
    fs::create_directories(dir_ / "site");
    Write("site/caf\xE9.htm", "<p>one two</p>");
    Write("site/b.htm", "<p>three</p>");
    const std::string site = "'" + (dir_ / "site").string() + "'";
    const fs::path script = Write("strict.py", kStrictReader);
    for (const char* format : {"table", "json", "csv", "txt", "html", "qls", "xlsx", "dbf"}) {
        SCOPED_TRACE(format);
        const fs::path out = dir_ / (std::string("out.") + format);
        CommandRun r = Count(std::string("--no-progress --format ") + format + " -o " +
                             out.string() + " " + site);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Python(script, std::string(format) + " " + out.string()).out, "ok\n");
        if (std::string(format) == "xlsx" || std::string(format) == "dbf")
            continue;
        // The same on standard output, for the file named alone.
        r = Count(std::string("--no-progress --format ") + format + " '" +
                  (dir_ / "site" / "caf\xE9.htm").string() + "' > " + out.string());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Python(script, std::string(format) + " " + out.string()).out, "ok\n");
    }
    // An error names such a file in UTF-8 too.
    CommandRun r = Count("'" + (dir_ / "gon\xE9.htm").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("gon\xEF\xBF\xBD.htm: Cannot open file"), std::string::npos) << r.err;
}

// A file-size limit stands in for a full disk: writes beyond it fail (the program ignores
// SIGXFSZ, which would otherwise end it), and the file that was there must stay as it was.
TEST_F(CliTest, AnOutputFileIsReplacedOnlyWhenComplete) {
    fs::create_directories(dir_ / "site");
    for (int i = 0; i < 40; ++i)
        Write("site/page" + std::to_string(i) + ".htm", "<p>some words here</p>");
    for (const char* format : {"json", "csv", "table", "txt", "html", "qls", "xlsx", "dbf"}) {
        SCOPED_TRACE(format);
        const fs::path out = Write(std::string("kept.") + format, "the old file");
        CommandRun r = Count(std::string("--no-progress --format ") + format + " -o " +
                                 out.string() + " " + (dir_ / "site").string(),
                             "ulimit -f 2; ");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("Cannot create file " + out.string()), std::string::npos) << r.err;
        // The spreadsheet library's own report is not shown; its reason is in our message.
        EXPECT_EQ(r.err.find("[ERROR]"), std::string::npos) << r.err;
        EXPECT_EQ(quillet::test::ReadBytes(out), "the old file");
    }
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    CommandRun r = Count("--no-progress --format xlsx -o " + (dir_ / "x.xlsx").string() + " " +
                             (dir_ / "site").string(),
                         "ulimit -f 2; ");
    EXPECT_EQ(r.err, "quillet-count: Cannot create file " + (dir_ / "x.xlsx").string() +
                         ": File too large\n");
}

// The processed text goes where -o names, as every other output does, and standard output
// stays empty; the file holds the documents in the order given.
TEST_F(CliTest, ProcessedTextIsWrittenToTheOutputFile) {
    const fs::path first = Write("first.htm", "<p>one two</p>");
    const fs::path second = Write("second.htm", "<p>three</p>");
    const fs::path target = dir_ / "processed.txt";
    const CommandRun r =
        Count("--processed -o " + target.string() + " " + first.string() + " " + second.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::ifstream in(target, std::ios::binary);
    std::ostringstream written;
    written << in.rdbuf();
    const std::string text = written.str();
    const std::size_t one = text.find("one two\n");
    const std::size_t three = text.find("three\n");
    EXPECT_NE(one, std::string::npos) << text;
    EXPECT_NE(three, std::string::npos) << text;
    EXPECT_LT(one, three) << text;
    // Without -o the same text stands on standard output.
    EXPECT_EQ(Count("--processed " + first.string() + " " + second.string()).out, text);
    // When no document can be read, the file written before stays as it was.
    const CommandRun failed =
        Count("--processed -o " + target.string() + " " + (dir_ / "missing.htm").string());
    EXPECT_EQ(failed.status, 1);
    std::ifstream again(target, std::ios::binary);
    std::ostringstream kept;
    kept << again.rdbuf();
    EXPECT_EQ(kept.str(), text);
}

// An output of "-" is standard output, as a FILE of "-" is standard input: nothing named "-" is
// left in the current folder, and the output goes down the pipe.
TEST_F(CliTest, AnOutputOfADashIsStandardOutput) {
    const fs::path page = Write("p.htm", "<p>one two</p>");
    for (const std::string& args :
         {std::string("--format json -o - "), std::string("--format csv --output=- "),
          std::string("--processed -o - ")}) {
        SCOPED_TRACE(args);
        const CommandRun alone = Count(args.substr(0, args.find(" -")) + " " + page.string());
        const CommandRun r = Count(args + page.string(), "cd " + dir_.string() + " && ");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(fs::exists(dir_ / "-"));
        EXPECT_FALSE(r.out.empty());
        EXPECT_EQ(r.out, alone.out);
    }
}

TEST_F(CliTest, AFailedWriteOnStandardOutputIsAnError) {
    fs::path page = Write("p.htm", "<p>one two</p>");
    for (const std::string& args :
         {"--format json " + page.string(), "--format csv " + page.string(), page.string(),
          "--format html " + page.string(), "--processed " + page.string(),
          std::string("--help")}) {
        SCOPED_TRACE(args);
        CommandRun r = Count(args + " > /dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quillet-count: write error: No space left on device\n");
    }
}

TEST_F(CliTest, ReplacedFilesKeepTheirPermissionsAndLinksStayLinks) {
    fs::path page = Write("p.htm", "<p>one two</p>");
    fs::create_directories(dir_ / "real");
    const auto privateFile = fs::perms::owner_read | fs::perms::owner_write;
    for (const char* format : {"json", "csv", "table", "txt", "html", "qls", "xlsx", "dbf"}) {
        SCOPED_TRACE(format);
        const fs::path kept = Write(std::string("private.") + format, "old");
        fs::permissions(kept, privateFile);
        ASSERT_EQ(
            Count(std::string("--format ") + format + " -o " + kept.string() + " " + page.string())
                .status,
            0);
        EXPECT_NE(quillet::test::ReadBytes(kept), "old");
        EXPECT_EQ(fs::status(kept).permissions(), privateFile);

        const fs::path real = Write(std::string("real/summary.") + format, "old");
        const fs::path link = dir_ / (std::string("link.") + format);
        fs::create_symlink(fs::path("real") / real.filename(), link);
        ASSERT_EQ(Count(std::string("--format=") + format + " --output=" + link.string() + " " +
                        page.string())
                      .status,
                  0);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_NE(quillet::test::ReadBytes(real), "old");
    }
}

// quillet-count waits on a named pipe given as its input while its temporary folder exists, so
// the signal surely comes in the middle of the run.
TEST_F(CliTest, SignalsEndTheRunWithoutLeavingTemporaryFiles) {
    const fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    const fs::path fifo = dir_ / "in.htm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string out = (dir_ / "out.dbf").string();
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setenv("TMPDIR", tmp.c_str(), 1);
            ::execl(QUILLET_COUNT_BIN, QUILLET_COUNT_BIN, "--format", "dbf", "-o", out.c_str(),
                    fifo.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Waits (at most a minute) for the run to make its temporary folder.
        for (int i = 0; i < 6000 && fs::is_empty(tmp); ++i)
            ::usleep(10000);
        ASSERT_FALSE(fs::is_empty(tmp));
        ::kill(pid, sig);
        int raw = 0;
        ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == sig) << raw;
        EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
        EXPECT_FALSE(fs::exists(out));
        fs::remove_all(tmp);
        fs::create_directories(tmp);
    }
}

TEST_F(CliTest, StandardInputIsTheFileDash) {
    CommandRun r = Count("--format csv - < " + Write("p.htm", "<p>one two three</p>").string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\r\n-,3,0,0,0,0,3,"), std::string::npos) << r.out;
    r = Count("- < " + Write("q.htm", "<p>one</p>").string());
    EXPECT_NE(r.out.find("\n-  "), std::string::npos) << r.out;
}

TEST_F(CliTest, EveryOptionWithAValueTakesItAfterAnEqualsSign) {
    fs::create_directories(dir_ / "site" / "sub");
    Write("site/a.htm", "<p>it's a well-known x/y=z thing</p>");
    Write("site/notes.txt", "plain words here");
    Write("site/sub/b.htm", "<p>more words</p>");
    const fs::path ini = Write("q.ini", "[options]\nwordprice=2\n");
    const std::string site = (dir_ / "site").string();
    const std::pair<std::string, std::string> options[] = {
        {"--delimiters", "-/"},       {"--user-delimiters", "x"},
        {"--chars-per-line", "10"},   {"--filter", "4"},
        {"--settings", ini.string()}, {"--word-price", "2"},
        {"--char-price", "0.5"},      {"--line-price", "3"},
        {"--currency", "Yen"},        {"--format", "csv"},
        {"--ext", "txt,html"},        {"--jobs", "2"},
        {"--asian", "characters"},    {"--output", (dir_ / "o.txt").string()},
    };
    for (const auto& [option, value] : options) {
        SCOPED_TRACE(option);
        const std::string file = option == "--filter" ? (dir_ / "site" / "a.htm").string() : site;
        CommandRun apart = Count("--no-progress --no-detect " + option + " " + value + " " + file);
        const std::string first = quillet::test::ReadBytes(dir_ / "o.txt");
        CommandRun joined = Count("--no-progress --no-detect " + option + "=" + value + " " + file);
        EXPECT_EQ(apart.status, 0) << apart.err;
        EXPECT_EQ(joined.status, 0) << joined.err;
        auto withoutStamp = [](const std::string& text) {
            return text.substr(std::min(text.size(), text.find(" Del:")));
        };
        EXPECT_EQ(withoutStamp(joined.out), withoutStamp(apart.out));
        EXPECT_EQ(withoutStamp(quillet::test::ReadBytes(dir_ / "o.txt")), withoutStamp(first));
    }
    CommandRun r = Count("--all=yes " + site);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quillet-count: option --all takes no value\nTry 'quillet-count --help'.\n");
    EXPECT_EQ(Count("--help=1").err,
              "quillet-count: option --help takes no value\nTry 'quillet-count --help'.\n");
    EXPECT_EQ(Count("--jobs= " + site).status, 2);
    EXPECT_EQ(Count("--format=xml " + site).status, 2);
}

TEST_F(CliTest, WhenEveryFileFailsOnlyTheErrorsArePrinted) {
    fs::create_directories(dir_ / "empty");
    const std::string missing = (dir_ / "missing.htm").string();
    for (const char* format : {"table", "json", "csv", "txt", "html", "qls"}) {
        SCOPED_TRACE(format);
        CommandRun r = Count(std::string("--no-progress --format ") + format + " " + missing + " " +
                             (dir_ / "empty").string());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "quillet-count: " + missing + ": Cannot open file " + missing +
                             ": No such file or directory\n");
    }
    // An empty folder alone is no failure: its summary says 0 files processed.
    CommandRun r = Count("--no-progress " + (dir_ / "empty").string());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("TOTALS 0 files processed"), std::string::npos) << r.out;
}

TEST_F(CliTest, JsonAndCsvCarryTheTotalsOfTheRun) {
    fs::create_directories(dir_ / "site");
    Write("site/a.htm", "<p>one two</p>");
    Write("site/b.htm", "<p>three</p>");
    const fs::path single = Write("c.htm", "<p>four five six seven</p>");
    const std::string args = (dir_ / "site").string() + " " + single.string();
    CommandRun r = Count("--no-progress --format csv " + args);
    EXPECT_NE(r.out.find("\r\nTOTALS,7,0,0,0,0,7,"), std::string::npos) << r.out;
    r = Count("--no-progress --format json " + args);
    const fs::path script = Write("totals.py", R"(
import json, sys
run = json.load(sys.stdin)
keys = [k for k in run['files'][0] if k not in ('file', 'delimiters')]
assert list(run['totals']) == keys, run['totals']
assert all(run['totals'][k] == sum(f[k] for f in run['files']) for k in keys), run
print(run['totals']['totalWords'], len(run['files']))
)");
    const fs::path saved = Write("run.json", r.out);
    EXPECT_EQ(Python(script, "< " + saved.string()).out, "7 3\n");
}

TEST_F(CliTest, DownloadsEndByTheirDeadlineAndSayWhy) {
    quillet::test::HttpTestServer server;
    // 3,000 bytes at about 100 a second: steady enough for the stall rule, too slow for 1 s.
    quillet::test::ScriptedResponse slow{"HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n",
                                         std::string(3000, 'a')};
    slow.chunkSize = 10;
    slow.chunkDelay = std::chrono::milliseconds(100);
    server.Route("/slow.htm", slow);
    // The settings file's key is the default; the flag wins over it.
    const fs::path ini = dir_ / "quillet.ini";
    std::ofstream(ini) << "[options]\nDownloadtimeout=1\n";
    struct Case {
        std::string args;
        std::string reason;
    };
    const Case cases[] = {
        {"--timeout 1", "Timeout: the download took longer than 1 second ("},
        {"--settings " + ini.string(), "Timeout: the download took longer than 1 second ("},
        {"--settings " + ini.string() + " --timeout 2",
         "Timeout: the download took longer than 2 seconds ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CommandRun r =
            Count("--no-progress " + c.args + " http://" + server.Address("/slow.htm"));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" of 3,000 bytes received)"), std::string::npos) << r.err;
    }
    for (const std::string bad : {"0", "-3", "ten", "1.5", ""}) {
        SCOPED_TRACE(bad);
        const CommandRun r = Count("--timeout '" + bad + "' http://" + server.Address("/slow.htm"));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--timeout takes a whole number of seconds from 1, not '" + bad + "'"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(CliTest, InterimAnswersAndCompressedPagesAreCountedAsThePage) {
    quillet::test::HttpTestServer server;
    const std::string page = "<p>one two three</p>";
    quillet::test::ScriptedResponse hints{
        "HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\nHTTP/1.1 200 OK\r\n"
        "Content-Type: text/html\r\n",
        page};
    quillet::test::ScriptedResponse zipped{
        "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n", page};
    zipped.compression = "gzip";
    server.Route("/hints.htm", hints);
    server.Route("/zipped.htm", zipped);
    for (const std::string path : {"/hints.htm", "/zipped.htm"}) {
        SCOPED_TRACE(path);
        const CommandRun r = Count("--no-progress --format csv http://" + server.Address(path));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(path + ",3,0,0,0,0,3,"), std::string::npos) << r.out;
    }
}

// The analysis of the twenty pages that share a header, a menu and a footer, read back by
// Python's JSON reader: the shared words (counted by the batch rules from a page that holds them
// alone) are repetitions on the 19 pages after the first, on the folder road and on the
// single-file road with every section; each file's bands add up to its total, the totals to the
// files' sums, and the total to the words the plain count gives.
TEST_F(CliTest, AnalysisOfTheSharedSiteRepeatsTheSharedWordsOnNineteenPages) {
    fs::create_directories(dir_ / "shared");
    fs::copy_file(Fixture("analysis-site-shared.html"), dir_ / "shared" / "shared.html");
    const fs::path script = Write("check.py", R"(
import json, sys
shared = json.load(open(sys.argv[1]))['totals']['totalWords']
plain = json.load(open(sys.argv[2]))['totals']['totalWords']
run = json.load(open(sys.argv[3]))
bands = ['new', 'fuzzy50', 'fuzzy75', 'fuzzy85', 'fuzzy95', 'repetitions']
assert len(run['files']) == 20, run
for f in run['files'] + [run['totals']]:
    assert list(f)[-8:] == bands + ['total', 'weighted'], f
    assert sum(f[b] for b in bands) == f['total'], f
for k in bands + ['total']:
    assert run['totals'][k] == sum(f[k] for f in run['files']), k
assert run['totals']['total'] == plain, (run['totals'], plain)
assert run['weights'] == {'new': 100, 'fuzzy50': 100, 'fuzzy75': 60, 'fuzzy85': 60,
                          'fuzzy95': 30, 'repetitions': 30}, run['weights']
w = run['weights']
assert abs(run['totals']['weighted'] -
           sum(run['totals'][b] * w[b] for b in bands) / 100) < 0.006, run['totals']
print(run['totals']['repetitions'] - 19 * shared, shared > 0)
)");
    const fs::path sharedJson = Write(
        "shared.json", Count("--no-progress --format json " + (dir_ / "shared").string()).out);
    const std::string site = Fixture("analysis-site");
    const fs::path plainFolder =
        Write("plain.json", Count("--no-progress --format json " + site).out);
    const CommandRun folder = Count("--no-progress --analysis --format json " + site);
    EXPECT_EQ(folder.status, 0) << folder.err;
    const fs::path folderJson = Write("folder.json", folder.out);
    EXPECT_EQ(
        Python(script, sharedJson.string() + " " + plainFolder.string() + " " + folderJson.string())
            .out,
        "0 True\n");

    std::string pages;
    for (int i = 1; i <= 20; ++i)
        pages += " " + site + "/page" + (i < 10 ? "0" : "") + std::to_string(i) + ".html";
    const fs::path plainSingle =
        Write("plain1.json", Count("--no-progress --all --format json" + pages).out);
    const CommandRun single = Count("--no-progress --all --analysis --format json" + pages);
    EXPECT_EQ(single.status, 0) << single.err;
    const fs::path singleJson = Write("single.json", single.out);
    EXPECT_EQ(
        Python(script, sharedJson.string() + " " + plainSingle.string() + " " + singleJson.string())
            .out,
        "0 True\n");
}

// The other formats carry the same figures: the table and CSV rows, the spreadsheet read by
// openpyxl and the HTML table; the settings file's weights and a word price give the weighted
// words and their budget.
TEST_F(CliTest, AnalysisInEveryFormatWithTheWeightsOfTheSettingsFile) {
    fs::create_directories(dir_ / "site");
    Write("site/a.htm", "<p>Our shop is open every day of the week.</p><p>Call us today.</p>");
    Write("site/b.htm", "<p>Our shop is open every day of the week.</p><p>Write to us.</p>");
    const fs::path ini = Write("quillet.ini", "[analysis]\nWeightNew=100\nWeightRepetitions=10\n");
    const std::string args =
        "--no-progress --analysis --settings " + ini.string() + " " + (dir_ / "site").string();
    // Whichever page comes first in the run is new; the other repeats its first sentence
    // (9 words) and adds three new words: 3 + 9 x 10% = 3.9 weighted words.
    const std::string first = ",12,0,0,0,0,0,12,12";
    const std::string second = ",3,0,0,0,0,9,12,3.9";
    CommandRun r = Count(args + " --format csv");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string csv = r.out;
    EXPECT_NE(csv.find("file,new,50-74,75-84,85-94,95-99,repetitions,total,weighted\r\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find(first + "\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find(second + "\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("TOTALS 2 files analysed,15,0,0,0,0,9,24,15.9\r\n"), std::string::npos)
        << csv;
    EXPECT_NE(csv.find("weights,100%,100%,60%,60%,30%,10%\r\n"), std::string::npos) << csv;

    r = Count(args + " --word-price 2 --currency Euros");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("TOTALS 2 files analysed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("BUDGET in Euros"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("31.8\n"), std::string::npos) << r.out;

    const fs::path xlsx = dir_ / "analysis.xlsx";
    const fs::path html = dir_ / "analysis.html";
    ASSERT_EQ(Count(args + " --format xlsx -o " + xlsx.string()).status, 0);
    ASSERT_EQ(Count(args + " --format html -o " + html.string()).status, 0);
    const fs::path script = Write("read.py", R"(
import sys, html.parser, openpyxl
rows = [[c.value or '' for c in row] for row in openpyxl.load_workbook(sys.argv[1]).active.iter_rows()]
class Cells(html.parser.HTMLParser):
    rows = []
    def handle_starttag(self, tag, attrs):
        if tag == 'tr': self.rows.append([])
        if tag == 'td': self.rows[-1].append('')
    def handle_data(self, data):
        if self.rows and self.rows[-1]: self.rows[-1][-1] += data
p = Cells(); p.feed(open(sys.argv[2], encoding='utf-8-sig').read())
cells = lambda rs: [','.join(str(c).strip() for c in r).rstrip(',') for r in rs]
assert cells(rows) == cells(p.rows), (rows, p.rows)
print('\n'.join(cells(rows)))
)");
    const CommandRun read = Python(script, xlsx.string() + " " + html.string());
    EXPECT_EQ(read.status, 0) << read.out;
    EXPECT_NE(read.out.find(first + "\n"), std::string::npos) << read.out;
    EXPECT_NE(read.out.find(second + "\n"), std::string::npos) << read.out;
    EXPECT_NE(read.out.find("TOTALS 2 files analysed,15,0,0,0,0,9,24,15.9\n"), std::string::npos)
        << read.out;
}

// The figures of a real tree are the same whatever the number of jobs, and its bands add up to
// the words the plain count gives.
TEST_F(CliTest, AnalysisOfARealTreeIsTheSameForEveryNumberOfJobs) {
    const std::string tree = "/usr/share/doc/python3.11/html";
    if (!fs::is_directory(tree))
        GTEST_SKIP() << "python3.11-doc is not installed";
    const CommandRun one = Count("--no-progress --analysis --format json --jobs 1 " + tree);
    const CommandRun eight = Count("--no-progress --analysis --format json --jobs 8 " + tree);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(eight.out, one.out);
    const fs::path plain = Write("plain.json", Count("--no-progress --format json " + tree).out);
    const fs::path analysed = Write("analysis.json", one.out);
    const fs::path script = Write("check.py", R"(
import json, sys
plain = json.load(open(sys.argv[1]))['totals']['totalWords']
run = json.load(open(sys.argv[2]))
t = run['totals']
print(t['total'] == plain, t['repetitions'] > 0, t['fuzzy50'] > 0, len(run['files']) > 400)
)");
    EXPECT_EQ(Python(script, plain.string() + " " + analysed.string()).out,
              "True True True True\n");
}

// Under every Asian-script rule the analysis takes the segments of the text the counts read: two
// shop pages in Japanese, Chinese, Korean and Thai that share most of their paragraphs give
// repetitions on the later page, and each file's bands add up to the words the plain count gives
// it under the same rule, on the folder road with one and eight jobs and on the single-file road.
TEST_F(CliTest, AnalysisUnderEveryAsianRuleAddsUpToTheCountedWords) {
    const std::string folder = Fixture("asian-repeated");
    const std::string files = folder + "/shop-a.html " + folder + "/shop-b.html";
    const fs::path script = Write("check.py", R"(
import json, os, sys
plain = {os.path.basename(f['file']): f['totalWords'] for f in json.load(open(sys.argv[1]))['files']}
run = json.load(open(sys.argv[2]))
bands = ['new', 'fuzzy50', 'fuzzy75', 'fuzzy85', 'fuzzy95', 'repetitions']
assert len(run['files']) == 2, run
for f in run['files']:
    assert sum(f[b] for b in bands) == f['total'], f
    assert f['total'] == plain[os.path.basename(f['file'])], (f, plain)
first, later = run['files']
assert first['repetitions'] == 0, first
assert later['repetitions'] > later['new'], later
assert run['totals']['total'] == sum(plain.values()), (run['totals'], plain)
print('ok', first['total'] > 0)
)");
    struct Road {
        const char* name;
        std::string args;
    };
    const Road roads[] = {
        {"folder, one job", "--jobs 1 " + folder},
        {"folder, eight jobs", "--jobs 8 " + folder},
        {"single files", "--all " + files},
    };
    for (quillet::AsianRule rule : quillet::kAsianRules) {
        const std::string name(quillet::AsianRuleName(rule));
        const std::string asian = "--no-progress --format json --asian " + name + " ";
        for (const Road& road : roads) {
            SCOPED_TRACE(name + ", " + road.name);
            const CommandRun plain = Count(asian + road.args);
            const CommandRun analysed = Count(asian + "--analysis " + road.args);
            ASSERT_EQ(plain.status, 0) << plain.err;
            ASSERT_EQ(analysed.status, 0) << analysed.err;
            const fs::path plainJson = Write("plain.json", plain.out);
            const fs::path analysedJson = Write("analysis.json", analysed.out);
            const CommandRun check =
                Python(script, plainJson.string() + " " + analysedJson.string());
            EXPECT_EQ(check.out, "ok True\n") << analysed.out;
        }
    }
}

TEST_F(CliTest, AsianRuleCountsAJapanesePageAlikeOnBothRoads) {
    // The page holds Japanese with English terms in every section. The single document and the
    // folder run are counted without delimiter detection, which only the former has.
    const std::string page = Fixture("asian/japanese-with-english-terms.html");
    fs::create_directories(dir_ / "site");
    fs::copy_file(page, dir_ / "site" / "ja.html");
    const std::string site = (dir_ / "site").string();
    struct Case {
        const char* rule;
        const char* words;  // text, meta, alt, buttons, java and total words
    };
    const Case cases[] = {
        {"characters", "50,10,3,2,6,71"},
        {"dictionary", "26,4,2,1,3,36"},
        {"gmx", "19,4,2,1,2,28"},
    };
    const std::string counts = ",119,115,3,3,66,";  // characters, lines, Asian-script characters
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        for (const std::string& input : {page, site}) {
            CommandRun r =
                Count(std::string("--no-progress --all --no-detect --format csv --asian ") +
                      c.rule + " " + input);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("linesWithoutSpaces,asianChars,delimiters\r\n"), std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find(std::string(c.words) + counts + "\r\n"), std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find("TOTALS," + std::string(c.words) + counts + "\r\n"),
                      std::string::npos)
                << r.out;
        }
        // The stamp row names the rule.
        CommandRun r = Count(std::string("--no-progress --asian=") + c.rule + " " + site);
        EXPECT_NE(r.out.find(std::string(" Del:  Asian: ") + c.rule + "\n"), std::string::npos)
            << r.out;
    }

    // As written, the outputs are those the program always gave: no Asian field, no Asian stamp.
    CommandRun plain = Count("--no-progress --all --no-detect --format csv " + page);
    EXPECT_EQ(plain.out,
              Count("--no-progress --all --no-detect --format csv --asian as-written " + page).out);
    EXPECT_EQ(plain.out.find("asianChars"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find(",5,2,2,1,1,11,119,115,3,3,\r\n"), std::string::npos) << plain.out;
    EXPECT_EQ(Count("--no-progress " + site).out.find("Asian:"), std::string::npos);

    // The settings file chooses the rule when the command line does not.
    const fs::path ini = Write("q.ini", "[options]\nAsian=gmx\n");
    CommandRun r = Count("--no-progress --all --no-detect --format json --settings " +
                         ini.string() + " " + page + " " + site);
    EXPECT_EQ(r.status, 0) << r.err;
    const fs::path script = Write("asian.py", R"(
import json, sys
run = json.load(sys.stdin)
assert [f['asianChars'] for f in run['files']] == [66, 66], run
assert run['totals']['asianChars'] == 132, run
print(run['totals']['totalWords'])
)");
    const fs::path saved = Write("run.json", r.out);
    EXPECT_EQ(Python(script, "< " + saved.string()).out, "56\n");

    r = Count("--asian words " + page);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "quillet-count: --asian takes as-written|characters|dictionary|gmx, not 'words'\n"
              "Try 'quillet-count --help'.\n");
}

}  // namespace
