#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "analysis/detect/value_conditions.h"

namespace kiravo {

// The value conditions of a number's first eight digits as its text holds them: the digits as
// the bytes 0 to 9 of a word, the first digit in the highest byte. Such words compare as the
// eight-digit numbers they hold, so the reading places a value against the bounds without
// working its mantissa out (numbers written at their shortest spend most of their time there).
class Digit_Word_Bounds {
  public:
    // The exponents of an eight-digit mantissa whose point lies among its first eight bytes
    // (or just after them).
    static constexpr int Min_Exponent = -8;
    static constexpr int Max_Exponent = 0;

    struct alignas(64) Entry {
        // Condition c holds, before `flip`, when the word is below below[c].
        std::array<std::int64_t, 3> below{};
        // With digits dropped after the kept eight, a word equal to near[c] may answer c
        // otherwise than the value does: such a value is read exactly.
        std::array<std::int64_t, 3> near{};
        unsigned flip = 0;
    };

    explicit Digit_Word_Bounds(const Value_Conditions& conditions);

    // The entry of the exponent Min_Exponent + `step`.
    const Entry& Of_Step(unsigned step, bool negative) const {
        return entries_[step * 2 + static_cast<unsigned>(negative)];
    }

    // The word of `number` (0 to 10^8 - 1).
    static std::int64_t Word_Of(std::int64_t number);

  private:
    static constexpr std::size_t Exponent_Count = Max_Exponent - Min_Exponent + 1;

    // Two entries an exponent: the positive value's, then the negative's.
    std::array<Entry, Exponent_Count * 2> entries_{};
};

}  // namespace kiravo
