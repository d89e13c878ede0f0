// All keys of the settings file are described once, in kKeys below: section, the spelling
// used to read, the spelling used to write, the kind of value, the default and the Settings
// member. Reading walks the table in its order; writing walks it by each key's write rank.

#include "app/settings_file.h"

#include <SimpleIni.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "app/error.h"
#include "summary/atomic_file.h"

namespace quillet {
namespace {

enum class Kind {
    Text,         // any text, kept as it stands
    Price,        // text whose default is "0", the decimal separator, "0"
    Boolean,      // written "0" or "1"; read as a whole number, true when not 0
    YesNo,        // written "yes" or "no"; on only for exactly "yes"
    WholeNumber,  // a number of the print dialog; other text stops the reading of the print keys
    Seconds,      // a whole number of seconds from 1 up; other text keeps the default
    Rules,        // the name of a rule set, "classic" or "web"; other text keeps the default
    Weight,       // a band's weight (ParseWeight); other text keeps the default
    Asian,        // the name of an Asian-script rule; other text keeps the default
};

// A weight is found by its band in Settings::analysisWeights.
using Member = std::variant<std::string Settings::*, bool Settings::*, int Settings::*,
                            RuleSet Settings::*, Band, AsianRule Settings::*>;

struct Key {
    const char* section;
    const char* readKey;
    const char* writeKey;
    Kind kind;
    const char* defaultValue;  // unused for Price
    Member member;
    bool printDialog;  // read by the print dialog, where a bad number stops the reading
    int writeRank;     // position of the key in the file the program writes
};

// The row of the weight of band number band (kWeightKeys): the names are those of the analysis,
// and the default is BandWeights' own (DefaultText).
Key WeightRow(std::size_t band) {
    return {"analysis",
            kWeightKeys[band].key,
            kWeightKeys[band].key,
            Kind::Weight,
            "",
            kWeightKeys[band].band,
            false,
            37 + static_cast<int>(band)};
}

// Listed in reading order: the Document window's keys, the Folders window's, the print
// dialog's, its filters, the notice's, then the downloads', then the file dialogs' folders, then
// the rule set, then the weights of the analysis, then the Asian-script rule.
const std::array<Key, 42> kKeys = {{
    {"options", "WordPrice", "wordprice", Kind::Price, "", &Settings::wordPrice, false, 18},
    {"options", "LinePrice", "lineprice", Kind::Price, "", &Settings::linePrice, false, 19},
    {"options", "CharPrice", "charprice", Kind::Price, "", &Settings::charPrice, false, 20},
    {"options", "currency", "currency", Kind::Text, "Euros", &Settings::currency, false, 21},
    {"options", "Charsperline", "Charsperline", Kind::Text, "55", &Settings::charsPerLine, false,
     1},
    {"options", "User", "user", Kind::Text, "*,.;{}[]\u00A1!()?\u00BF", &Settings::userDelimiters,
     false, 15},
    {"options", "UserC", "UserC", Kind::Boolean, "0", &Settings::userDelimitersOn, false, 16},
    {"options", "Entities", "Entities", Kind::Boolean, "1", &Settings::translateEntities, false,
     29},
    {"options", "subfolders", "Subfolders", Kind::Boolean, "1", &Settings::includeSubfolders, false,
     17},
    {"options", "Printcentered", "Printcentered", Kind::YesNo, "yes", &Settings::printCentered,
     true, 2},
    {"options", "Fittopage", "Fittopage", Kind::YesNo, "yes", &Settings::fitToPage, true, 3},
    {"options", "Footersize", "Footersize", Kind::WholeNumber, "15", &Settings::footerSize, true,
     4},
    {"options", "Headersize", "Headersize", Kind::WholeNumber, "15", &Settings::headerSize, true,
     5},
    {"options", "TitlePos", "TitlePos", Kind::WholeNumber, "5", &Settings::titlePos, true, 6},
    {"options", "DatePos", "DatePos", Kind::WholeNumber, "4", &Settings::datePos, true, 7},
    {"options", "TimePos", "TimePos", Kind::WholeNumber, "3", &Settings::timePos, true, 8},
    {"options", "PageNumPos", "PageNumPos", Kind::WholeNumber, "1", &Settings::pageNumPos, true, 9},
    {"options", "Borders", "Borders", Kind::WholeNumber, "1", &Settings::borders, true, 10},
    {"options", "Titletext", "Titletext", Kind::Text, "Report created with Quillet 2.2",
     &Settings::titleText, true, 13},
    {"options", "Orientation", "orientation", Kind::WholeNumber, "1", &Settings::orientation, true,
     14},
    {"options", "Printfont", "Printfont", Kind::Text, "MS Sans Serif", &Settings::printFont, true,
     11},
    {"options", "Printfontsize", "Printfontsize", Kind::WholeNumber, "10", &Settings::printFontSize,
     true, 12},
    {"filters", "html", "html", Kind::Boolean, "1", &Settings::filterHtml, false, 22},
    {"filters", "asp", "asp", Kind::Boolean, "1", &Settings::filterAsp, false, 23},
    {"filters", "sgm", "sgm", Kind::Boolean, "1", &Settings::filterSgm, false, 24},
    {"filters", "xml", "xml", Kind::Boolean, "1", &Settings::filterXml, false, 25},
    {"filters", "txt", "txt", Kind::Boolean, "1", &Settings::filterTxt, false, 26},
    {"filters", "shtml", "shtml", Kind::Boolean, "1", &Settings::filterShtml, false, 27},
    {"options", "mes1", "mes1", Kind::Boolean, "0", &Settings::noticeShown, false, 28},
    {"options", "Downloadtimeout", "Downloadtimeout", Kind::Seconds, "600",
     &Settings::downloadTimeout, false, 30},
    {"options", "Asian", "Asian", Kind::Asian, "as-written", &Settings::asianRule, false, 36},
    {"folders", "documents", "documents", Kind::Text, "", &Settings::documentsFolder, false, 31},
    {"folders", "processed", "processed", Kind::Text, "", &Settings::processedFolder, false, 32},
    {"folders", "summaries", "summaries", Kind::Text, "", &Settings::summariesFolder, false, 33},
    {"folders", "exports", "exports", Kind::Text, "", &Settings::exportsFolder, false, 34},
    {"options", "Rules", "Rules", Kind::Rules, "classic", &Settings::rules, false, 35},
    WeightRow(0),
    WeightRow(1),
    WeightRow(2),
    WeightRow(3),
    WeightRow(4),
    WeightRow(5),
}};

// Reads a whole number the way the program always has: optional spaces, an optional sign and
// decimal digits that fit a 32-bit integer, nothing else.
std::optional<int> ParseWholeNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Stores text as the value of key k, returning false when a whole number was needed and text
// is not one.
bool Store(Settings& s, const Key& k, const std::string& text, const std::string& fallback) {
    switch (k.kind) {
        case Kind::Text:
        case Kind::Price:
            s.*std::get<std::string Settings::*>(k.member) = text;
            return true;
        case Kind::YesNo:
            s.*std::get<bool Settings::*>(k.member) = text == "yes";
            return true;
        case Kind::Boolean: {
            std::optional<int> n = ParseWholeNumber(text);
            if (!n)
                n = ParseWholeNumber(fallback);
            s.*std::get<bool Settings::*>(k.member) = n.value_or(0) != 0;
            return true;
        }
        case Kind::WholeNumber: {
            std::optional<int> n = ParseWholeNumber(text);
            if (!n)
                return false;
            s.*std::get<int Settings::*>(k.member) = *n;
            return true;
        }
        case Kind::Seconds: {
            std::optional<int> n = ParseWholeNumber(text);
            if (!n || *n < 1)
                n = ParseWholeNumber(fallback);
            s.*std::get<int Settings::*>(k.member) = n.value_or(1);
            return true;
        }
        case Kind::Rules: {
            std::optional<RuleSet> rules = ParseRuleSet(text);
            if (!rules)
                rules = ParseRuleSet(fallback);
            s.*std::get<RuleSet Settings::*>(k.member) = rules.value_or(RuleSet::kClassic);
            return true;
        }
        case Kind::Weight: {
            const Band band = std::get<Band>(k.member);
            s.analysisWeights[band] = ParseWeight(text).value_or(BandWeights{}[band]);
            return true;
        }
        case Kind::Asian:
            s.*std::get<AsianRule Settings::*>(k.member) =
                ParseAsianRule(text).value_or(ParseAsianRule(fallback).value_or(AsianRule{}));
            return true;
    }
    return false;
}

std::string DefaultText(const Key& k, const std::string& decimalSeparator) {
    if (k.kind == Kind::Weight)
        return FormatWeight(BandWeights{}[std::get<Band>(k.member)]);
    return k.kind == Kind::Price ? "0" + decimalSeparator + "0" : k.defaultValue;
}

std::string TextOf(const Settings& s, const Key& k) {
    switch (k.kind) {
        case Kind::Text:
        case Kind::Price: {
            // A line break would end the value early and start a line of its own in the file.
            std::string text = s.*std::get<std::string Settings::*>(k.member);
            std::replace(text.begin(), text.end(), '\n', ' ');
            std::replace(text.begin(), text.end(), '\r', ' ');
            return text;
        }
        case Kind::YesNo:
            return s.*std::get<bool Settings::*>(k.member) ? "yes" : "no";
        case Kind::Boolean:
            return s.*std::get<bool Settings::*>(k.member) ? "1" : "0";
        case Kind::WholeNumber:
        case Kind::Seconds:
            return std::to_string(s.*std::get<int Settings::*>(k.member));
        case Kind::Rules:
            return std::string(RuleSetName(s.*std::get<RuleSet Settings::*>(k.member)));
        case Kind::Weight:
            return FormatWeight(s.analysisWeights[std::get<Band>(k.member)]);
        case Kind::Asian:
            return std::string(AsianRuleName(s.*std::get<AsianRule Settings::*>(k.member)));
    }
    return {};
}

std::string SystemMessage(const std::string& what, const std::filesystem::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

// A settings file holds a few dozen short lines; anything far larger is not one, and is not
// read into memory.
constexpr std::size_t kMaxSettingsBytes = 1 << 20;

// What LoadSettingsText found at a path.
enum class Found { Missing, Text, Refused };

// Reads the settings file at path into text. A path that does not exist is Missing. What is not
// a regular file (a folder, a named pipe, a device), a file larger than kMaxSettingsBytes and a
// file that cannot be read are Refused, with message naming the file and what is wrong. The
// file is opened without waiting, so that a named pipe cannot hold the program at start.
Found LoadSettingsText(const std::filesystem::path& path, std::string& text, std::string& message) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return Found::Missing;
        message = SystemMessage("Cannot read settings file", path, errno);
        return Found::Refused;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        message = SystemMessage("Cannot read settings file", path, errno);
        ::close(fd);
        return Found::Refused;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        message = "Settings file " + path.string() + " is not a regular file";
        return Found::Refused;
    }
    // The size is checked again while reading, since the file may grow meanwhile.
    std::string data;
    bool tooLarge = static_cast<std::uintmax_t>(info.st_size) > kMaxSettingsBytes;
    char buffer[16384];
    while (!tooLarge) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            message = SystemMessage("Cannot read settings file", path, errno);
            ::close(fd);
            return Found::Refused;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
        tooLarge = data.size() > kMaxSettingsBytes;
    }
    ::close(fd);
    if (tooLarge) {
        message = "Settings file " + path.string() + " is larger than 1 MB";
        return Found::Refused;
    }
    text = std::move(data);
    return Found::Text;
}

