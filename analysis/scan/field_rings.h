#pragma once

#include <array>
#include <cstdint>

#include "analysis/detect/value_conditions.h"

namespace kiravo {

// The newest fields: where each field's text starts (by index & Mask), and the
// Value_Conditions bits of the newest value fields, four bits each, the newest lowest. The scan
// reads a value out only where a transition or the chunk's edge needs it.
struct Field_Rings {
    static constexpr std::uint64_t Mask = 15;
    std::array<const char*, Mask + 1> texts{};
    std::uint64_t conditions = 0;
};

// Whether the window is complete once the newest value field's bits are in: position 5 is
// four value fields back, position 4 three.
constexpr std::uint64_t Complete_Window = (std::uint64_t{Value_Conditions::Before} << 16) |
                                          (std::uint64_t{Value_Conditions::Stepped} << 12) |
                                          Value_Conditions::Newest;
inline bool Completes_Window(std::uint64_t conditions) {
    return (conditions & Complete_Window) == Complete_Window;
}

}  // namespace kiravo
