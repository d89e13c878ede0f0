#include "analysis/asian_segments.h"

#include <array>

namespace quillet {

namespace {

// What a text gives the volume rule: the words of the scripts it does not divide, and the
// characters of each Asian script, which it divides section by section.
struct VolumeParts {
    std::int64_t otherWords = 0;
    AsianTally tally;
};

VolumeParts VolumePartsOf(std::string_view text, const DelimiterSet& delimiters) {
    SectionWords words(delimiters, AsianRule::kGmx);
    CountResult unused;
    words.AddText(text, unused);
    return {words.Words() - GmxWords(words.Tally()), words.Tally()};
}

}  // namespace

WordCounter SegmentWordCounter(const DelimiterSet& delimiters, AsianRule rule) {
    switch (rule) {
        case AsianRule::kAsWritten:
            break;
        case AsianRule::kCharacters:
        case AsianRule::kDictionary:
            return [&delimiters, rule](std::string_view text) {
                return CountWords(text, delimiters, rule);
            };
        case AsianRule::kGmx:
            // Provisional: it is nought only for a text that the rule gives no words, so no
            // segment that adds to the section is left out, and it adds up over every cut, so
            // lines keep their sentences. FinishSegmentWords puts the rule's words in its place.
            return [&delimiters](std::string_view text) {
                const VolumeParts parts = VolumePartsOf(text, delimiters);
                return parts.otherWords + parts.tally.Total();
            };
    }
    return CountWordsWith(delimiters);
}

CountedTextSink SegmentInto(Segmenter& segmenter, FileSegments& out, AsianRule rule) {
    if (rule != AsianRule::kGmx)
        return SegmentInto(segmenter, out);
    // The words the batch rules hand over are what the text added to its section under the
    // volume rule, not the provisional measure the segmenter cuts by: the text is measured anew.
    return [&segmenter, &out](Section section, std::string_view text, std::int64_t) {
        segmenter.Add(text, section, out);
    };
}

void FinishSegmentWords(FileSegments& segments, const DelimiterSet& delimiters, AsianRule rule) {
    if (rule != AsianRule::kGmx)
        return;
    // The characters of each section met so far, indexed by Section.
    std::array<AsianTally, 5> sections{};
    for (Segment& s : segments.segments) {
        const VolumeParts parts = VolumePartsOf(segments.KeyOf(s), delimiters);
        AsianTally& so = sections[static_cast<std::size_t>(s.section)];
        const std::int64_t before = GmxWords(so);
        so += parts.tally;
        s.words = parts.otherWords + GmxWords(so) - before;
    }
}

}  // namespace quillet