// The profile parser reads its text as a C string and would stop at a NUL byte, so that the
// sections after it were lost when the file is written again. Each NUL is carried through the
// parser as a two-byte sequence that is not UTF-8 and that the file does not hold already, and
// turned back into a NUL when the file is written; a value read from the file ends at it.
std::string NulStandIn(const std::string& text) {
    for (const char* candidate : {"\xC0\x80", "\xC1\xBF", "\xF8\x80", "\xFC\x80", "\xFE\xFE"}) {
        if (text.find(candidate) == std::string::npos)
            return candidate;
    }
    return {};
}

std::string Replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos;) {
        out.append(text, start, at - start);
        out += to;
        start = at + from.size();
    }
    out.append(text, start);
    return out;
}

// Makes a comment of every line that opens a section name with "[" and never closes it. The
// INI library keeps such a name open and files the keys after it under a name that runs on into
// the next key, and every save would then move them under a longer one, away from the section
// the next read looks in.
void CommentOutOpenSectionNames(std::string& text) {
    std::size_t pos = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        std::size_t first = pos;
        while (first < end && (text[first] == ' ' || text[first] == '\t'))
            ++first;
        if (first < end && text[first] == '[' &&
            std::string_view(text).substr(first, end - first).find(']') == std::string_view::npos)
            text[first] = ';';
        pos = end + 1;
    }
}

