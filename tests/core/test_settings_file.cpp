/*
 * Writes raw INI text into a temporary folder and checks what ReadSettings makes of it, what
 * WriteSettings leaves on disk, and where SettingsFilePath looks for the file. The fixture gives
 * each test a folder of its own and one path in it that does not exist until a test writes there.
 * Most cases go one of two ways: text to Settings, or Settings to file and back. Tables of values
 * run in loops that rewrite the same file, so each round must write before it reads.
 */
#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/error.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture object for each test, so no settings file carries over from one test
// to the next. SetUp makes only the folder: a test that writes nothing works on a missing file.
class SettingsFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp needs a name that ends in six X characters and overwrites them in place, so the
        // text sits in a string of its own that can be changed. It becomes dir_ only after the
        // call, when it holds the real name.
        std::string pattern = (fs::temp_directory_path() / "quillet-settings-XXXXXX").string();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with an empty
        // dir_ and writes into the current folder.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = dir_ / "quillet.ini";
    }
    // Removes whatever a test has added as well: nested folders, the FIFO and the symbolic link,
    // which is deleted itself and not followed.
    void TearDown() override { fs::remove_all(dir_); }

    // Replaces the whole file, so loops can call it once per case. The string is written by its
    // length, which lets a text hold NUL bytes, and the stream closes on return, before anything
    // reads the file.
    void WriteFile(const std::string& text) const {
        std::ofstream out(path_, std::ios::binary);
        out << text;
    }
    // Gives the raw bytes, NULs included. A missing file gives the same empty string as an empty
    // one, so a test that cares about the difference has to ask the file system.
    std::string ReadFile() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    // Leaves out empty lines, so that the tests fix the order of sections and keys but not the
    // blank lines between them. Indexes into the result count the remaining lines only, and
    // front() may be called on each of them.
    std::vector<std::string> FileLines() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile());
        for (std::string line; std::getline(in, line);) {
            if (!line.empty())
                lines.push_back(line);
        }
        return lines;
    }
    // Reads path_ for the tests that expect no bad print number. A print error is reported as a
    // failure, but the settings are still returned and the test goes on. Only printError is looked
    // at; tests about fileError call ReadSettings themselves.
    Settings Read(const std::string& separator = ".") const {
        SettingsReadResult result = ReadSettings(path_, separator);
        // The message is evaluated only when the check fails, which is just when the optional
        // holds a value to dereference.
        EXPECT_FALSE(result.printError.has_value()) << *result.printError;
        return result.settings;
    }

    fs::path dir_;
    fs::path path_;
};

TEST_F(SettingsFileTest, NoFileGivesTheDefaults) {
    // Nothing has been written to path_ yet. The comma passed as separator must turn up in the
    // three default prices as \"0,0\".
    SettingsReadResult result = ReadSettings(path_, ",");
    EXPECT_FALSE(result.printError.has_value());
    const Settings& s = result.settings;
    EXPECT_EQ(s.wordPrice, "0,0");
    EXPECT_EQ(s.linePrice, "0,0");
    EXPECT_EQ(s.charPrice, "0,0");
    EXPECT_EQ(s.currency, "Euros");
    EXPECT_EQ(s.charsPerLine, "55");
    EXPECT_EQ(s.userDelimiters, "*,.;{}[]\u00A1!()?\u00BF");
    EXPECT_FALSE(s.userDelimitersOn);
    EXPECT_TRUE(s.translateEntities);
    EXPECT_TRUE(s.includeSubfolders);
    EXPECT_TRUE(s.printCentered);
    EXPECT_TRUE(s.fitToPage);
    EXPECT_EQ(s.footerSize, 15);
    EXPECT_EQ(s.headerSize, 15);
    EXPECT_EQ(s.titlePos, 5);
    EXPECT_EQ(s.datePos, 4);
    EXPECT_EQ(s.timePos, 3);
    EXPECT_EQ(s.pageNumPos, 1);
    EXPECT_EQ(s.borders, 1);
    EXPECT_EQ(s.titleText, "Report created with Quillet 2.2");
    EXPECT_EQ(s.orientation, 1);
    EXPECT_EQ(s.printFont, "MS Sans Serif");
    EXPECT_EQ(s.printFontSize, 10);
    EXPECT_TRUE(s.filterHtml && s.filterAsp && s.filterSgm && s.filterXml && s.filterTxt &&
                s.filterShtml);
    EXPECT_FALSE(s.noticeShown);
    EXPECT_EQ(s.asianRule, AsianRule::kAsWritten);
    EXPECT_EQ(s.documentsFolder, "");
    EXPECT_EQ(s.processedFolder, "");
    EXPECT_EQ(s.summariesFolder, "");
    EXPECT_EQ(s.exportsFolder, "");
    EXPECT_EQ(s.rules, RuleSet::kClassic);
    // Ties the values listed above to DefaultSettings, which the other tests use as their starting
    // point and as the expected result.
    EXPECT_EQ(s, DefaultSettings(","));
    // The same missing file read with a point gives \"0.0\", so the separator shapes the default
    // price and not only the values found in a file.
    EXPECT_EQ(Read(".").wordPrice, "0.0");
}

