// Process and Count over arbitrary bytes, decoded as a file would be: nothing may crash, and
// the counts keep their invariants, by either rule set. The first byte picks the switches and
// options.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "count/batch_counter.h"
#include "count/counting_engine.h"
#include "extract/extraction.h"
#include "text/charset.h"

using namespace quillet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t flags = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const DecodedDocument doc = DecodeDocument(bytes);

    for (RuleSet rules : {RuleSet::kClassic, RuleSet::kWeb}) {
        ProcessOptions o;
        o.rules = rules;
        o.sections = {(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0};
        o.entities = (flags & 16) != 0;
        o.filterIndex = (flags & 32) ? 4 : 1;
        o.fileName = (flags & 64) ? "page.txt" : "page.htm";
        const ProcessedDocument processed = Process(doc.text, o);
        if (processed.LineCount() < 3)
            std::abort();  // TEXT's markers and empty line at least

        CountResult counts;
        const DelimiterSet delimiters((flags & 128) ? "'-|/=*,.;" : "");
        CountDocument(processed.LineViews(), o.sections, delimiters, "55", counts);
        if (counts.charsWithoutSpaces > counts.charsWithSpaces)
            std::abort();
        if (counts.TotalWords() > counts.charsWithoutSpaces)
            std::abort();
        if (counts.linesWithSpaces != LinesFor(counts.charsWithSpaces, 55))
            std::abort();

        CountResult batch;
        CountFileForBatch(doc.text, (flags & 64) != 0, delimiters, o.entities, batch, rules);
        if (batch.charsWithoutSpaces > batch.charsWithSpaces)
            std::abort();
        if (batch.TotalWords() < 0)
            std::abort();

        // An Asian-script rule, picked by the length: as-written changes nothing, and no rule
        // changes the characters or finds more words or Asian-script characters than characters.
        const AsianRule rule = kAsianRules[size % kAsianRules.size()];
        CountResult asian;
        AsianCounts asianChars;
        CountDocument(processed.LineViews(), o.sections, delimiters, rule, "55", asian, asianChars);
        if (rule == AsianRule::kAsWritten && !(asian == counts))
            std::abort();
        if (asian.charsWithSpaces != counts.charsWithSpaces ||
            asian.charsWithoutSpaces != counts.charsWithoutSpaces)
            std::abort();
        if (asian.TotalWords() > asian.charsWithoutSpaces ||
            asianChars.Total() > asian.charsWithoutSpaces)
            std::abort();
        CountResult asianBatch;
        AsianCounts asianBatchChars;
        CountFileForBatch(doc.text, (flags & 64) != 0, delimiters,
                          BatchCountOptions{o.entities, rule, rules}, asianBatch, asianBatchChars);
        if (rule == AsianRule::kAsWritten && !(asianBatch == batch))
            std::abort();
        if (asianBatch.charsWithSpaces != batch.charsWithSpaces)
            std::abort();
    }
    return 0;
}
