// The Asian-script rules of the word count. The counts are checked against a plain version of
// each rule written here one character after another, with the scripts told by ICU's own block
// and name properties and the dictionary pieces by ICU's C break iterator, on small texts, on
// random texts and on real Japanese and Chinese pages that scripts/deps installs.

#include "count/asian_rules.h"

#include <gtest/gtest.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "count/batch_counter.h"
#include "count/counting_engine.h"
#include "extract/extraction.h"
#include "extract/sections.h"
#include "text/charset.h"
#include "text/utf8.h"

namespace fs = std::filesystem;
using namespace quillet;

namespace {

// The script of c by ICU's block property, and for the half-width forms by the character's name.
AsianScript ScriptByIcu(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    switch (ublock_getCode(cp)) {
        case UBLOCK_CJK_UNIFIED_IDEOGRAPHS:
        case UBLOCK_CJK_UNIFIED_IDEOGRAPHS_EXTENSION_A:
        case UBLOCK_CJK_UNIFIED_IDEOGRAPHS_EXTENSION_B:
        case UBLOCK_CJK_UNIFIED_IDEOGRAPHS_EXTENSION_C:
        case UBLOCK_CJK_UNIFIED_IDEOGRAPHS_EXTENSION_D:
        case UBLOCK_CJK_UNIFIED_IDEOGRAPHS_EXTENSION_E:
        case UBLOCK_CJK_UNIFIED_IDEOGRAPHS_EXTENSION_F:
        case UBLOCK_CJK_UNIFIED_IDEOGRAPHS_EXTENSION_G:
        case UBLOCK_CJK_UNIFIED_IDEOGRAPHS_EXTENSION_H:
        case UBLOCK_CJK_COMPATIBILITY_IDEOGRAPHS:
        case UBLOCK_CJK_COMPATIBILITY_IDEOGRAPHS_SUPPLEMENT:
            return AsianScript::kHan;
        case UBLOCK_HIRAGANA:
        case UBLOCK_KATAKANA:
        case UBLOCK_KATAKANA_PHONETIC_EXTENSIONS:
        case UBLOCK_KANA_SUPPLEMENT:
        case UBLOCK_KANA_EXTENDED_A:
        case UBLOCK_KANA_EXTENDED_B:
        case UBLOCK_SMALL_KANA_EXTENSION:
            return AsianScript::kKana;
        case UBLOCK_HANGUL_SYLLABLES:
        case UBLOCK_HANGUL_JAMO:
        case UBLOCK_HANGUL_COMPATIBILITY_JAMO:
        case UBLOCK_HANGUL_JAMO_EXTENDED_A:
        case UBLOCK_HANGUL_JAMO_EXTENDED_B:
            return AsianScript::kHangul;
        case UBLOCK_THAI:
            return AsianScript::kThai;
        case UBLOCK_LAO:
            return AsianScript::kLao;
        case UBLOCK_KHMER:
        case UBLOCK_KHMER_SYMBOLS:
            return AsianScript::kKhmer;
        case UBLOCK_MYANMAR:
        case UBLOCK_MYANMAR_EXTENDED_A:
        case UBLOCK_MYANMAR_EXTENDED_B:
            return AsianScript::kMyanmar;
        case UBLOCK_HALFWIDTH_AND_FULLWIDTH_FORMS: {
            char name[128];
            UErrorCode status = U_ZERO_ERROR;
            u_charName(cp, U_UNICODE_CHAR_NAME, name, sizeof name, &status);
            const std::string_view n(name);
            if (n.starts_with("HALFWIDTH KATAKANA"))
                return AsianScript::kKana;
            if (n.starts_with("HALFWIDTH HANGUL"))
                return AsianScript::kHangul;
            return AsianScript::kNone;
        }
        default:
            return AsianScript::kNone;
    }
}

bool HoldsLetter(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) !=
           0;
}

bool IsHanOrKana(char32_t c) {
    const AsianScript s = ScriptByIcu(c);
    return s == AsianScript::kHan || s == AsianScript::kKana;
}