// Every field set here differs from its default, so a key that is not written, or not read back,
// shows up as the default in a comparison. The html, sgm, xml and txt filters are left on, beside
// asp and shtml switched off.
Settings Changed() {
    Settings s = DefaultSettings(".");
    // Prices are kept as text. A comma must survive although the separator is a point, and the
    // empty charPrice below must stay empty instead of turning back into \"0.0\".
    s.wordPrice = "0,12";
    s.linePrice = "1.5";
    s.charPrice = "";
    s.currency = "D\u00F3lares";
    s.charsPerLine = "60";
    s.userDelimiters = "\u00A1!";
    s.userDelimitersOn = true;
    s.translateEntities = false;
    s.includeSubfolders = false;
    s.printCentered = false;
    s.fitToPage = false;
    s.footerSize = 7;
    s.headerSize = 0;
    s.titlePos = 6;
    s.datePos = 0;
    s.timePos = 2;
    s.pageNumPos = 4;
    s.borders = 2;
    s.titleText = "My report";
    s.orientation = 0;
    s.printFont = "DejaVu Sans";
    s.printFontSize = 12;
    s.filterAsp = false;
    s.filterShtml = false;
    s.noticeShown = true;
    s.downloadTimeout = 90;
    s.asianRule = AsianRule::kDictionary;
    s.documentsFolder = "/home/ana/Pages";
    s.processedFolder = "/home/ana/Pages/out";
    s.summariesFolder = "/home/ana/Quotes";
    // A space and two-byte UTF-8 letters in a folder name have to come through the file unchanged.
    s.exportsFolder = "/home/ana/Quotes/2024 \u00E9t\u00E9";
    s.rules = RuleSet::kWeb;
    // Six different weights, so that two bands swapped while writing or reading cannot cancel out.
    // Designated initializers must follow the order in which the members are declared.
    s.analysisWeights = {.repetitions = 10,
                         .fuzzy95 = 25,
                         .fuzzy85 = 50,
                         .fuzzy75 = 70,
                         .fuzzy50 = 90,
                         .newWords = 120};
    return s;
}

TEST_F(SettingsFileTest, WrittenValuesReadBackTheSame) {
    Settings written = Changed();
    // path_ does not exist yet, so this write has to create the file as well as fill it.
    WriteSettings(path_, written);
    EXPECT_EQ(Read(), written);
    // Defaults survive the round trip too.
    WriteSettings(path_, DefaultSettings(","));
    // The file still held the values of Changed() when the defaults were written over it. So a
    // setting that equals its default must be written too; left out, the older value would come
    // back here.
    EXPECT_EQ(Read(","), DefaultSettings(","));
}