// Loads text into ini; returns the stand-in for NUL bytes (empty when the text holds none).
// Throws Error with message when the text holds NUL bytes and every stand-in already.
std::string LoadIni(CSimpleIniA& ini, std::string text, const std::filesystem::path& path) {
    CommentOutOpenSectionNames(text);
    std::string standIn;
    SI_Error loaded = SI_OK;
    if (text.find('\0') == std::string::npos) {
        loaded = ini.LoadData(text);
    } else {
        standIn = NulStandIn(text);
        if (standIn.empty())
            throw Error("Settings file " + path.string() + " is not a text file");
        loaded = ini.LoadData(Replaced(text, std::string_view("\0", 1), standIn));
    }
    if (loaded < 0)
        throw Error(SystemMessage("Cannot read settings file", path, ENOMEM));
    return standIn;
}

// Writes data to a new file beside path and renames it over path, so that a failure halfway
// never leaves a cut-off settings file behind. The file keeps the permissions of the one it
// replaces; a new one is readable by its owner only, as befits a user's own settings. A path
// that is a symbolic link stays one: the file it points to is replaced.
void ReplaceFile(const std::filesystem::path& named, const std::string& data) {
    const std::filesystem::path path = LinkTarget(named);
    std::string temp = path.string() + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        throw Error(SystemMessage("Cannot create", temp, errno));
    struct stat old {};
    if (stat(path.c_str(), &old) == 0)
        fchmod(fd, old.st_mode & 07777);
    std::size_t done = 0;
    int err = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (err == 0 && fsync(fd) != 0)
        err = errno;
    if (close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && std::rename(temp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        unlink(temp.c_str());
        throw Error(SystemMessage("Cannot write", path, err));
    }
}

}  // namespace

