#pragma once

// The segments of a file: the sentences of every line of the sections that are counted, each
// with its key (its text with runs of blanks collapsed to one space and trimmed; case and
// punctuation kept) and its words by the word rule of the counts. A line is always a segment
// boundary; within a line the sentences are found by ICU's sentence break rules. A cut is kept
// only where a delimiter stands on one side of it, so that no word is ever cut in two and the
// words of a line's segments add up to the words of the line.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/key_set.h"
#include "count/batch_counter.h"
#include "count/counting_engine.h"
#include "extract/sections.h"

namespace quillet {

class ProcessedDocument;

// How many words a text holds. The counts call the counting engine's word rule through this,
// so that another rule (an Asian-script one) can be put in its place.
using WordCounter = std::function<std::int64_t(std::string_view text)>;

// The word rule of the counts: CountWords with the given delimiter set, which must outlive it.
WordCounter CountWordsWith(const DelimiterSet& delimiters);

struct Segment {
    // Where the key stands in FileSegments::keys (both nought when the segmenter keeps no keys).
    std::size_t keyStart = 0;
    std::size_t keyLength = 0;
    std::int64_t words = 0;
    KeyFingerprint fingerprint;  // of the key, made where the file is segmented
    Section section = Section::kText;
};

// The segments of one file in the order of its text, their keys one after another in one string.
struct FileSegments {
    std::string keys;
    std::vector<Segment> segments;

    std::string_view KeyOf(const Segment& s) const {
        return {keys.data() + s.keyStart, s.keyLength};
    }
    // The words of all the segments.
    std::int64_t Words() const;
    void Clear() {
        keys.clear();
        segments.clear();
    }
};

// The key of a text: its runs of blanks (space, tab, CR, LF, no-break space) collapsed to one
// space, and no blank at either end.
std::string SegmentKey(std::string_view text);

// The boundaries that ICU's sentence rules put inside line (one without line breaks), found
// without ICU for a line of printable ASCII (blanks included) and put in boundaries, in order;
// false, with boundaries empty, for every other line, which ICU must judge.
bool AsciiSentenceBoundaries(std::string_view line, std::vector<std::size_t>& boundaries);

// AsciiSentenceBoundaries for a line that may also hold characters from U+0080 up, none of them
// a sentence terminal or a paragraph separator: found without ICU where every character that
// decides a boundary is ASCII, as the segmenter finds them; false, with boundaries empty, where
// ICU must judge the line.
bool SentenceBoundariesWithoutIcu(std::string_view line, std::vector<std::size_t>& boundaries);

// Cuts texts into segments. It holds an ICU sentence iterator, so each thread that segments
// files needs its own; the delimiters and the word counter must outlive it.
class Segmenter {
  public:
    Segmenter(const DelimiterSet& delimiters, WordCounter words);
    ~Segmenter();
    Segmenter(const Segmenter&) = delete;
    Segmenter& operator=(const Segmenter&) = delete;

    // Appends the segments of text, which may hold line breaks (each a boundary), to out.
    // Segments without words are left out: they add nothing to any band.
    void Add(std::string_view text, Section section, FileSegments& out);
    // Add for a text whose words were counted already by the same rule (the batch rules hand
    // their texts over with their words): a text of one sentence is not counted again.
    void AddCounted(std::string_view text, std::int64_t words, Section section, FileSegments& out);

    // Whether the segments keep the texts of their keys (on at first). The search for similar
    // segments and the volume rule read them; a run that looks for repetitions alone needs the
    // fingerprints only, and without the texts a key that is its own piece of text is never
    // copied.
    void KeepKeys(bool keep) { keepKeys_ = keep; }

  private:
    // Cuts a line that may hold several sentences, of lineWords words; clean tells that it
    // holds no two blanks in a row and no blank but the space, plainAscii that it is of
    // printable ASCII alone, whose boundaries are found without ICU, and plainOrWide that it is
    // of printable ASCII and characters from U+0080 up that are no terminals or separators,
    // whose boundaries are found without ICU where they are decided by ASCII characters alone.
    void AddSentences(std::string_view line, std::int64_t lineWords, bool clean, bool plainAscii,
                      bool plainOrWide, Section section, FileSegments& out);
    // Adds a segment; isKey tells that the piece is its own key.
    void AddPiece(std::string_view piece, std::int64_t words, bool isKey, Section section,
                  FileSegments& out);
    // Adds the pieces of line between the cuts in cuts_ (those beside a delimiter), or the
    // line whole when their words do not add up to the line's; additive tells that they add up
    // by the word rule, so that the last piece's words need not be counted.
    void AddCut(std::string_view line, std::int64_t lineWords, bool clean, bool additive,
                Section section, FileSegments& out);
    bool Cuttable(std::string_view line, std::size_t at) const;
    // The words of text by the segmenter's word rule.
    std::int64_t Words(std::string_view text) const;

    const DelimiterSet& delimiters_;
    WordCounter words_;
    bool countsRule_;  // whether words_ is the counts' own rule over delimiters_
    bool keepKeys_ = true;
    std::string collapsed_;  // without the keys' texts, the collapsed key of the last piece
    struct Icu;
    std::unique_ptr<Icu> icu_;
    std::vector<std::size_t> cuts_;
};

// A sink for the batch rules (CountFileForBatch) that segments every text they count into out.
// The segmenter and out must outlive it.
CountedTextSink SegmentInto(Segmenter& segmenter, FileSegments& out);

// The segments of a processed document: the lines of the sections that the count reads (TEXT
// always, the others as switched on), found by their marker lines and walked as CountDocument
// walks them, so that the words of the segments are the words the count gives.
void SegmentProcessed(const ProcessedDocument& document, const SectionSwitches& sections,
                      Segmenter& segmenter, FileSegments& out);

}  // namespace quillet
