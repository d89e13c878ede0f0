#pragma once

// The sections of a processed document and their marker lines. Every marker line is exactly 52
// characters: 18 hyphens, BEGIN or END, a space, the section name, hyphens up to the 52nd.

#include <array>
#include <string_view>

namespace quillet {

enum class Section { kMeta, kAlt, kButtons, kJava, kText };

// The colours in which the processed pane shows its lines.
enum class TextColour { Black, Navy, Green, Olive, Purple, Maroon };

struct SectionMarkers {
    Section section;
    std::string_view begin;
    std::string_view end;
};

inline constexpr std::array<SectionMarkers, 5> kSectionMarkers{{
    {Section::kMeta, "------------------BEGIN META------------------------",
     "------------------END META--------------------------"},
    {Section::kAlt, "------------------BEGIN ALT+W.STATUS----------------",
     "------------------END ALT+W.STATUS------------------"},
    {Section::kButtons, "------------------BEGIN BUTTONS---------------------",
     "------------------END BUTTONS-----------------------"},
    {Section::kJava, "------------------BEGIN JAVA------------------------",
     "------------------END JAVA--------------------------"},
    {Section::kText, "------------------BEGIN TEXT------------------------",
     "------------------END TEXT--------------------------"},
}};

inline constexpr const SectionMarkers& MarkersOf(Section s) {
    return kSectionMarkers[static_cast<int>(s)];
}

}  // namespace quillet