Settings DefaultSettings(const std::string& decimalSeparator) {
    Settings s;
    for (const Key& k : kKeys) {
        std::string text = DefaultText(k, decimalSeparator);
        Store(s, k, text, text);
    }
    return s;
}

SettingsReadResult ReadSettings(const std::filesystem::path& path,
                                const std::string& decimalSeparator) {
    SettingsReadResult result{DefaultSettings(decimalSeparator), std::nullopt, std::nullopt};
    std::string fileText;
    std::string message;
    const Found found = LoadSettingsText(path, fileText, message);
    if (found == Found::Missing)
        return result;
    if (found == Found::Refused) {
        result.fileError = message;
        return result;
    }
    // Keys repeated in the file give their first value, as profile files always have.
    CSimpleIniA ini(/*a_bIsUtf8=*/true, /*a_bMultiKey=*/true, /*a_bMultiLine=*/false);
    std::string standIn;
    try {
        standIn = LoadIni(ini, fileText, path);
    } catch (const Error& e) {
        result.fileError = e.what();
        return result;
    }

    bool printStopped = false;
    for (const Key& k : kKeys) {
        if (k.printDialog && printStopped)
            continue;
        const char* value = ini.GetValue(k.section, k.readKey, nullptr);
        if (value == nullptr)
            continue;
        std::string text = value;
        if (!standIn.empty() && text.find(standIn) != std::string::npos) {
            // The value ends at the NUL as at the end of its line, without the blanks before
            // it, so that it reads the same again once written.
            text = text.substr(0, text.find(standIn));
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
                text.pop_back();
        }
        if (!Store(result.settings, k, text, DefaultText(k, decimalSeparator))) {
            result.printError = "'" + text + "' is not a valid integer value";
            printStopped = true;
        }
    }
    return result;
}

