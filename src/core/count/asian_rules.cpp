/*
 * Backs the Asian-script counting with script lookup, tallies and two ways of turning characters
 * into words. A compile-time table over the Basic Multilingual Plane answers the inline lookup in
 * the header, which calls AsianScriptBeyondGroups for what the table cannot settle. GmxWords
 * divides the characters of a whole tally, while DictionaryWords splits one run of text with ICU.
 * DictionaryWords alone keeps state between calls, a break iterator for each thread.
 */
#include "count/asian_rules.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

#include "app/error.h"
#include "text/text_utils.h"

namespace quillet {

namespace {

// Indexed by the numeric value of AsianRule, so the order here must follow the enum; parsing and
// the usage list both read the names through AsianRuleName.
constexpr std::array<std::string_view, 4> kNames = {"as-written", "characters", "dictionary",
                                                    "gmx"};

struct ScriptRange {
    char32_t first;
    char32_t last;
    AsianScript script;
};

// The blocks of each script. Every bound in the Basic Multilingual Plane but that of the
// half-width katakana falls on a multiple of 16, which the lookup table below relies on.
constexpr ScriptRange kRanges[] = {
    {0x0E00, 0x0E7F, AsianScript::kThai},      {0x0E80, 0x0EFF, AsianScript::kLao},
    {0x1000, 0x109F, AsianScript::kMyanmar},   {0x1100, 0x11FF, AsianScript::kHangul},
    {0x1780, 0x17FF, AsianScript::kKhmer},     {0x19E0, 0x19FF, AsianScript::kKhmer},
    {0x3040, 0x30FF, AsianScript::kKana},      {0x3130, 0x318F, AsianScript::kHangul},
    {0x31F0, 0x31FF, AsianScript::kKana},      {0x3400, 0x4DBF, AsianScript::kHan},
    {0x4E00, 0x9FFF, AsianScript::kHan},       {0xA960, 0xA97F, AsianScript::kHangul},
    {0xA9E0, 0xA9FF, AsianScript::kMyanmar},   {0xAA60, 0xAA7F, AsianScript::kMyanmar},
    {0xAC00, 0xD7FF, AsianScript::kHangul},    {0xF900, 0xFAFF, AsianScript::kHan},
    {0xFF65, 0xFF9F, AsianScript::kKana},      {0xFFA0, 0xFFDF, AsianScript::kHangul},
    {0x116D0, 0x116FF, AsianScript::kMyanmar}, {0x1AFF0, 0x1AFFF, AsianScript::kKana},
    {0x1B000, 0x1B16F, AsianScript::kKana},    {0x20000, 0x2A6DF, AsianScript::kHan},
    {0x2A700, 0x2EE5F, AsianScript::kHan},     {0x2F800, 0x2FA1F, AsianScript::kHan},
    {0x30000, 0x323AF, AsianScript::kHan},
};

// Must equal the 0xFF that AsianScriptOf tests for in the header, and must stay clear of the
// AsianScript values, which share the table.
constexpr std::uint8_t kMixed = 0xFF;
constexpr std::array<std::uint8_t, 0x1000> MakeGroups() {
    std::array<std::uint8_t, 0x1000> groups{};
    for (const ScriptRange& r : kRanges) {
        if (r.first > 0xFFFF)
            continue;
        // Thai, 0x0E00 to 0x0E7F, fills groups 0xE0 to 0xE7. Groups that no range reaches keep 0,
        // which is kNone.
        for (char32_t g = r.first >> 4; g <= (r.last >> 4); ++g)
            groups[g] = static_cast<std::uint8_t>(r.script);
    }
    // Half-width katakana starts inside this group: 0xFF60 to 0xFF64 have no script, 0xFF65 to
    // 0xFF6F are kana. It has to come after the loop, which marks the whole group as kana.
    groups[0xFF65 >> 4] = kMixed;
    return groups;
}

}  // namespace

std::string_view AsianRuleName(AsianRule rule) {
    return kNames[static_cast<std::size_t>(rule)];
}

std::optional<AsianRule> ParseAsianRule(std::string_view name) {
    for (AsianRule rule : kAsianRules) {
        if (EqualsIgnoreCase(name, AsianRuleName(rule)))
            return rule;
    }
    return std::nullopt;
}

std::string AsianRuleNames() {
    std::string names;
    for (AsianRule rule : kAsianRules) {
        if (!names.empty())
            names += '|';
        names += AsianRuleName(rule);
    }
    return names;
}

namespace detail {

constexpr std::array<std::uint8_t, 0x1000> kAsianScriptGroups = MakeGroups();

AsianScript AsianScriptBeyondGroups(char32_t c) {
    if (c <= 0xFFFF)
        return c >= 0xFF65 ? AsianScript::kKana : AsianScript::kNone;  // the shared group
    for (const ScriptRange& r : kRanges) {
        if (c >= r.first && c <= r.last)
            return r.script;
    }
    return AsianScript::kNone;
}

}  // namespace detail

std::int64_t AsianTally::Total() const {
    std::int64_t all = 0;
    // Index 0 is kNone, so the sum starts at 1.
    for (std::size_t s = 1; s < chars.size(); ++s)
        all += chars[s];
    return all;
}

AsianTally& AsianTally::operator+=(const AsianTally& other) {
    for (std::size_t s = 0; s < chars.size(); ++s)
        chars[s] += other.chars[s];
    return *this;
}

// Each call rounds up, so a section's tallies must be added together first: two tallies of one Han
// character give 2 words, their sum gives 1. A single kana character moves all the Han characters
// to the 3.0 divisor.
std::int64_t GmxWords(const AsianTally& t) {
    // The factors are taken in tenths, so that the quotients are exact whole numbers.
    auto divided = [](std::int64_t chars, std::int64_t tenths) {
        // Ten Han characters give (100 + 27) / 28 = 4 words; none give 27 / 28 = 0.
        return (chars * 10 + tenths - 1) / tenths;
    };
    const std::int64_t han = t[AsianScript::kHan];
    const std::int64_t kana = t[AsianScript::kKana];
    std::int64_t words = kana > 0 ? divided(han + kana, 30) : divided(han, 28);
    words += divided(t[AsianScript::kHangul], 33);
    words += divided(t[AsianScript::kThai], 60);
    return words;
}

AsianCounts& AsianCounts::operator+=(const AsianCounts& other) {
    textChars += other.textChars;
    metaChars += other.metaChars;
    altChars += other.altChars;
    buttonChars += other.buttonChars;
    javaChars += other.javaChars;
    return *this;
}

std::int64_t DictionaryWords(const char16_t* text, std::size_t length) {
    // Making a break iterator loads its rules and dictionaries, far more work than splitting a
    // run, so each thread keeps its own for every run it splits.
    thread_local std::unique_ptr<icu::BreakIterator> words;
    UErrorCode status = U_ZERO_ERROR;
    if (!words) {
        words.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !words) {
            // Left empty, so that the thread's next call tries again.
            words.reset();
            throw Error("The word break rules cannot be loaded");
        }
    }
    UText ut = UTEXT_INITIALIZER;
    // Opens the caller's buffer in place without copying it, so the text must stay unchanged until
    // the loop ends.
    utext_openUChars(&ut, reinterpret_cast<const UChar*>(text), static_cast<int64_t>(length),
                     &status);
    words->setText(&ut, status);
    std::int64_t found = 0;
    if (U_SUCCESS(status)) {
        for (int32_t end = words->next(); end != icu::BreakIterator::DONE; end = words->next()) {
            // The status describes the piece that ends at this boundary; blanks and punctuation
            // lie below the limit and add 0. "ab, 12" gives 2.
            found += words->getRuleStatus() >= UBRK_WORD_NONE_LIMIT;
        }
    }
    // Closed before the throw, since a UText has no destructor to release it.
    utext_close(&ut);
    if (U_FAILURE(status))
        throw Error("The word break rules cannot be loaded");
    return found;
}

}  // namespace quillet
