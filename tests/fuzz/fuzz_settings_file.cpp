// Feeds arbitrary bytes to the settings file as the program reads it at start and writes it
// back at the end. Nothing may crash or throw anything but quillet::Error; the file written must
// keep every section and every key of the file it replaced, with the values of the sections
// that are not the program's own unchanged; reading it again must give exactly the values that
// were written, and writing those once more must give the same keys and values.

#include <SimpleIni.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <set>
#include <string>
#include <string_view>

#include "app/error.h"
#include "app/settings_file.h"
#include "fuzz_support.h"

namespace {

bool IsIniSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

struct Sections {
    std::set<std::string> names;
    bool openName = false;  // a line opens a section name with "[" and never closes it
};

// The section names of a file, found line by line without the INI library: a line that starts
// (after blanks) with "[" and holds a "]" names the section between them, without its blanks.
// An empty name is the part before any section and is left out. A NUL byte is a character like
// any other: the sections after it must not be lost either.
Sections ScanSections(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    Sections found;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = bytes.size();
        std::string_view line = bytes.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && IsIniSpace(line.front()))
            line.remove_prefix(1);
        if (line.empty() || line.front() != '[')
            continue;
        line.remove_prefix(1);
        const std::size_t close = line.find(']');
        if (close == std::string_view::npos) {
            found.openName = true;
            continue;
        }
        std::string_view name = line.substr(0, close);
        while (!name.empty() && IsIniSpace(name.front()))
            name.remove_prefix(1);
        while (!name.empty() && IsIniSpace(name.back()))
            name.remove_suffix(1);
        if (!name.empty())
            found.names.insert(Lower(name));
    }
    return found;
}

// True when every key of every section of a is in b with the same value.
bool SameEntries(const CSimpleIniA& a, const CSimpleIniA& b) {
    std::list<CSimpleIniA::Entry> sections;
    a.GetAllSections(sections);
    for (const CSimpleIniA::Entry& section : sections) {
        std::list<CSimpleIniA::Entry> keys;
        a.GetAllKeys(section.pItem, keys);
        for (const CSimpleIniA::Entry& key : keys) {
            const char* there = b.GetValue(section.pItem, key.pItem, nullptr);
            if (there == nullptr || std::string_view(a.GetValue(section.pItem, key.pItem)) != there)
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path path = fuzz::ScratchFolder() / "quillet.ini";
    fuzz::WriteFile(path, bytes);
    const std::string separator = size % 2 == 0 ? "," : ".";

    CSimpleIniA before(true, true, false);
    if (before.LoadFile(path.c_str()) < 0)
        std::abort();
    const quillet::SettingsReadResult read = quillet::ReadSettings(path, separator);
    try {
        quillet::WriteSettings(path, read.settings);
    } catch (const quillet::Error&) {
        return 0;
    }
    const std::string written = fuzz::ReadFile(path);

    const Sections original = ScanSections(bytes);
    const Sections sections = ScanSections(written);
    for (const std::string& name : original.names) {
        if (!sections.names.count(name))
            std::abort();
    }
    CSimpleIniA after(true, true, false);
    if (after.LoadData(written) < 0)
        std::abort();
    std::list<CSimpleIniA::Entry> beforeSections;
    before.GetAllSections(beforeSections);
    // The INI library alone files the keys after a section name that is never closed under a
    // name of its own making; the program reads such a line as a comment, so those keys join the
    // section before it. The library's own reading is then no measure of the keys, and only the
    // second round trip below is checked, which must write the same keys and values again.
    // The library alone also stops at a NUL byte, which the program reads past.
    const bool libraryReadsAsTheProgram =
        !original.openName && bytes.find('\0') == std::string_view::npos;
    for (const CSimpleIniA::Entry& section : beforeSections) {
        if (!libraryReadsAsTheProgram)
            break;
        const bool own = Lower(section.pItem) == "options" || Lower(section.pItem) == "filters";
        std::list<CSimpleIniA::Entry> keys;
        before.GetAllKeys(section.pItem, keys);
        for (const CSimpleIniA::Entry& key : keys) {
            const char* was = before.GetValue(section.pItem, key.pItem, nullptr);
            const char* now = after.GetValue(section.pItem, key.pItem, nullptr);
            if (now == nullptr || (!own && std::string_view(was) != now))
                std::abort();
        }
    }

    const quillet::SettingsReadResult again = quillet::ReadSettings(path, separator);
    if (again.printError || !(again.settings == read.settings))
        std::abort();
    quillet::WriteSettings(path, again.settings);
    CSimpleIniA twice(true, true, false);
    if (twice.LoadFile(path.c_str()) < 0 || !SameEntries(after, twice) ||
        !SameEntries(twice, after))
        std::abort();
    return 0;
}