void WriteSettings(const std::filesystem::path& path, const Settings& settings) {
    CSimpleIniA ini(/*a_bIsUtf8=*/true, /*a_bMultiKey=*/true, /*a_bMultiLine=*/false);
    ini.SetSpaces(false);
    // A file that cannot be read whole is not replaced: the sections of the user's that it
    // holds would be lost.
    std::string text;
    std::string message;
    if (LoadSettingsText(path, text, message) == Found::Refused)
        throw Error(message);
    const std::string standIn = LoadIni(ini, text, path);

    std::vector<const Key*> order;
    for (const Key& k : kKeys)
        order.push_back(&k);
    std::sort(order.begin(), order.end(),
              [](const Key* a, const Key* b) { return a->writeRank < b->writeRank; });
    for (const Key* k : order) {
        // Removing the key first drops every spelling of it, so that it appears once, in the
        // written spelling, at its place in the order.
        ini.Delete(k->section, k->writeKey);
        if (ini.SetValue(k->section, k->writeKey, TextOf(settings, *k).c_str()) < 0) {
            throw Error(SystemMessage("Cannot write", path, ENOMEM));
        }
    }

    std::string data;
    if (ini.Save(data) < 0)
        throw Error(SystemMessage("Cannot write", path, ENOMEM));
    if (!standIn.empty())
        data = Replaced(data, standIn, std::string_view("\0", 1));
    // A file that begins with the bytes of a byte order mark loses them to the next read, which
    // skips a mark; a mark of its own in front keeps a key whose name begins with them whole.
    if (data.rfind("\xEF\xBB\xBF", 0) == 0)
        data.insert(0, "\xEF\xBB\xBF");
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            throw Error("Cannot create " + path.parent_path().string() + ": " + ec.message());
    }
    ReplaceFile(path, data);
}

std::filesystem::path SettingsFilePathFrom(const char* quilletIni, const char* xdgConfigHome,
                                           const char* home) {
    if (quilletIni != nullptr && *quilletIni != '\0')
        return quilletIni;
    // A relative XDG_CONFIG_HOME is to be ignored, as the base-directory rules say.
    if (xdgConfigHome != nullptr && *xdgConfigHome == '/') {
        return std::filesystem::path(xdgConfigHome) / "quillet" / "quillet.ini";
    }
    if (home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".config" / "quillet" / "quillet.ini";
    }
    // Without any home folder the file stays in the current folder.
    return "quillet.ini";
}

std::filesystem::path SettingsFilePath() {
    const char* home = std::getenv("HOME");
    std::string passwdHome;
    if (home == nullptr || *home == '\0') {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr) {
            passwdHome = found->pw_dir;
            home = passwdHome.c_str();
        }
    }
    return SettingsFilePathFrom(std::getenv("QUILLET_INI"), std::getenv("XDG_CONFIG_HOME"), home);
}

}  // namespace quillet
