#pragma once

// The rules by which words of Chinese, Japanese, Korean, Thai, Lao, Khmer and Myanmar text are
// counted. Those scripts write no blank between words (Korean apart), so the blank-and-delimiter
// rule counts a whole sentence as one word. A rule chosen here changes only the words of runs of
// such characters; the characters with and without spaces and the lines are never touched.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

enum class AsianRule : std::uint8_t {
    kAsWritten,   // the blank-and-delimiter rule alone
    kCharacters,  // each Han and kana character is one word
    kDictionary,  // runs of Han, kana, Thai, Lao, Khmer and Myanmar split by ICU's word breaks
    kGmx,         // a section's Han, kana, Hangul and Thai characters divided by a factor
};

inline constexpr std::array<AsianRule, 4> kAsianRules = {
    AsianRule::kAsWritten, AsianRule::kCharacters, AsianRule::kDictionary, AsianRule::kGmx};

// The rule's name as the settings file and the command line spell it: "as-written",
// "characters", "dictionary" or "gmx".
std::string_view AsianRuleName(AsianRule rule);
// The rule of a name, compared without regard to ASCII case; nothing for any other text.
std::optional<AsianRule> ParseAsianRule(std::string_view name);
// "as-written|characters|dictionary|gmx", for usage lines and error messages.
std::string AsianRuleNames();

// The scripts the rules know. Everything else is kNone.
enum class AsianScript : std::uint8_t {
    kNone,
    kHan,     // CJK Unified Ideographs with all their extensions, compatibility ideographs
    kKana,    // Hiragana, Katakana (half-width too) and their extensions
    kHangul,  // syllables, jamo, compatibility and half-width jamo
    kThai,
    kLao,
    kKhmer,    // Khmer and Khmer Symbols
    kMyanmar,  // Myanmar and its extensions
};
inline constexpr std::size_t kAsianScriptCount = 8;

namespace detail {
// The script of each group of 16 code points of the Basic Multilingual Plane, or 0xFF for the
// one group that two scripts share, and the script of the others.
extern const std::array<std::uint8_t, 0x1000> kAsianScriptGroups;
AsianScript AsianScriptBeyondGroups(char32_t c);
}  // namespace detail

// Inline, since the counting asks it of every character above U+0DFF.
inline AsianScript AsianScriptOf(char32_t c) {
    if (c < 0x0E00)
        return AsianScript::kNone;
    if (c <= 0xFFFF) {
        const std::uint8_t group = detail::kAsianScriptGroups[c >> 4];
        if (group != 0xFF)
            return static_cast<AsianScript>(group);
    }
    return detail::AsianScriptBeyondGroups(c);
}

// The characters of each script met in a text or a section.
struct AsianTally {
    std::array<std::int64_t, kAsianScriptCount> chars{};

    std::int64_t& operator[](AsianScript s) { return chars[static_cast<std::size_t>(s)]; }
    std::int64_t operator[](AsianScript s) const { return chars[static_cast<std::size_t>(s)]; }
    // The characters of every script but kNone.
    std::int64_t Total() const;
    AsianTally& operator+=(const AsianTally& other);
    bool operator==(const AsianTally&) const = default;
};

// The words the volume rule gives a section's Asian-script characters, each division rounded
// up: Han and kana together by 3.0 when there is kana (Japanese), Han alone by 2.8 (Chinese),
// Hangul by 3.3 (Korean), Thai by 6.0. Other scripts give nothing here.
std::int64_t GmxWords(const AsianTally& tally);

// One document's Asian-script characters per section, beside its CountResult: the characters of
// the scripts above that stand in the section's words (a chosen delimiter is in no word).
struct AsianCounts {
    std::int64_t textChars = 0;
    std::int64_t metaChars = 0;
    std::int64_t altChars = 0;
    std::int64_t buttonChars = 0;
    std::int64_t javaChars = 0;

    std::int64_t Total() const {
        return textChars + metaChars + altChars + buttonChars + javaChars;
    }
    AsianCounts& operator+=(const AsianCounts& other);
    bool operator==(const AsianCounts&) const = default;
};

// The words ICU's word break rules find in text (UTF-16): each piece that holds a letter, kana,
// an ideograph or a number. The break iterator is made once per thread.
std::int64_t DictionaryWords(const char16_t* text, std::size_t length);

}  // namespace quillet
