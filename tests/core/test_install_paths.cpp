// Where an installed program finds its data and keeps its working folder, and the open filter
// a document named without the dialog gets.

#include "app/install_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/open_filter.h"
#include "test_support.h"

using namespace quillet;
namespace fs = std::filesystem;

namespace {

using test::ReadBytes;
using test::TempDir;
using test::ThrownMessage;
using test::WriteBytes;

// An installed data folder with a template and two help pages, one in a subfolder.
fs::path MakeDataFolder(const fs::path& share) {
    // Callers pass the parent folder and get back the "quillet" folder inside it. The subfolders
    // are made first because the files are written straight into them.
    const fs::path data = share / "quillet";
    fs::create_directories(data / "help" / "img");
    WriteBytes(data / "config.ql1", "template 2");
    WriteBytes(data / "help" / "index.html", "<p>help 2</p>");
    WriteBytes(data / "help" / "img" / "a.png", "png");
    return data;
}

}  // namespace

// The order of the list matters: FindDataFolder takes the first candidate that fits, so a
// program's own data goes before the system's.
TEST(DataFolderCandidates, BesideTheProgramFirstThenTheXdgDataFolders) {
    struct Case {
        const char* xdgDataDirs;
        std::vector<fs::path> expected;
    };
    // An unset variable and an empty one both give the two standard folders. In the last case
    // "relative/b" and the empty item between the colons are dropped, leaving /a and /c. The first
    // candidate is found from the program's folder: /opt/q/bin leads to /opt/q/share/quillet.
    const std::vector<Case> cases = {
        {nullptr, {"/opt/q/share/quillet", "/usr/local/share/quillet", "/usr/share/quillet"}},
        {"", {"/opt/q/share/quillet", "/usr/local/share/quillet", "/usr/share/quillet"}},
        {"/a:relative/b::/c/", {"/opt/q/share/quillet", "/a/quillet", "/c/quillet"}},
    };
    for (const Case& c : cases) {
        // The message tells the null case from the empty one, which would otherwise look alike in
        // a failure.
        EXPECT_EQ(DataFolderCandidates("/opt/q/bin", c.xdgDataDirs), c.expected)
            << (c.xdgDataDirs ? c.xdgDataDirs : "(unset)");
    }
    // With no program folder known, nothing is put beside it, and the single folder of the
    // variable gives the single candidate.
    EXPECT_EQ(DataFolderCandidates("", "/a").size(), 1u);
}

TEST(FindDataFolder, TheFirstThatHoldsTheTemplate) {
    TempDir dir;
    // This folder exists but has no template, so existence alone must not be enough to be chosen.
    fs::create_directories(dir.path() / "empty" / "quillet");
    const fs::path data = MakeDataFolder(dir.path() / "full");
    // This one would do as well, so the check below also shows that the earlier of two good
    // folders wins.
    MakeDataFolder(dir.path() / "later");
    EXPECT_EQ(FindDataFolder({dir.path() / "missing", dir.path() / "empty" / "quillet", data,
                              dir.path() / "later" / "quillet"}),
              data);
    // When no candidate holds the template the result tests false.
    EXPECT_FALSE(FindDataFolder({dir.path() / "missing", dir.path() / "empty" / "quillet"}));
}

TEST(WorkingFolderFrom, FollowsTheEnvironment) {
    struct Case {
        const char* quilletHome;
        const char* xdgDataHome;
        const char* home;
        fs::path expected;
    };
    // The sources are tried from left to right. The first is used as it stands, while "quillet" is
    // added to the second and ".local/share/quillet" to the third. An empty or relative value is
    // passed over like an unset one, and with nothing left the path is empty.
    const std::vector<Case> cases = {
        {"/w", "/x", "/h", "/w"},
        {"", "/x", "/h", "/x/quillet"},
        {nullptr, "relative", "/h", "/h/.local/share/quillet"},
        {nullptr, nullptr, "/h", "/h/.local/share/quillet"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WorkingFolderFrom(c.quilletHome, c.xdgDataHome, c.home), c.expected)
            << c.expected;
    }
}

TEST(PrepareWorkingFolder, FirstRunCopiesTheTemplateAndTheHelp) {
    TempDir dir;
    const fs::path data = MakeDataFolder(dir.path() / "share");
    // None of these folders below the temporary one exist yet, so the call has to make the whole
    // chain.
    const fs::path work = dir.path() / "home" / ".local" / "share" / "quillet";
    PrepareWorkingFolder(data, work);
    EXPECT_EQ(ReadBytes(work / "config.ql1"), "template 2");
    EXPECT_EQ(ReadBytes(work / "help" / "index.html"), "<p>help 2</p>");
    EXPECT_EQ(ReadBytes(work / "help" / "img" / "a.png"), "png");
}