// Fixes the exact text of the file, which the round trip cannot do: a key misspelt the same way in
// the reader and the writer would still read back.
TEST_F(SettingsFileTest, WritesEveryKeyInItsOrderAndSpelling) {
    WriteSettings(path_, Changed());
    // Two spellings of a boolean are in use: Printcentered and Fittopage take yes or no, the other
    // switches 1 or 0. noticeShown is stored under mes1, and the empty charPrice still gets its
    // line, \"charprice=\", since a missing key would read as the default.
    const std::vector<std::string> expected = {
        "[options]",
        "Charsperline=60",
        "Printcentered=no",
        "Fittopage=no",
        "Footersize=7",
        "Headersize=0",
        "TitlePos=6",
        "DatePos=0",
        "TimePos=2",
        "PageNumPos=4",
        "Borders=2",
        "Printfont=DejaVu Sans",
        "Printfontsize=12",
        "Titletext=My report",
        "orientation=0",
        "user=\u00A1!",
        "UserC=1",
        "Subfolders=0",
        "wordprice=0,12",
        "lineprice=1.5",
        "charprice=",
        "currency=D\u00F3lares",
        "mes1=1",
        "Entities=0",
        "Downloadtimeout=90",
        "Rules=web",
        "Asian=dictionary",
        "[filters]",
        "html=1",
        "asp=0",
        "sgm=1",
        "xml=1",
        "txt=1",
        "shtml=0",
        "[folders]",
        "documents=/home/ana/Pages",
        "processed=/home/ana/Pages/out",
        "summaries=/home/ana/Quotes",
        "exports=/home/ana/Quotes/2024 \u00E9t\u00E9",
        "[analysis]",
        "WeightNew=120",
        "WeightFuzzy50=90",
        "WeightFuzzy75=70",
        "WeightFuzzy85=50",
        "WeightFuzzy95=25",
        "WeightRepetitions=10",
    };
    EXPECT_EQ(FileLines(), expected);
}

// Values are written one per line, so a raw line break in a title would start a new line, here one
// that reads as a Printfont key of the same section.
TEST_F(SettingsFileTest, LineBreakInAValueCannotAddAKey) {
    Settings s = DefaultSettings(".");
    s.titleText = "one\nPrintfont=Injected\r\ntwo";
    WriteSettings(path_, s);
    Settings back = Read();
    // Each line break character becomes one space: the \\n after \"one\" gives a single space, the
    // \\r\\n before \"two\" gives two.
    EXPECT_EQ(back.titleText, "one Printfont=Injected  two");
    EXPECT_EQ(back.printFont, "MS Sans Serif");
}

// A write updates the file that is there. Foreign sections and keys stay, while each known key is
// replaced whatever its case and however often it occurs.
TEST_F(SettingsFileTest, KeepsOtherKeysAndReplacesEverySpellingOnce) {
    WriteFile(
        "[other]\nkeep=this\n"
        "[OPTIONS]\nWORDPRICE=9\nextra=stays\nCurrency=A\ncurrency=B\nOrientation=0\n");
    WriteSettings(path_, DefaultSettings("."));
    std::vector<std::string> lines = FileLines();
    // Fatal, because the fixed indexes below would run past the end of a shorter list.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "[other]");
    EXPECT_EQ(lines[1], "keep=this");
    // The section is recognised in capitals and keeps its own spelling; no second [options] is
    // added.
    EXPECT_EQ(lines[2], "[OPTIONS]");
    EXPECT_EQ(lines[3], "extra=stays");
    // WORDPRICE stood before \"extra\" and is gone from there. The known keys now follow the
    // foreign one, beginning with the first in the written order.
    EXPECT_EQ(lines[4], "Charsperline=55");
    int currencies = 0;
    for (const std::string& line : lines) {
        EXPECT_NE(line, "WORDPRICE=9");
        EXPECT_NE(line, "Orientation=0");
        // rfind with position 0 finds the text only at the start of the line. The whole condition
        // is a bool, so a line adds 0 or 1, and the two old currency lines must have become one.
        currencies += line.rfind("currency=", 0) == 0 || line.rfind("Currency=", 0) == 0;
    }
    EXPECT_EQ(currencies, 1);
    EXPECT_EQ(Read().wordPrice, "0.0");
}

TEST_F(SettingsFileTest, SectionNameLeftOpenKeepsTheKeysAfterItWhereTheyWere) {
    // The keys after the broken line belong to the part before any section, and stay there
    // however often the file is read and written again.
    WriteFile("top=1\n[opt\nkeep=this\n[other]\nmore=that\n");
    // One round is not enough: the first write may put the keys in a good place and still leave
    // text that the next read takes apart differently.
    for (int round = 0; round < 3; ++round) {
        WriteSettings(path_, Read());
        const std::vector<std::string> lines = FileLines();
        // Gives the position of a line, or lines.size() if it is absent. An absent line therefore
        // fails the comparisons below, as no section can start after the end.
        const auto at = [&](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) - lines.begin();
        };
        // Looks for any line that begins with a bracket, closed or not. If \"[opt\" were written
        // back ahead of \"keep=this\", it would count as the first section and the check on that
        // key would fail.
        const auto firstSection =
            std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) { return line.front() == '['; }) -
            lines.begin();
        EXPECT_LT(at("top=1"), firstSection);
        EXPECT_LT(at("keep=this"), firstSection);
        // Stops the test if [other] is missing or is the last line, since the next check reads the
        // line after it.
        ASSERT_LT(at("[other]") + 1, static_cast<long>(lines.size()));
        EXPECT_EQ(lines[static_cast<std::size_t>(at("[other]") + 1)], "more=that");
    }
}

