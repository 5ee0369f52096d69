#pragma once

#include <array>
#include <cstdint>

#include "analysis/detect/value_conditions.h"
#include "analysis/sources/sample_source.h"

namespace kiravo {

// The three conditions of the transition test (Value_Conditions) on a source's raw integers,
// worked out once per run: bit c of Value_Conditions::Of(Sample_Value(raw)) is
// (raw > above[c]) ^ (bit c of inverted), for every raw from `least` to `most`. So each sample
// costs one integer comparison per condition and gives exactly what comparing its scaled value
// would. Each bound lies within [least, most], so it fits the raw type.
struct Raw_Conditions {
    std::array<std::int64_t, 3> above{};
    unsigned inverted = 0;

    unsigned Of(std::int64_t raw) const {
        return (static_cast<unsigned>(raw > above[0]) |
                (static_cast<unsigned>(raw > above[1]) << 1) |
                (static_cast<unsigned>(raw > above[2]) << 2)) ^
               inverted;
    }
};

// The value is monotonic in the raw integer (a product and a sum, each rounded, never go
// against the order), so each condition holds on a prefix or a suffix of [least, most], whose
// edge a binary search finds.
Raw_Conditions Raw_Conditions_For(const Value_Conditions& conditions, const Source_Info& info,
                                  std::int64_t least, std::int64_t most);

}  // namespace kiravo
