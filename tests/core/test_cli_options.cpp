// quillet-count's options: the help and the reader come from one table, so every option the
// help shows is read, with a value exactly where the help shows one; and merging with the
// settings file checks the prices and the line width once, with the program's messages.

#include "cli/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/count_command.h"
#include "test_support.h"

using namespace quillet::cli;
using quillet::test::TempDir;
using quillet::test::WriteBytes;

namespace {

// Reads args (the program name left out) as the command does; the usage error, or "".
std::string Check(std::vector<std::string> args) {
    args.insert(args.begin(), "quillet-count");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return CheckArguments(static_cast<int>(args.size()), argv.data());
}

TEST(CommandLine, EveryOptionInTheHelpIsReadAsTheHelpShowsIt) {
    const std::string help = UsageText();
    // An option at the start of a help line or after another on it, its short form in front,
    // with the value name the help gives it.
    const std::regex option(R"((?:^  |, |  )(?:(-[a-z]), )?(--[a-z-]+)(?: ([A-Z]+))?)",
                            std::regex::multiline);
    std::set<std::string> seen;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it) {
        const bool takesValue = (*it)[3].matched;
        for (const std::string& name : {(*it)[1].str(), (*it)[2].str()}) {
            if (name.empty())
                continue;
            SCOPED_TRACE(name);
            seen.insert(name);
            if (name == "--help" || name == "--version") {
                EXPECT_EQ(Check({name, "=x"}), "");
                EXPECT_EQ(Check({name + "=x"}), "option " + name + " takes no value");
                continue;
            }
            // A value the option accepts, for those that check theirs.
            const std::string value = name == "--format"       ? "csv"
                                      : name == "--ext"        ? "html"
                                      : name == "--delimiters" ? "-"
                                      : name == "--rules"      ? "web"
                                      : name == "--asian"      ? "characters"
                                                               : "1";
            if (takesValue) {
                EXPECT_EQ(Check({name, value, "page.htm"}), "");
                EXPECT_EQ(Check({name}), "option " + name + " needs a value");
                if (name.starts_with("--")) {
                    EXPECT_EQ(Check({name + "=" + value, "page.htm"}), "");
                }
            } else {
                EXPECT_EQ(Check({name, "page.htm"}), "");
                EXPECT_EQ(Check({name + "=1", "page.htm"}), "option " + name + " takes no value");
            }
        }
    }
    // The help lists the options of all its groups, and the short forms it shows.
    for (const char* name :
         {"--meta", "--auto", "--user-delimiters", "--timeout", "--settings", "--word-price",
          "--char-price", "--line-price", "--currency", "--jobs", "-o", "--output", "--progress",
          "--no-progress", "--version", "--analysis", "--rules", "--asian"}) {
        EXPECT_TRUE(seen.count(name)) << name;
    }
    EXPECT_EQ(seen.size(), 32u);
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{}, "no FILE given"},
        {{"--bogus", "a.htm"}, "unknown option --bogus"},
        {{"--form=json", "a.htm"}, "unknown option --form"},
        {{"-x", "a.htm"}, "unknown option -x"},
        {{"-ofile", "a.htm"}, "unknown option -ofile"},
        {{"--delimiters", "-x", "a.htm"}, "--delimiters takes only ' - | / =, not 'x'"},
        {{"--filter", "6", "a.htm"}, "--filter takes a number from 1 to 5, not '6'"},
        {{"--format", "xml", "a.htm"},
         "unknown format 'xml' (table, json, csv, txt, html, qls, xlsx or dbf)"},
        {{"--ext", "html,doc", "a.htm"},
         "--ext takes html, shtml, asp, sgm, xml and txt, not 'doc'"},
        {{"--jobs=", "a.htm"}, "--jobs takes a number from 1 to 256, not ''"},
        {{"--jobs", "257", "a.htm"}, "--jobs takes a number from 1 to 256, not '257'"},
        {{"--timeout", "0", "a.htm"}, "--timeout takes a whole number of seconds from 1, not '0'"},
        {{"--rules", "modern", "a.htm"}, "--rules takes classic or web, not 'modern'"},
        {{"--rules=", "a.htm"}, "--rules takes classic or web, not ''"},
        {{"--format", "dbf", "a.htm"}, "--format dbf needs -o FILE"},
        {{"--asian", "kanji", "a.htm"},
         "--asian takes as-written|characters|dictionary|gmx, not 'kanji'"},
        {{"--format=xlsx", "a.htm"}, "--format xlsx needs -o FILE"},
        {{"--analysis", "--format=dbf", "-o", "a.dbf", "a.htm"},
         "--analysis takes --format table, json, csv, xlsx or html"},
        {{"--analysis", "--format=qls", "a.htm"},
         "--analysis takes --format table, json, csv, xlsx or html"},
        {{"--analysis", "--processed", "a.htm"},
         "--analysis and --processed cannot be used together"},
        {{"--analysis", "--format=xlsx", "a.htm"}, "--format xlsx needs -o FILE"},
        {{"--format", "xlsx", "-o", "-", "a.htm"},
         "--format xlsx cannot be written to standard output: give -o FILE"},
        {{"--format=dbf", "--output=-", "a.htm"},
         "--format dbf cannot be written to standard output: give -o FILE"},
        {{"--format=json", "-o", "-", "a.htm"}, ""},
        {{"--processed", "--format=json", "a.htm"},
         "--processed prints the processed text and takes no --format"},
        {{"--processed", "--format", "xlsx", "-o", "a.xlsx", "a.htm"},
         "--processed prints the processed text and takes no --format"},
        {{"--processed", "--format=table", "a.htm"}, ""},

        // Help ends the reading: what follows it is not looked at.
        {{"--help", "--bogus"}, ""},
        {{"-h"}, ""},
        // After "--" everything is a file, and "-" is standard input.
        {{"--", "--meta"}, ""},
        {{"-"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(Check(c.args), c.error);
    }
}

class ResolveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("QUILLET_INI", (dir_.path() / "none.ini").c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
    }
    OptionsOrError Resolve(std::vector<std::string> args) {
        args.insert(args.begin(), "quillet-count");
        args.push_back("page.htm");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        return ResolveOptions(ReadCommandLine(static_cast<int>(argv.size()), argv.data()));
    }
    TempDir dir_;
};

TEST_F(ResolveTest, PricesAndTheLineWidthAreCheckedOnceInTheOrderOfABudgetRow) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--word-price", "abc", "--line-price", "x"}, "'abc' is not a valid floating point value"},
        {{"--char-price", "1,5", "--line-price", "x"}, "'1,5' is not a valid floating point value"},
        {{"--line-price", "x y", "--chars-per-line", "0"},
         "'xy' is not a valid floating point value"},
        {{"--chars-per-line", "0"}, "Division by zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const OptionsOrError r = Resolve(c.args);
        EXPECT_FALSE(r.options);
        EXPECT_EQ(r.error, c.error);
    }
    // A value that comes from the settings file is named with its key and the file, since the
    // command line holds nothing the message could be about (a price saved by the windows in
    // another locale, say); the same value on the command line takes its place.
    const std::string ini = (dir_.path() / "none.ini").string();
    const struct {
        std::string file;
        std::vector<std::string> args;
        std::string error;
    } saved[] = {
        {"[options]\nWordPrice=15,25\n",
         {},
         "Settings file " + ini + ", key WordPrice: '15,25' is not a valid floating point value"},
        {"[options]\nlineprice=x\n",
         {"--word-price", "1"},
         "Settings file " + ini + ", key LinePrice: 'x' is not a valid floating point value"},
        {"[options]\nCharsperline=0\n",
         {},
         "Settings file " + ini + ", key Charsperline: Division by zero"},
        {"[options]\nWordPrice=15,25\nCharsperline=0\n",
         {"--word-price", "2", "--chars-per-line", "9"},
         ""},
    };
    for (const auto& c : saved) {
        SCOPED_TRACE(c.file);
        std::ofstream(ini, std::ios::binary) << c.file;
        const OptionsOrError r = Resolve(c.args);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.options.has_value(), c.error.empty());
    }
    std::filesystem::remove(ini);
    const OptionsOrError good = Resolve({"--word-price", " 0.5 ", "--chars-per-line", "40"});
    ASSERT_TRUE(good.options) << good.error;
    EXPECT_EQ(good.options->charsPerLine, 40);
    EXPECT_EQ(good.options->charsPerLineText, "40");
    EXPECT_EQ(good.options->prices.word, " 0.5 ");
    EXPECT_TRUE(good.options->budget);
}

TEST_F(ResolveTest, FlagsGoBeforeTheSettingsFile) {
    WriteBytes(dir_.path() / "my.ini",
               "[options]\nWordPrice=2\nCharPrice=0.25\ncurrency=Euro\nCharsperline=60\n"
               "User=;\nUserC=1\nEntities=0\nAsian=dictionary\n");
    const std::string settings = (dir_.path() / "my.ini").string();
    OptionsOrError r = Resolve({"--settings", settings, "--currency", "Yen"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->prices.word, "2");
    EXPECT_EQ(r.options->prices.character, "0.25");
    EXPECT_EQ(r.options->currency, "Yen");
    EXPECT_EQ(r.options->charsPerLine, 60);
    EXPECT_TRUE(r.options->delimiters.user);
    EXPECT_EQ(r.options->delimiters.userText, ";");
    EXPECT_FALSE(r.options->entities);
    EXPECT_TRUE(r.options->budget);
    EXPECT_EQ(r.options->asian, quillet::AsianRule::kDictionary);
    EXPECT_TRUE(r.options->asianChars);
    r = Resolve({"--settings", settings, "--asian", "as-written"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->asian, quillet::AsianRule::kAsWritten);
    EXPECT_FALSE(r.options->asianChars);

    // An empty set of user delimiters is said and left off; the run goes on.
    r = Resolve({"--settings", settings, "--user-delimiters", ""});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.warnings, std::vector<std::string>{"You have not defined any delimiter"});
    EXPECT_FALSE(r.options->delimiters.user);
    EXPECT_FALSE(r.options->budget);

    // The rule set: the flag, else the settings file, else classic.
    EXPECT_EQ(Resolve({}).options->rules, quillet::RuleSet::kClassic);
    WriteBytes(dir_.path() / "web.ini", "[options]\nRules=web\n");
    const std::string web = (dir_.path() / "web.ini").string();
    EXPECT_EQ(Resolve({"--settings", web}).options->rules, quillet::RuleSet::kWeb);
    EXPECT_EQ(Resolve({"--settings", web, "--rules", "classic"}).options->rules,
              quillet::RuleSet::kClassic);
    EXPECT_EQ(Resolve({"--rules=web"}).options->rules, quillet::RuleSet::kWeb);

    r = Resolve({"--settings", (dir_.path() / "missing.ini").string()});
    EXPECT_FALSE(r.options);
    EXPECT_EQ(r.error, "Settings file " + (dir_.path() / "missing.ini").string() + " not found");
}

}  // namespace