// Section and key names are matched without regard to case; each name here differs in case from
// the spelling WriteSettings uses, apart from those that happen to agree with it. The price 2,5
// also shows that a value is not converted to the separator given.
TEST_F(SettingsFileTest, KeysAreFoundWhateverTheirCase) {
    WriteFile(
        "[Options]\nwordprice=2,5\nUSER=abc\ncharsperline=40\nprintfont=Arial\n"
        "orientation=0\n[FILTERS]\nHTML=0\n");
    Settings s = Read();
    EXPECT_EQ(s.wordPrice, "2,5");
    EXPECT_EQ(s.userDelimiters, "abc");
    EXPECT_EQ(s.charsPerLine, "40");
    EXPECT_EQ(s.printFont, "Arial");
    EXPECT_EQ(s.orientation, 0);
    EXPECT_FALSE(s.filterHtml);
}

// Both lines name the same key once case is ignored. The second is passed over when reading, and
// neither would survive a write beside the new one.
TEST_F(SettingsFileTest, RepeatedKeyGivesItsFirstValue) {
    WriteFile("[options]\ncurrency=A\nCurrency=B\n");
    EXPECT_EQ(Read().currency, "A");
}

// Only the key is free in its case, the value is compared exactly. Both settings are on by
// default, so \"\" and \"1\" giving off shows that a value which is present but unknown means no,
// not the default.
TEST_F(SettingsFileTest, YesNoKeysAreOnOnlyForExactlyYes) {
    struct Case {
        const char* value;
        bool on;
    };
    const Case cases[] = {{"yes", true}, {"YES", false}, {"Yes", false},
                          {"no", false}, {"", false},    {"1", false}};
    for (const Case& c : cases) {
        // Adds the value to any failure inside this round; without it the message would not tell
        // which row of the table failed.
        SCOPED_TRACE(c.value);
        WriteFile(std::string("[options]\nPrintcentered=") + c.value + "\nFittopage=" + c.value +
                  "\n");
        Settings s = Read();
        EXPECT_EQ(s.printCentered, c.on);
        EXPECT_EQ(s.fitToPage, c.on);
    }
}

