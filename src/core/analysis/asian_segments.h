#pragma once

// The words of a file's segments under an Asian-script rule, so that the bands add up to the
// words the counts give under that rule. The characters and dictionary rules count each piece of
// text on its own, so a segment's words are the rule's words of its text. The volume rule (gmx)
// divides the characters of a whole section, each division rounded up, which no piece can be
// given on its own: the file is cut by a provisional measure that adds up over any cut (the
// words of other scripts and the characters of the Asian ones), and its segments are then given,
// in order, what each adds to the words of its section so far.

#include "analysis/segments.h"
#include "count/asian_rules.h"
#include "count/batch_counter.h"
#include "count/counting_engine.h"

namespace quillet {

// The word counter that a segmenter takes under rule; the delimiters must outlive it. The
// as-written rule's is CountWordsWith(delimiters).
WordCounter SegmentWordCounter(const DelimiterSet& delimiters, AsianRule rule);

// A sink for the batch rules counting under rule, which segments every text they count into
// out; the segmenter (made with SegmentWordCounter of the same rule) and out must outlive it.
CountedTextSink SegmentInto(Segmenter& segmenter, FileSegments& out, AsianRule rule);

// Gives the segments of a file, cut under rule, the words the counts give them: under the
// volume rule each segment gets what its text adds to the words of its section, walked in the
// order of the file, so that the segments of a section add up to the section's words. The other
// rules' segments have their words already.
void FinishSegmentWords(FileSegments& segments, const DelimiterSet& delimiters, AsianRule rule);

}  // namespace quillet
