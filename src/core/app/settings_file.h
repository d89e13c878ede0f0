#pragma once

// The settings file keeps the user's options from one run to the next: prices and currency,
// counting options, the entity switch, the folder-count filters, the print settings of the
// summary, the state of one notice, the folders the file dialogs last used and the weights of
// the repetition analysis. Each window takes
// its values from ReadSettings at start; the Document window hands them all back to WriteSettings
// when it closes. Section and key names are compared without regard to letter case.

#include <filesystem>
#include <optional>
#include <string>

#include "analysis/weights.h"
#include "count/asian_rules.h"
#include "extract/web_rules.h"

namespace quillet {

// Every value of the settings file, as the controls that hold them show it. Start from
// DefaultSettings(): the defaults live in one table together with the keys.
struct Settings {
    // Document window, section "options".
    std::string wordPrice;       // "WordPrice"
    std::string linePrice;       // "LinePrice"
    std::string charPrice;       // "CharPrice"
    std::string currency;        // "currency"
    std::string charsPerLine;    // "Charsperline"
    std::string userDelimiters;  // "User"
    bool userDelimitersOn{};     // "UserC"
    bool translateEntities{};    // "Entities"
    // The rules by which Process and the Folders window find a page's translatable text:
    // "classic" or "web"; any other value keeps classic.
    RuleSet rules{};  // "Rules"
    // "Asian": the words of Asian scripts, by the rule's name; a name the program does not know
    // keeps as-written.
    AsianRule asianRule{};

    // Folders window.
    bool includeSubfolders{};  // "subfolders"

    // Print summary dialog. Positions, borders and orientation are item indexes.
    bool printCentered{};   // "Printcentered", on only for exactly "yes"
    bool fitToPage{};       // "Fittopage", on only for exactly "yes"
    int footerSize{};       // "Footersize"
    int headerSize{};       // "Headersize"
    int titlePos{};         // "TitlePos"
    int datePos{};          // "DatePos"
    int timePos{};          // "TimePos"
    int pageNumPos{};       // "PageNumPos"
    int borders{};          // "Borders"
    std::string titleText;  // "Titletext"
    int orientation{};      // "Orientation"
    std::string printFont;  // "Printfont"
    int printFontSize{};    // "Printfontsize"

    // Folders window file kinds, section "filters".
    bool filterHtml{};   // "html"
    bool filterAsp{};    // "asp"
    bool filterSgm{};    // "sgm"
    bool filterXml{};    // "xml"
    bool filterTxt{};    // "txt"
    bool filterShtml{};  // "shtml"

    // Site-mapper notice, section "options".
    bool noticeShown{};  // "mes1"

    // Download URL dialog and site mapper, section "options": the seconds one download may
    // take in all.
    int downloadTimeout{};  // "Downloadtimeout"
    // The folder in which a file was last chosen in the file dialogs of each kind of file,
    // section "folders"; empty until one is used.
    std::string documentsFolder;  // "documents": Open and Save source
    std::string processedFolder;  // "processed": Save processed
    std::string summariesFolder;  // "summaries": saved summaries, saved and opened
    std::string exportsFolder;    // "exports": the spreadsheet, dBase, text and HTML exports

    // The weights of the bands of the repetition analysis, in percent of the word price,
    // section "analysis". A value that is not a weight (ParseWeight) keeps its default.
    BandWeights analysisWeights;  // "WeightNew", "WeightFuzzy50", ... "WeightRepetitions"

    bool operator==(const Settings&) const = default;
};

// The values a run starts with when the file holds nothing; the prices are "0", the decimal
// separator, "0".
Settings DefaultSettings(const std::string& decimalSeparator);

struct SettingsReadResult {
    Settings settings;
    // Set when a print key that must hold a whole number holds other text: the message
    // "'<value>' is not a valid integer value". That key and the print keys after it keep their
    // defaults; all other keys, the filters included, are read as usual.
    std::optional<std::string> printError;
    // Set when the file is there but is not used, and the settings are all defaults: it is not
    // a regular file, it is larger than 1 MB (far beyond any settings file), or it cannot be
    // read. The message names the file and what is wrong.
    std::optional<std::string> fileError;
};

// Reads the file at path. A missing file, a file that is refused (fileError), or a missing key,
// gives the defaults;
// a key present with an empty value gives the empty text. A Boolean counts as true when it
// holds a whole number other than 0 and keeps its default when it holds no whole number.
SettingsReadResult ReadSettings(const std::filesystem::path& path,
                                const std::string& decimalSeparator);

// Writes every key, in the order and spelling the program has always written them, into the
// file at path, keeping any other keys and sections the file already holds. The folder is
// created when missing, and the file is replaced only once the new one is complete, keeping its
// permissions; a path that is a symbolic link stays one and the file it points to is replaced.
// Throws quillet::Error with the system's message when the file cannot be read or written, and
// with the message of fileError when the file there is refused, which is then left as it is.
void WriteSettings(const std::filesystem::path& path, const Settings& settings);

// Where the settings file lives: $QUILLET_INI when set, else quillet/quillet.ini under
// $XDG_CONFIG_HOME when that is an absolute folder, else under ~/.config.
std::filesystem::path SettingsFilePath();

// The same choice from given values of QUILLET_INI, XDG_CONFIG_HOME and HOME (null when unset).
std::filesystem::path SettingsFilePathFrom(const char* quilletIni, const char* xdgConfigHome,
                                           const char* home);

}  // namespace quillet
