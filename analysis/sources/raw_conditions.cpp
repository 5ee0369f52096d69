#include "analysis/sources/raw_conditions.h"

namespace kiravo {

namespace {

// The first raw in [low, high] at which `holds` differs from holds(low); high + 1 when none.
template <class Holds>
std::int64_t First_Change(std::int64_t low, std::int64_t high, Holds holds) {
    const bool at_low = holds(low);
    std::int64_t first = low;
    std::int64_t past = high + 1;
    while (first < past) {
        const std::int64_t middle = first + (past - first) / 2;
        if (holds(middle) != at_low) {
            past = middle;
        } else {
            first = middle + 1;
        }
    }
    return first;
}

}  // namespace

Raw_Conditions Raw_Conditions_For(const Value_Conditions& conditions, const Source_Info& info,
                                  std::int64_t least, std::int64_t most) {
    Raw_Conditions raw;
    for (unsigned c = 0; c < 3; ++c) {
        const auto holds = [&](std::int64_t r) {
            return ((conditions.Of(Sample_Value(static_cast<double>(r), info)) >> c) & 1U) != 0;
        };
        const bool at_least = holds(least);
        const std::int64_t change = First_Change(least, most, holds);
        if (change > most) {
            // The same everywhere: never above `most`, inverted where it always holds.
            raw.above[c] = most;
            if (at_least) raw.inverted |= 1U << c;
        } else if (at_least) {
            // A prefix: holds up to change - 1, that is where raw > change - 1 does not.
            raw.above[c] = change - 1;
            raw.inverted |= 1U << c;
        } else {
            raw.above[c] = change - 1;  // a suffix from `change`
        }
    }
    return raw;
}

}  // namespace kiravo