// The words of a line beside its Han and kana: each blank-separated word without Han or kana,
// and in each word with some, every piece left when they are made blanks that holds a letter,
// a mark or a number.
std::int64_t LatinWords(std::string_view line) {
    std::int64_t words = 0;
    std::u32string word;
    for (char32_t c : utf8::ToU32(line) + U" ") {
        if (c != U' ' && c != U'\t' && c != U'\r' && c != U'\n' && c != 0xA0) {
            word += c;
            continue;
        }
        if (std::none_of(word.begin(), word.end(), IsHanOrKana)) {
            words += !word.empty();
        } else {
            bool letter = false;
            for (char32_t w : word + U"\u4E00") {
                if (IsHanOrKana(w)) {
                    words += letter;
                    letter = false;
                } else {
                    letter = letter || HoldsLetter(w);
                }
            }
        }
        word.clear();
    }
    return words;
}

bool OwnedBy(AsianRule rule, AsianScript s) {
    switch (rule) {
        case AsianRule::kCharacters:
            return s == AsianScript::kHan || s == AsianScript::kKana;
        case AsianRule::kDictionary:
            return s != AsianScript::kNone && s != AsianScript::kHangul;
        case AsianRule::kGmx:
            return s == AsianScript::kHan || s == AsianScript::kKana || s == AsianScript::kHangul ||
                   s == AsianScript::kThai;
        case AsianRule::kAsWritten:
            break;
    }
    return false;
}