// A whole number other than 0 is on and 0 is off; anything else keeps the default. The two keys
// have opposite defaults, so \"true\", read as off for one and on for the other, is seen to fall
// back and not to be understood.
TEST_F(SettingsFileTest, BooleansAreWholeNumbers) {
    struct Case {
        const char* value;
        bool userC;     // default false
        bool entities;  // default true
    };
    // \"2\" and \"-1\" switch both keys on and \"+0\" switches both off, so signs are allowed.
    // \"1x\" and \"1.0\" fail because the whole value must be a number, and 99999999999 because it
    // does not fit a 32-bit int.
    const Case cases[] = {
        {"1", true, true},
        {"0", false, false},
        {"2", true, true},
        {"-1", true, true},
        {"+0", false, false},
        {"true", false, true},
        {"false", false, true},
        {"", false, true},
        {"1x", false, true},
        {"1.0", false, true},
        {"99999999999", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        WriteFile(std::string("[options]\nUserC=") + c.value + "\nEntities=" + c.value + "\n");
        Settings s = Read();
        EXPECT_EQ(s.userDelimitersOn, c.userC);
        EXPECT_EQ(s.translateEntities, c.entities);
    }
}

// A number below 1 is treated like text that is no number: \"0\", \"-5\" and \"ten\" all give the
// default of 600 seconds, without an error. A leading blank is allowed, as in \" 1\".
TEST_F(SettingsFileTest, DownloadTimeoutIsWholeSecondsFromOne) {
    EXPECT_EQ(DefaultSettings(".").downloadTimeout, 600);
    const std::pair<std::string, int> cases[] = {
        {"90", 90}, {" 1", 1}, {"0", 600}, {"-5", 600}, {"ten", 600}, {"", 600}, {"1.5", 600},
    };
    for (const auto& [value, seconds] : cases) {
        SCOPED_TRACE(value);
        WriteFile("[options]\nDownloadTimeout=" + value + "\n");
        EXPECT_EQ(Read().downloadTimeout, seconds);
    }
}

// Case and blanks around the name do not matter, but the whole name must match: \" Web \" is
// accepted and \"webs\" is not. \"1\" keeps classic too, so the value is not taken as an index.
TEST_F(SettingsFileTest, RulesNameTheRuleSetAndAnyOtherValueKeepsClassic) {
    const std::pair<std::string, RuleSet> cases[] = {
        {"web", RuleSet::kWeb},         {" Web ", RuleSet::kWeb},    {"WEB", RuleSet::kWeb},
        {"classic", RuleSet::kClassic}, {"", RuleSet::kClassic},     {"modern", RuleSet::kClassic},
        {"1", RuleSet::kClassic},       {"webs", RuleSet::kClassic},
    };
    for (const auto& [value, rules] : cases) {
        SCOPED_TRACE(value);
        WriteFile("[options]\nrules=" + value + "\n");
        EXPECT_EQ(Read().rules, rules);
    }
    // A bad value is written back as the rule set it gave, once, in the written spelling.
    WriteFile("[options]\nrules=modern\n");
    // The read has already turned \"modern\" into kClassic, so the write knows nothing of the bad
    // text and stores the name of the rule set in use.
    Settings s = Read();
    WriteSettings(path_, s);
    const std::vector<std::string> lines = FileLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Rules=classic"), 1);
    // starts_with respects case, so this counts only the old lower-case line and not the
    // \"Rules=classic\" just written.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("rules="); }),
              0);
}

// Weights run from 0 to 1000, both ends included: \"1000\" is kept while \"1001\" and \"-5\" fall
// back to 30. Blanks and a percent sign after the number are accepted, a fraction is not.
TEST_F(SettingsFileTest, AnalysisWeightsAreWholePercentsAndABadOneKeepsItsDefault) {
    // The defaults are those of the analysis: repetitions and 95-99% at 30%, 85-94% and 75-84%
    // at 60%, 50-74% and new words in full.
    const BandWeights defaults = DefaultSettings(".").analysisWeights;
    // The braces list the bands in the order of their declaration: repetitions, 95, 85, 75, 50,
    // new words.
    EXPECT_EQ(defaults, (BandWeights{30, 30, 60, 60, 100, 100}));
    const std::pair<std::string, int> cases[] = {
        {"45", 45},   {" 45 ", 45}, {"45%", 45}, {"0", 0},    {"1000", 1000},
        {"1001", 30}, {"-5", 30},   {"", 30},    {"1.5", 30}, {"half", 30},
    };
    for (const auto& [value, weight] : cases) {
        SCOPED_TRACE(value);
        WriteFile("[Analysis]\nweightrepetitions=" + value + "\nWeightNew=80\n");
        const Settings read = Read();
        EXPECT_EQ(read.analysisWeights.repetitions, weight);
        // A bad value spoils no other key of the section.
        EXPECT_EQ(read.analysisWeights.newWords, 80);
        // This key is not in the file, so it has its default in every round, whatever happened to
        // the key before it.
        EXPECT_EQ(read.analysisWeights.fuzzy95, 30);
    }
}

// Names match in any case but only as a whole, so \"char\" does not pass for \"characters\", and
// \"2\" is not read as a position in the list.
TEST_F(SettingsFileTest, AsianRuleIsOneOfFourNamesAndKeepsAsWrittenOtherwise) {
    const std::pair<std::string, AsianRule> cases[] = {
        {"as-written", AsianRule::kAsWritten},
        {"characters", AsianRule::kCharacters},
        {"Dictionary", AsianRule::kDictionary},
        {"GMX", AsianRule::kGmx},
        {"", AsianRule::kAsWritten},
        {"words", AsianRule::kAsWritten},
        {"char", AsianRule::kAsWritten},
        {"2", AsianRule::kAsWritten},
    };
    for (const auto& [value, rule] : cases) {
        SCOPED_TRACE(value);
        WriteFile("[Options]\nasian=" + value + "\n");
        EXPECT_EQ(Read().asianRule, rule);
    }
    Settings s = DefaultSettings(".");
    s.asianRule = AsianRule::kGmx;
    WriteSettings(path_, s);
    const std::vector<std::string> lines = FileLines();
    // The name goes out in lower case, although \"GMX\" is read as well.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Asian=gmx"), lines.end());
    EXPECT_EQ(Read().asianRule, AsianRule::kGmx);
}

