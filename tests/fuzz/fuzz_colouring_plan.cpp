// Feeds arbitrary text to the colouring plan. Every range must lie inside the text in both
// position units, the UTF-16 plan must be the converted code-point plan, the pane must be shown
// at most once and within the ranges, and handing the plan over in small batches must give the
// same ranges.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "colour/colouring_plan.h"
#include "text/utf8.h"

namespace {

void CheckInside(const quillet::ColouringPlan& plan, std::int64_t size) {
    for (const quillet::ColourRange& r : plan.ranges) {
        if (r.start < 0 || r.length <= 0 || r.start + r.length > size)
            std::abort();
    }
    if (plan.showAfter && (*plan.showAfter == 0 || *plan.showAfter > plan.ranges.size()))
        std::abort();
    if (plan.showAfter.has_value() != plan.showLine.has_value())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillet;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const ColouringPlan points = PlanColouring(text);
    const ColouringPlan units = PlanColouring(text, PositionUnit::kUtf16);
    const Utf16Positions map(text);
    if (map.CodePoints() != static_cast<std::int64_t>(utf8::Length(text)))
        std::abort();
    CheckInside(points, map.CodePoints());
    CheckInside(units, map.Units());
    if (points.ranges.size() != units.ranges.size() || points.ticks != units.ticks ||
        points.showAfter != units.showAfter) {
        std::abort();
    }
    for (std::size_t i = 0; i < points.ranges.size(); ++i) {
        if (map.FromCodePoint(points.ranges[i]) != units.ranges[i])
            std::abort();
    }

    ColouringOptions options;
    options.batchSize = 3;
    std::vector<ColourRange> batched;
    int shows = 0;
    ProduceColouring(text, options, [&](const ColourBatch& batch) {
        batched.insert(batched.end(), batch.ranges.begin(), batch.ranges.end());
        shows += batch.showPane;
        return true;
    });
    if (batched != points.ranges || shows > 1)
        std::abort();
    return 0;
}