// The pieces of ICU's word segmentation of text that hold a letter, kana, ideograph or number.
std::vector<std::u16string> IcuPieces(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_WORD, "", reinterpret_cast<const UChar*>(text.data()),
                                   static_cast<int32_t>(text.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::vector<std::u16string> pieces;
    for (int32_t start = ubrk_first(it), end = ubrk_next(it); end != UBRK_DONE;
         start = end, end = ubrk_next(it)) {
        if (ubrk_getRuleStatus(it) >= UBRK_WORD_NONE_LIMIT)
            pieces.push_back(text.substr(static_cast<std::size_t>(start),
                                         static_cast<std::size_t>(end - start)));
    }
    ubrk_close(it);
    return pieces;
}

std::u16string ToU16(std::u32string_view s) {
    std::u16string out;
    for (char32_t c : s) {
        if (c > 0xFFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::u16string ToU16(std::string_view s) {
    return ToU16(utf8::ToU32(s));
}

// One section counted by the rules as worded. A word of the usual rule (a maximal run of
// characters that are not delimiters) without any of the rule's own characters is one word.
// In one with some, the rule's own characters are counted by the rule (each one, ICU's pieces,
// or nothing here and the volume at the end), and each piece of other characters between them
// is one word when it holds a letter, a mark or a number.
class SectionSlowly {
  public:
    SectionSlowly(std::string_view chosen, AsianRule rule) : rule_(rule) {
        delimiters_ = U" \t\r\n\u00A0" + utf8::ToU32(chosen);
    }
    void Add(std::string_view text) {
        const std::u32string chars = utf8::ToU32(text);
        std::u32string word;
        for (char32_t c : chars + U" ") {
            if (delimiters_.find(c) == std::u32string::npos) {
                word += c;
                ++tally_[ScriptByIcu(c)];
                continue;
            }
            if (!word.empty())
                CountWord(word);
            word.clear();
        }
    }
    std::int64_t Words() const {
        if (rule_ != AsianRule::kGmx)
            return words_;
        // ceil(n / 3.0), ceil(n / 2.8), ceil(n / 3.3), ceil(n / 6.0) in whole numbers.
        const std::int64_t han = tally_[AsianScript::kHan];
        const std::int64_t kana = tally_[AsianScript::kKana];
        const std::int64_t cjk = kana > 0 ? (han + kana + 2) / 3 : (10 * han + 27) / 28;
        return words_ + cjk + (10 * tally_[AsianScript::kHangul] + 32) / 33 +
               (tally_[AsianScript::kThai] + 5) / 6;
    }
    std::int64_t AsianChars() const { return tally_.Total(); }

  private:
    void CountWord(const std::u32string& word) {
        const bool any = std::any_of(word.begin(), word.end(),
                                     [&](char32_t c) { return OwnedBy(rule_, ScriptByIcu(c)); });
        if (!any) {
            ++words_;
            return;
        }
        std::size_t i = 0;
        while (i < word.size()) {
            const bool own = OwnedBy(rule_, ScriptByIcu(word[i]));
            std::size_t j = i;
            while (j < word.size() && OwnedBy(rule_, ScriptByIcu(word[j])) == own)
                ++j;
            const std::u32string_view piece(word.data() + i, j - i);
            if (!own) {
                words_ += std::any_of(piece.begin(), piece.end(), HoldsLetter);
            } else if (rule_ == AsianRule::kCharacters) {
                words_ += static_cast<std::int64_t>(piece.size());
            } else if (rule_ == AsianRule::kDictionary) {
                words_ += static_cast<std::int64_t>(IcuPieces(ToU16(piece)).size());
            }
            i = j;
        }
    }

    AsianRule rule_;
    std::u32string delimiters_;
    std::int64_t words_ = 0;
    AsianTally tally_;
};

std::int64_t WordsSlowly(std::string_view text, AsianRule rule, std::string_view chosen = "") {
    SectionSlowly section(chosen, rule);
    section.Add(text);
    return section.Words();
}

TEST(AsianRules, NamesOfTheSettingsFileAndTheCommandLine) {
    const std::pair<AsianRule, const char*> names[] = {{AsianRule::kAsWritten, "as-written"},
                                                       {AsianRule::kCharacters, "characters"},
                                                       {AsianRule::kDictionary, "dictionary"},
                                                       {AsianRule::kGmx, "gmx"}};
    for (const auto& [rule, name] : names) {
        EXPECT_EQ(AsianRuleName(rule), name);
        EXPECT_EQ(ParseAsianRule(name), rule);
    }
    EXPECT_EQ(ParseAsianRule("GMX"), AsianRule::kGmx);
    EXPECT_EQ(ParseAsianRule("As-Written"), AsianRule::kAsWritten);
    for (const char* wrong : {"", "asian", "as written", "character", "gmx "})
        EXPECT_EQ(ParseAsianRule(wrong), std::nullopt) << wrong;
    EXPECT_EQ(AsianRuleNames(), "as-written|characters|dictionary|gmx");
}

TEST(AsianRules, ScriptOfEveryAssignedCodePointAsIcuBlocksSay) {
    std::int64_t asian = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        // Code points ICU does not know yet (newer extensions) are left out of the comparison.
        if (u_charType(static_cast<UChar32>(c)) == U_UNASSIGNED)
            continue;
        const AsianScript expected = ScriptByIcu(c);
        asian += expected != AsianScript::kNone;
        ASSERT_EQ(AsianScriptOf(c), expected) << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_GT(asian, 90000);  // the unified ideographs alone are more
}

struct ModeCase {
    const char* text;
    std::int64_t asWritten;
    std::int64_t characters;
    std::int64_t dictionary;
    std::int64_t gmx;
    std::int64_t asianChars;
};

TEST(AsianRules, WordsOfMixedTextsInEveryMode) {
    const ModeCase cases[] = {
        // Five kana after a Latin word: 1 + 5, and the kana in one dictionary word.
        {"Debian パッケージ", 2, 6, 2, 1 + 2, 5},
        {"Debianパッケージ", 1, 6, 2, 1 + 2, 5},
        // Japanese with a full stop: the stop is no word in any Asian mode.
        {"日本語のテキストです。", 1, 10, 4, 4, 10},
        // Chinese around a Latin term: 6 Han, 6 / 2.8 rounded up is 3.
        {"我们使用Linux系统。", 1, 7, 4, 3 + 1, 6},
        // Korean writes spaces and keeps the usual rule but in the volume count: 9 / 3.3.
        {"한국어 텍스트입니다", 2, 2, 2, 3, 9},
        // Thai with numbers: 7 Thai letters / 6.0 rounded up, and the number is a word.
        {"ราคา 100 บาท", 3, 3, 3, 2 + 1, 7},
        // Brackets and quotes next to Asian text add nothing; beside Latin text they stay.
        {"「パッケージ」", 1, 5, 1, 2, 5},
        {"(ภาษาไทย)", 1, 1, 2, 2, 7},
        {"(Debian)", 1, 1, 1, 1, 0},
        // A chosen delimiter next to Asian text still separates.
        {"ドキュメント-Debian", 1, 7, 2, 1 + 2, 6},
        {"", 0, 0, 0, 0, 0},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.text);
        const DelimiterSet none;
        EXPECT_EQ(CountWords(c.text, none), c.asWritten);
        const std::int64_t expected[] = {c.asWritten, c.characters, c.dictionary, c.gmx};
        for (AsianRule rule : kAsianRules) {
            SCOPED_TRACE(std::string(AsianRuleName(rule)));
            EXPECT_EQ(CountWords(c.text, none, rule), expected[static_cast<int>(rule)]);
            EXPECT_EQ(WordsSlowly(c.text, rule), expected[static_cast<int>(rule)]);
            SectionWords section(none, rule);
            CountResult chars;
            section.AddText(c.text, chars);
            EXPECT_EQ(section.AsianChars(), c.asianChars);
        }
    }
}

TEST(AsianRules, DictionaryWordsAreIcusOwnSegmentation) {
    // Sentences whose pieces were checked by hand; ICU's segmentation must give them, and the
    // dictionary rule one word for each.
    const std::vector<std::vector<const char*>> sentences = {
        {"私", "は", "日本語", "を", "勉強", "し", "てい", "ます"},
        {"我们", "使用", "自由", "软件"},
        {"ภาษา", "ไทย", "ง่าย"},
    };
    for (const auto& pieces : sentences) {
        std::string sentence;
        std::vector<std::u16string> expected;
        for (const char* p : pieces) {
            sentence += p;
            expected.push_back(ToU16(p));
        }
        SCOPED_TRACE(sentence);
        EXPECT_EQ(IcuPieces(ToU16(sentence)), expected);
        EXPECT_EQ(CountWords(sentence, DelimiterSet(), AsianRule::kDictionary),
                  static_cast<std::int64_t>(pieces.size()));
    }
}

TEST(AsianRules, VolumeRuleDividesEachScriptAndRoundsUp) {
    struct Tally {
        std::int64_t han, kana, hangul, thai, others, words;
    };
    const Tally cases[] = {
        {0, 0, 0, 0, 0, 0},
        {28, 0, 0, 0, 0, 10},
        {29, 0, 0, 0, 0, 11},
        {1, 0, 0, 0, 0, 1},
        {1, 2, 0, 0, 0, 1},
        {20, 10, 0, 0, 0, 10},
        {20, 11, 0, 0, 0, 11},
        {0, 0, 33, 0, 0, 10},
        {0, 0, 34, 0, 0, 11},
        {0, 0, 0, 7, 0, 2},
        {0, 0, 0, 12, 0, 2},
        {0, 0, 0, 0, 99, 0},
        // Japanese, Korean and Thai in one section: each divided on its own.
        {5, 1, 4, 1, 0, 2 + 2 + 1},
    };
    for (const Tally& t : cases) {
        AsianTally tally;
        tally[AsianScript::kHan] = t.han;
        tally[AsianScript::kKana] = t.kana;
        tally[AsianScript::kHangul] = t.hangul;
        tally[AsianScript::kThai] = t.thai;
        tally[AsianScript::kKhmer] = t.others;
        EXPECT_EQ(GmxWords(tally), t.words)
            << t.han << " " << t.kana << " " << t.hangul << " " << t.thai;
    }
}

// Pieces of text that meet every case of the rules: ASCII words and digits, blanks, a chosen
// delimiter, the no-break space, kana, Han (one of them outside the first plane), Hangul, Thai
// with its digits, Lao, Khmer, Myanmar, ideographic and ASCII punctuation, Cyrillic, a
// combining mark, and bytes that are no well-formed UTF-8.
const std::vector<std::string> kPieces = {
    " ",
    " ",
    "\t",
    "\r\n",
    "-",
    "Debian",
    "x",
    "42",
    "\xC2\xA0",
    "パッケージ",
    "の",
    "ｶﾀｶﾅ",
    "日本",
    "語",
    "\xF0\xA0\x80\x8B",
    "한국어",
    "ภาษาไทย",
    "๒๕",
    "ພາສາລາວ",
    "ភាសាខ្មែរ",
    "မြန်မာ",
    "。",
    "「",
    "」",
    "(",
    ")",
    "、",
    "Ключ",
    "e\xCC\x81",
    "\xE3\x80",
    "\x80",
    "\xFF",
    "々",
    // Long ASCII stretches, so that whole blocks of sixteen ASCII bytes stand next to Asian
    // characters, with and without a blank inside them.
    "abcdefghijklmnopqrstuvwxyz",
    "version 2.0 of the package",
    "(((((((((((((((((((",
    "                    ",
};

std::string RandomText(std::mt19937& rng, std::size_t maxPieces) {
    std::uniform_int_distribution<std::size_t> count(0, maxPieces);
    std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
    std::string text;
    for (std::size_t n = count(rng); n > 0; --n)
        text += kPieces[pick(rng)];
    return text;
}

// Random texts, short ones and long ones whose words straddle blocks of sixteen bytes, with and
// without chosen delimiters: every rule counts what the plain version counts, and no rule
// changes the characters.
TEST(AsianRules, RandomTextsCountedAsWorded) {
    std::mt19937 rng(18);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = RandomText(rng, round % 3 == 0 ? 200 : 12);
        // A chosen Han delimiter splits a run of Han and kana where it stands.
        const char* const chosenSets[] = {"", "-", "語-"};
        const std::string chosen = chosenSets[round % 4 % 3];
        const DelimiterSet delimiters(chosen);
        CountResult usual;
        std::int64_t usualWords = 0;
        CountTextInto(text, delimiters, usualWords, usual);
        for (AsianRule rule : kAsianRules) {
            SCOPED_TRACE(testing::PrintToString(text) + " " + std::string(AsianRuleName(rule)));
            SectionSlowly slowly(chosen, rule);
            slowly.Add(text);
            SectionWords section(delimiters, rule);
            CountResult chars;
            section.AddText(text, chars);
            ASSERT_EQ(section.Words(), slowly.Words());
            ASSERT_EQ(section.AsianChars(), slowly.AsianChars());
            ASSERT_EQ(chars, usual);
            if (rule == AsianRule::kAsWritten) {
                ASSERT_EQ(section.Words(), usualWords);
            }
        }
    }
}

// Each section is a section of its own for the volume rule, a section that is not read gives
// no Asian-script characters, and a bad line width leaves the words and characters reached.
TEST(AsianRules, DocumentSectionsCountedEachOnTheirOwn) {
    const std::vector<std::string> doc = {std::string(MarkersOf(Section::kText).begin),
                                          "日本語の",
                                          "テキスト",
                                          std::string(MarkersOf(Section::kText).end),
                                          std::string(MarkersOf(Section::kMeta).begin),
                                          "中文",
                                          std::string(MarkersOf(Section::kMeta).end),
                                          std::string(MarkersOf(Section::kAlt).begin),
                                          "ภาษาไทย",
                                          std::string(MarkersOf(Section::kAlt).end)};
    const std::vector<std::string_view> lines(doc.begin(), doc.end());
    CountResult r;
    AsianCounts asian;
    CountDocument(lines, {true, false, false, false}, DelimiterSet(), AsianRule::kGmx, "55", r,
                  asian);
    EXPECT_EQ(r.textWords, 3);  // 8 kana and Han together, / 3.0, not 2 + 2 line by line
    EXPECT_EQ(r.metaWords, 1);  // 2 Han / 2.8
    EXPECT_EQ(r.altWords, 0);
    EXPECT_EQ(asian, (AsianCounts{8, 2, 0, 0, 0}));
    EXPECT_THROW(CountDocument(lines, {true, true, false, false}, DelimiterSet(),
                               AsianRule::kCharacters, "x", r, asian),
                 Error);
    EXPECT_EQ(r.textWords, 8);
    EXPECT_EQ(r.altWords, 1);  // Thai keeps the usual rule here
    EXPECT_EQ(asian, (AsianCounts{8, 2, 7, 0, 0}));
    EXPECT_EQ(r.charsWithSpaces, 8 + 2 + 7);
    EXPECT_EQ(r.linesWithSpaces, 0);
}

CountResult ProcessAndCount(const std::string& text, AsianRule rule, AsianCounts& asian) {
    ProcessOptions o;
    o.sections = {true, true, true, true};
    const ProcessedDocument doc = Process(text, o);
    CountResult r;
    CountProcessed(doc, o.sections, DelimiterSet(), rule, "55", r, asian);
    return r;
}

CountResult Batch(const std::string& text, AsianRule rule, AsianCounts& asian) {
    CountResult r;
    CountFileForBatch(text, false, DelimiterSet(), BatchCountOptions{true, rule}, r, asian);
    return r;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return DecodeDocument(bytes.str()).text;
}

// The words of both roads, and their Asian-script characters, are the same in every mode; the
// characters and lines are those of the usual rule.
void ExpectBothRoadsAlike(const std::string& text) {
    AsianCounts unusedAsian;
    const CountResult usual = ProcessAndCount(text, AsianRule::kAsWritten, unusedAsian);
    for (AsianRule rule : kAsianRules) {
        SCOPED_TRACE(std::string(AsianRuleName(rule)));
        AsianCounts processedAsian, batchAsian;
        const CountResult processed = ProcessAndCount(text, rule, processedAsian);
        const CountResult batch = Batch(text, rule, batchAsian);
        EXPECT_EQ(processed.textWords, batch.textWords);
        EXPECT_EQ(processed.metaWords, batch.metaWords);
        EXPECT_EQ(processed.altWords, batch.altWords);
        EXPECT_EQ(processed.buttonWords, batch.buttonWords);
        EXPECT_EQ(processed.javaWords, batch.javaWords);
        EXPECT_EQ(processedAsian, batchAsian);
        EXPECT_EQ(processed.charsWithSpaces, usual.charsWithSpaces);
        EXPECT_EQ(processed.charsWithoutSpaces, usual.charsWithoutSpaces);
        EXPECT_EQ(processed.linesWithSpaces, usual.linesWithSpaces);
    }
}

TEST(AsianRules, MixedPagesCountedInEveryModeByBothRoads) {
    const fs::path dir = fs::path(QUILLET_FIXTURES) / "asian";
    {
        const std::string page = ReadFile(dir / "japanese-with-english-terms.html");
        SCOPED_TRACE("japanese");
        ExpectBothRoadsAlike(page);
        AsianCounts asian;
        // META "Debian パッケージの作り方": 1 + 9 characters; ALT "Debian ロゴ": 1 + 2;
        // the button "送信": 2; the alert "保存しました": 6.
        const CountResult chars = ProcessAndCount(page, AsianRule::kCharacters, asian);
        EXPECT_EQ(chars.metaWords, 1 + 9);
        EXPECT_EQ(chars.altWords, 1 + 2);
        EXPECT_EQ(chars.buttonWords, 2);
        EXPECT_EQ(chars.javaWords, 6);
        // "新しいメンテナーのためのガイド" 15; "この文書では、" 6, "Debian GNU/Linux" 2,
        // "のパッケージを作る方法を説明します。" 17; "「dpkg-buildpackage」コマンドを使います。"
        // 1 + 9.
        EXPECT_EQ(chars.textWords, 15 + 6 + 2 + 17 + 1 + 9);
        EXPECT_EQ(asian.metaChars, 9);
        EXPECT_EQ(asian.altChars, 2);
        EXPECT_EQ(asian.buttonChars, 2);
        EXPECT_EQ(asian.javaChars, 6);
        EXPECT_EQ(asian.textChars, 15 + 6 + 17 + 9);
        const CountResult gmx = ProcessAndCount(page, AsianRule::kGmx, asian);
        EXPECT_EQ(gmx.metaWords, 1 + 3);
        EXPECT_EQ(gmx.textWords, 2 + 1 + (15 + 6 + 17 + 9 + 2) / 3);
        EXPECT_EQ(gmx.javaWords, 2);
    }
    {
        const std::string page = ReadFile(dir / "thai-with-numbers.html");
        SCOPED_TRACE("thai");
        ExpectBothRoadsAlike(page);
        AsianCounts asian;
        // Thai is no Han or kana: the characters rule keeps the usual count.
        AsianCounts unused;
        EXPECT_EQ(ProcessAndCount(page, AsianRule::kCharacters, asian).textWords,
                  ProcessAndCount(page, AsianRule::kAsWritten, unused).textWords);
        EXPECT_EQ(asian, unused);
        // "250", "10%", "31", "2567", "02-123-4567": five numbers beside the Thai.
        const CountResult gmx = ProcessAndCount(page, AsianRule::kGmx, asian);
        EXPECT_EQ(gmx.textWords, 5 + (asian.textChars + 5) / 6);
        const CountResult dictionary = ProcessAndCount(page, AsianRule::kDictionary, unused);
        EXPECT_GT(dictionary.textWords,
                  ProcessAndCount(page, AsianRule::kAsWritten, unused).textWords);
    }
}

// The pages of the Japanese and Chinese translations of two Debian manuals.
std::vector<fs::path> AsianPages() {
    std::vector<fs::path> pages;
    for (const char* dir : {"/usr/share/debian-reference", "/usr/share/doc/maint-guide-ja/html"}) {
        if (!fs::is_directory(dir))
            continue;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (name.ends_with(".ja.html") || name.ends_with(".zh-cn.html") ||
                name.ends_with(".zh-tw.html"))
                pages.push_back(e.path());
        }
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

TEST(AsianRules, RealPagesCountedAsWordedByBothRoads) {
    const std::vector<fs::path> pages = AsianPages();
    // scripts/deps installs debian-reference-ja, -zh-cn, -zh-tw and maint-guide-ja.
    ASSERT_GE(pages.size(), 45u);
    for (const fs::path& path : pages) {
        SCOPED_TRACE(path.string());
        const std::string page = ReadFile(path);
        ExpectBothRoadsAlike(page);

        ProcessOptions o;
        o.sections = {true, true, true, true};
        const ProcessedDocument doc = Process(page, o);
        const std::vector<std::string_view> lines = doc.LineViews();
        const auto spans = FindSections(lines);
        // TEXT, counted by the plain rules line after line.
        const SectionSpan& text = spans[4];
        ASSERT_TRUE(text.found);
        std::int64_t latinWords = 0;
        std::int64_t hanAndKana = 0;
        SectionSlowly dictionary("", AsianRule::kDictionary);
        SectionSlowly gmx("", AsianRule::kGmx);
        for (std::size_t i = text.first; i < text.last; ++i) {
            latinWords += LatinWords(lines[i]);
            for (char32_t c : utf8::ToU32(lines[i]))
                hanAndKana += IsHanOrKana(c);
            dictionary.Add(lines[i]);
            gmx.Add(lines[i]);
        }
        std::map<AsianRule, CountResult> counts;
        AsianCounts asian;
        for (AsianRule rule : kAsianRules)
            counts[rule] = ProcessAndCount(page, rule, asian);
        EXPECT_GT(hanAndKana, 500);
        EXPECT_EQ(counts[AsianRule::kCharacters].textWords, latinWords + hanAndKana);
        EXPECT_EQ(counts[AsianRule::kDictionary].textWords, dictionary.Words());
        EXPECT_EQ(counts[AsianRule::kGmx].textWords, gmx.Words());
        EXPECT_EQ(asian.textChars, gmx.AsianChars());
        const auto characters = static_cast<double>(counts[AsianRule::kCharacters].textWords);
        const auto words = static_cast<double>(counts[AsianRule::kDictionary].textWords);
        EXPECT_GE(words, characters / 4);
        EXPECT_LE(words, characters / 1.2);
        // The usual rule is what it always was.
        CountResult usual;
        CountDocument(lines, o.sections, DelimiterSet(), "55", usual);
        EXPECT_EQ(counts[AsianRule::kAsWritten], usual);
        CountResult batchUsual, batchAsWritten;
        AsianCounts batchAsian;
        CountFileForBatch(page, false, DelimiterSet(), true, batchUsual);
        CountFileForBatch(page, false, DelimiterSet(), BatchCountOptions{}, batchAsWritten,
                          batchAsian);
        EXPECT_EQ(batchAsWritten, batchUsual);
    }
}

}  // namespace