TEST(PrepareWorkingFolder, ReplacesOldCopiesAndKeepsTheUsersFiles) {
    TempDir dir;
    const fs::path data = MakeDataFolder(dir.path() / "share");
    const fs::path work = dir.path() / "work";
    fs::create_directories(work / "help");
    // The old template is longer than the new one on purpose: writing over it without cutting it
    // off would leave "template 2, longer".
    WriteBytes(work / "config.ql1", "template 1, longer");
    WriteBytes(work / "help" / "index.html", "<p>help 1</p>");
    // The data folder has no files of these two names, so a preparation that cleared the working
    // folder or mirrored the data folder would lose them.
    WriteBytes(work / "my summary.qls", "1,1\r\n");
    WriteBytes(work / ".12_00_00.tmp", "records of a running program");
    PrepareWorkingFolder(data, work);
    EXPECT_EQ(ReadBytes(work / "config.ql1"), "template 2");
    EXPECT_EQ(ReadBytes(work / "help" / "index.html"), "<p>help 2</p>");
    EXPECT_EQ(ReadBytes(work / "my summary.qls"), "1,1\r\n");
    EXPECT_EQ(ReadBytes(work / ".12_00_00.tmp"), "records of a running program");
    // A second run with nothing new leaves everything as it is.
    PrepareWorkingFolder(data, work);
    EXPECT_EQ(ReadBytes(work / "config.ql1"), "template 2");
}

TEST(PrepareWorkingFolder, DataFolderThatIsTheWorkingFolderStaysAsItIs) {
    // An install below ~/.local puts the data where the working folder is.
    TempDir dir;
    const fs::path data = MakeDataFolder(dir.path() / ".local" / "share");
    // The extra "." makes the two paths differ as text though they name one folder. A plain
    // comparison of paths would miss that and go on to copy each file onto itself.
    PrepareWorkingFolder(data, dir.path() / ".local" / "share" / "." / "quillet");
    EXPECT_EQ(ReadBytes(data / "config.ql1"), "template 2");
    EXPECT_EQ(ReadBytes(data / "help" / "index.html"), "<p>help 2</p>");
}

TEST(PrepareWorkingFolder, AFolderThatCannotBeMadeIsNamed) {
    // Permission bits do not hold back the superuser, so the folder would be made and no error
    // would come.
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser may write anywhere";
    TempDir dir;
    const fs::path data = MakeDataFolder(dir.path() / "share");
    fs::create_directories(dir.path() / "locked");
    // Without the write bit nothing can be created inside, while the folder can still be entered
    // and listed.
    fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const std::string message =
        ThrownMessage([&] { PrepareWorkingFolder(data, dir.path() / "locked" / "quillet"); });
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the text. What follows the path, such as the system's reason, is left
    // open.
    EXPECT_EQ(message.rfind("Cannot create " + (dir.path() / "locked" / "quillet").string(), 0), 0u)
        << message;
    // The check above is an EXPECT, which lets the test go on after a failure, so the permissions
    // are put back in that case too.
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
}

TEST(PrepareWorkingFolder, AFileInTheWayOfTheFolderIsNamed) {
    TempDir dir;
    const fs::path data = MakeDataFolder(dir.path() / "share");
    // Here the path exists but is no folder, so a check for mere existence would not be enough
    // before the copying.
    WriteBytes(dir.path() / "work", "a file, not a folder");
    const std::string message =
        ThrownMessage([&] { PrepareWorkingFolder(data, dir.path() / "work"); });
    EXPECT_EQ(message.rfind("Cannot create " + (dir.path() / "work").string(), 0), 0u) << message;
}

TEST(OpenFilterFromName, TheFilterTheOpenDialogOffersForTheEnding) {
    struct Case {
        const char* name;
        int filter;
    };
    // The ending is compared without regard to case, and only the last one counts:
    // "archive.htm.gz" is judged by "gz" and gets 5. A name without a dot has no ending, so "htm"
    // gets 5 as well, like the empty name and the endings no other filter takes.
    const Case cases[] = {
        {"a.htm", 1},      {"A.HTML", 1},         {"/x/y.shtml", 1}, {"news.asp", 2},
        {"doc.sgm", 3},    {"doc.SGML", 3},       {"feed.xml", 3},   {"notes.txt", 4},
        {"letter.rtf", 5}, {"archive.htm.gz", 5}, {"htm", 5},        {"", 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenFilterFromName(c.name), c.filter) << c.name;
}