// A key with nothing after the equals sign is a value of its own, the empty text. The default is
// for keys that are absent, such as the line price, which still gives \"0.0\".
TEST_F(SettingsFileTest, EmptyValueGivesEmptyText) {
    WriteFile("[options]\ncurrency=\nUser=\nTitletext=\nWordPrice=\n");
    Settings s = Read();
    EXPECT_EQ(s.currency, "");
    EXPECT_EQ(s.userDelimiters, "");
    EXPECT_EQ(s.titleText, "");
    EXPECT_EQ(s.wordPrice, "");
    EXPECT_EQ(s.linePrice, "0.0");
}

// Print numbers are stricter than the timeout or the weights: a bad one is reported in printError,
// and reading of the print keys ends at that point. The settings are returned all the same, with
// the other keys read.
TEST_F(SettingsFileTest, BadPrintNumberStopsThePrintKeysThere) {
    struct Case {
        const char* value;
        const char* message;
    };
    // The message quotes the value as it stands in the file. Hexadecimal, fractions, the empty
    // text and a number too big for an int are refused alike.
    const Case cases[] = {
        {"abc", "'abc' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
        {"12.5", "'12.5' is not a valid integer value"},
        {"99999999999", "'99999999999' is not a valid integer value"},
        {"0x10", "'0x10' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Fittopage and Footersize come before the bad Headersize, the other print keys after it.
        // Each has a value other than its default, so a key that was read can be told from one
        // that was skipped.
        WriteFile(std::string("[options]\nFittopage=no\nFootersize=20\nHeadersize=") + c.value +
                  "\nTitlePos=0\nTitletext=Mine\nPrintfontsize=8\ncurrency=Yen\nmes1=1\n"
                  "[filters]\ntxt=0\n");
        SettingsReadResult result = ReadSettings(path_, ".");
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(result.printError.has_value());
        EXPECT_EQ(*result.printError, c.message);
        const Settings& s = result.settings;
        // Print keys before the bad one are read, it and those after keep their defaults.
        EXPECT_FALSE(s.fitToPage);
        EXPECT_EQ(s.footerSize, 20);
        EXPECT_EQ(s.headerSize, 15);
        EXPECT_EQ(s.titlePos, 5);
        EXPECT_EQ(s.titleText, "Report created with Quillet 2.2");
        EXPECT_EQ(s.printFontSize, 10);
        // Keys of the other windows, the filters included, are read as usual.
        EXPECT_EQ(s.currency, "Yen");
        EXPECT_TRUE(s.noticeShown);
        EXPECT_FALSE(s.filterTxt);
    }
}

// Unlike the timeout, the print numbers have no lower limit here: -3 is kept as it is. A plus sign
// and blanks on either side are accepted.
TEST_F(SettingsFileTest, PrintNumbersAcceptSignsAndSpaces) {
    WriteFile("[options]\nFootersize=-3\nHeadersize=+4\nBorders= 2 \n");
    Settings s = Read();
    EXPECT_EQ(s.footerSize, -3);
    EXPECT_EQ(s.headerSize, 4);
    EXPECT_EQ(s.borders, 2);
}

// A line without an equals sign, an empty key, section names left open and stray control bytes
// must all be passed over. Read() also checks that none of it counts as a bad print number.
TEST_F(SettingsFileTest, GarbageFileGivesDefaults) {
    WriteFile(
        "\xEF\xBB\xBF"
        "not a settings file\n=\n[\n[options\n\x01\x02\xFF\n");
    EXPECT_EQ(Read(), DefaultSettings("."));
}

// Were the three bytes left in place, the first line would not begin with a bracket, and currency
// would stand outside [options].
TEST_F(SettingsFileTest, ByteOrderMarkIsSkipped) {
    WriteFile("\xEF\xBB\xBF[options]\ncurrency=Yen\n");
    EXPECT_EQ(Read().currency, "Yen");
}

TEST_F(SettingsFileTest, KeyThatBeginsLikeAByteOrderMarkKeepsItsName) {
    // Written first, the key's first bytes would stand at the start of the file, where the next
    // read takes them for the mark and drops them from the name.
    WriteFile("\xEF\xBB\xBF\xEF\xBB\xBFkey=value\n");
    // The file begins with the three bytes twice: the first set is the mark, the second belongs to
    // the key. If a write dropped the mark, the next read would take the key's own bytes for it,
    // which the second round would show.
    for (int round = 0; round < 2; ++round) {
        WriteSettings(path_, Read());
        const std::vector<std::string> lines = FileLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "\xEF\xBB\xBF\xEF\xBB\xBFkey=value");
    }
}

// Neither \"a\" nor \"b\" exists beforehand. The listing afterwards must hold the settings file
// alone, so a temporary file used on the way has to be gone.
TEST_F(SettingsFileTest, CreatesTheFolderAndLeavesNoTemporaryFile) {
    fs::path nested = dir_ / "a" / "b" / "quillet.ini";
    WriteSettings(nested, Changed());
    EXPECT_EQ(ReadSettings(nested, ".").settings, Changed());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(nested.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"quillet.ini"});
}

