#include "app/dialog_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace quillet {
namespace {

namespace fs = std::filesystem;

// A temporary tree: home with docs in it, the program's working folder with help below it,
// a folder whose name starts like the working folder's, and a link to the working folder.
class DialogFolderTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillet-folders-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = fs::canonical(pattern);
        fs::create_directories(root_ / "home" / "docs");
        fs::create_directories(root_ / "home" / ".local" / "share" / "quillet" / "help");
        fs::create_directories(root_ / "home" / ".local" / "share" / "quillet2");
        fs::create_directory_symlink(Work(), root_ / "home" / "link-to-work");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path Home() const { return root_ / "home"; }
    fs::path Docs() const { return root_ / "home" / "docs"; }
    fs::path Work() const { return root_ / "home" / ".local" / "share" / "quillet"; }

    fs::path root_;
};

TEST_F(DialogFolderTest, OpensInTheRememberedFolderOrHome) {
    struct Case {
        const char* what;
        std::string remembered;
        fs::path expected;
    };
    const Case cases[] = {
        {"nothing remembered", "", Home()},
        {"a relative path", "docs", Home()},
        {"a folder that is there", Docs().string(), Docs()},
        {"with a trailing separator", Docs().string() + "/", Docs()},
        {"with dot segments", (Work() / ".." / ".." / ".." / "docs").string(), Docs()},
        {"a folder that has gone", (Docs() / "gone" / "deeper").string(), Docs()},
        {"a file's name", (Docs() / "page.htm").string(), Docs()},
        {"the working folder", Work().string(), Home()},
        {"a folder inside it", (Work() / "help").string(), Home()},
        {"the working folder through a link", (Home() / "link-to-work").string(), Home()},
        {"a folder whose name starts like it", Work().string() + "2",
         fs::path(Work().string() + "2")},
        {"home itself", Home().string(), Home()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DialogStartFolder(c.remembered, Work(), Home()), c.expected);
    }
}

TEST_F(DialogFolderTest, AWorkingFolderThatHoldsHomeKeepsNothingOut) {
    // Started from the home folder, or from the root, the program works there; the user's
    // folders below it are still the user's.
    for (const fs::path& working : {Home(), root_, fs::path("/")}) {
        SCOPED_TRACE(working.string());
        EXPECT_EQ(DialogStartFolder(Docs().string(), working, Home()), Docs());
        EXPECT_EQ(DialogStartFolder("", working, Home()), Home());
    }
    // Without a known working folder nothing is kept out either.
    EXPECT_EQ(DialogStartFolder((Work() / "help").string(), fs::path(), Home()), Work() / "help");
}

}  // namespace
}  // namespace quillet