TEST_F(SettingsFileTest, UnwritablePlaceThrowsTheSystemMessage) {
    WriteFile("plain file");
    // path_ is a plain file, so nothing can be created below it, whatever rights the user has.
    fs::path impossible = path_ / "quillet.ini";
    try {
        WriteSettings(impossible, Changed());
        // FAIL leaves the test by a return, not by an exception, so the handler below sees only
        // what WriteSettings throws.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(path_.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(), "plain file");
}

TEST_F(SettingsFileTest, NulByteLosesNoSectionAndEndsTheValue) {
    // The length is given because a string built from the literal alone would end at the NUL. The
    // text has 16 bytes: 7 for the section line, 9 for the key line with its line break.
    const std::string mine = std::string("[mine]\nnote=a\0b\n", 16);
    WriteFile(std::string("[options]\ncurrency=Y\0en\n[filters]\nhtml=0\n", 41) + mine);
    const Settings read = Read();
    EXPECT_EQ(read.currency, "Y");
    // The section after the NUL is still read: the byte ends its own line's value, \"Y\" without
    // \"en\", and not the whole file.
    EXPECT_FALSE(read.filterHtml);
    WriteSettings(path_, Changed());
    const std::string written = ReadFile();
    // A foreign section is written back byte for byte, with its NUL and the \"b\" after it.
    EXPECT_NE(written.find(mine), std::string::npos) << written;
    EXPECT_EQ(ReadSettings(path_, ".").settings, Changed());
}

TEST_F(SettingsFileTest, ValueEndingAtANulByteKeepsNoBlanksBeforeIt) {
    // A value that ends at a NUL ends there as at a line's end, so it reads the same again once
    // written.
    WriteFile(std::string("[options]\ncurrency=Yen \t\0rest\n", 30));
    // \"Yen \\t\" loses its blanks on this first read. If it kept them, they would be written at
    // the end of a line, dropped by the next read, and the two results would differ.
    const Settings read = Read();
    EXPECT_EQ(read.currency, "Yen");
    WriteSettings(path_, read);
    EXPECT_EQ(Read(), read);
}

// The reader refuses what it cannot sensibly load, and the writer refuses the same things with the
// same message, so that nothing is replaced that was never read.
TEST_F(SettingsFileTest, RefusesWhatIsNotARegularFileOfSaneSize) {
    const fs::path folder = dir_ / "folder.ini";
    fs::create_directory(folder);
    const fs::path fifo = dir_ / "fifo.ini";
    // A plain open for reading blocks on a FIFO that has no writer, so the kind of file must be
    // found out without such an open, or the test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path big = dir_ / "big.ini";
    {
        std::ofstream out(big, std::ios::binary);
        // Valid text at the start of a file that is one byte over the limit, 1048577 bytes. If
        // only the first part were read, the currency would be Yen and not the default.
        out << "[options]\ncurrency=Yen\n";
    }
    fs::resize_file(big, (1u << 20) + 1);  // sparse, so the test costs no disk
    const struct {
        fs::path path;
        std::string message;
    } cases[] = {
        {folder, "Settings file " + folder.string() + " is not a regular file"},
        {fifo, "Settings file " + fifo.string() + " is not a regular file"},
        {"/dev/zero", "Settings file /dev/zero is not a regular file"},
        {big, "Settings file " + big.string() + " is larger than 1 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const SettingsReadResult read = ReadSettings(c.path, ".");
        EXPECT_EQ(read.settings, DefaultSettings("."));
        // value_or keeps the comparison defined when there is no error, and then shows \"(none)\"
        // in the failure.
        EXPECT_EQ(read.fileError.value_or("(none)"), c.message);
        // What could not be read is not replaced.
        try {
            WriteSettings(c.path, Changed());
            // Not fatal, so that the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Writing by a rename could have put a regular file in the place of the FIFO; all three must
    // still be what they were.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(fs::file_size(big), (1u << 20) + 1);
    // A missing file is no error; an unreadable one is named.
    EXPECT_FALSE(ReadSettings(dir_ / "missing.ini", ".").fileError);
    // Root may read a file whatever its permission bits, so the message cannot be provoked when
    // running as root.
    if (::geteuid() != 0) {
        WriteFile("[options]\n");
        fs::permissions(path_, fs::perms::none);
        EXPECT_EQ(ReadSettings(path_, ".").fileError.value_or("(none)"),
                  "Cannot read settings file " + path_.string() + ": Permission denied");
    }
}

// A write through a link must reach the file behind it. Renaming a new file onto the link itself
// would replace the link and leave the real file with its old text.
TEST_F(SettingsFileTest, ALinkedFileStaysALinkAndKeepsItsPermissions) {
    const fs::path real = dir_ / "real" / "settings.ini";
    fs::create_directory(real.parent_path());
    {
        std::ofstream out(real, std::ios::binary);
        out << "[mine]\nkey=1\n";
    }
    // 0640 is neither the 0600 of a file made by mkstemp nor the 0644 usual for a new file, so the
    // mode is right afterwards only if it was kept or carried over.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The target is relative, and so is resolved from the folder of the link and not from the
    // current one. The link text itself must stay as it is.
    fs::create_symlink("real/settings.ini", path_);
    WriteSettings(path_, Changed());
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(fs::read_symlink(path_), "real/settings.ini");
    EXPECT_EQ(fs::status(real).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(ReadSettings(real, ".").settings, Changed());
    EXPECT_NE(ReadFile().find("key=1"), std::string::npos);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(real.parent_path()))
        names.push_back(entry.path().filename().string());
    // Looks in the folder of the real file, where a temporary file would have to be made to be
    // renamed within one folder.
    EXPECT_EQ(names, std::vector<std::string>{"settings.ini"});
}

// The order is QUILLET_INI, then the XDG folder, then .config under the home folder, then the bare
// name in the current folder. An empty variable counts as unset, and an XDG folder that is not
// absolute is passed over. The values are passed as arguments, so the environment is not touched.
TEST(SettingsFilePath, FollowsTheEnvironment) {
    struct Case {
        const char* quilletIni;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/x/q.ini", "/cfg", "/home/u", "/x/q.ini"},
        {nullptr, "/cfg", "/home/u", "/cfg/quillet/quillet.ini"},
        {"", "/cfg", "/home/u", "/cfg/quillet/quillet.ini"},
        {nullptr, "relative", "/home/u", "/home/u/.config/quillet/quillet.ini"},
        {nullptr, "", "/home/u", "/home/u/.config/quillet/quillet.ini"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/quillet/quillet.ini"},
        {nullptr, nullptr, nullptr, "quillet.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(SettingsFilePathFrom(c.quilletIni, c.xdg, c.home), fs::path(c.expected));
    }
}

TEST(SettingsFilePath, ReadsQuilletIniFromTheProcess) {
    const char* old = std::getenv("QUILLET_INI");
    // Copied before setenv, which may overwrite or free the text that getenv points to.
    std::string saved = old != nullptr ? old : "";
    setenv("QUILLET_INI", "/tmp/elsewhere.ini", 1);
    EXPECT_EQ(SettingsFilePath(), fs::path("/tmp/elsewhere.ini"));
    // Puts the variable back for the tests that follow in this process. Unset and empty are kept
    // apart here, and the check above does not stop the test, so this code is reached even when it
    // fails.
    if (old != nullptr) {
        setenv("QUILLET_INI", saved.c_str(), 1);
    } else {
        unsetenv("QUILLET_INI");
    }
}

}  // namespace
}  // namespace quillet
