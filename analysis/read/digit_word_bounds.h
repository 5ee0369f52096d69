#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

    // `decimal_point` is the point's byte in the words of Of_Point_Place.
    explicit Digit_Word_Bounds(const Value_Conditions& conditions, char decimal_point = '.');

    // The entry of the exponent Min_Exponent + `step`.
    const Entry& Of_Step(unsigned step, bool negative) const {
        return entries_[step * 2 + static_cast<unsigned>(negative)];
    }

    // The entry for a number's first eight bytes as they are, with its point among them at
    // `point_place` (0 to 7), each byte less '0' (the point's byte too): its first seven
    // digits compare so as the digit word of the exponent step point_place + 1 does, the
    // point's byte the same in every such word.
    const Entry& Of_Point_Place(unsigned point_place, bool negative) const {
        return point_entries_[point_place * 2 + static_cast<unsigned>(negative)];
    }

    // The word of `number` (0 to 10^8 - 1).
    static std::int64_t Word_Of(std::int64_t number);

    // The conditions of numbers all written the same way (the same digit places, the point at
    // the same place, the same sign, no exponent), told from their text alone: the bytes of
    // digits and point, at most sixteen, as a number whose first byte is the highest compare
    // as the numbers do. Such a number is two words: `high` of the bytes before the last
    // eight, `low` of those eight (a text of eight bytes or fewer is `low` alone, `high` 0).
    // Line shapes hold such numbers.
    // (No member initializers: a cache of these is left unset until each is made.)
    struct Text_Words {
        std::int64_t high;
        std::int64_t low;
    };
    struct Text_Bounds {
        // Condition c holds, before `flip`, when the text's words are below Below(c)'s
        // (`high` first; with eight bytes or fewer `low` alone tells). A lane a condition, so
        // that one vector compares a word with two of them; the fourth lane is 0, below which
        // no text lies.
        alignas(16) std::array<std::int64_t, 4> high;
        alignas(16) std::array<std::int64_t, 4> low;
        unsigned flip;
        Text_Words Below(std::size_t c) const { return {high[c], low[c]}; }
    };
    // For numbers written as `text` is (digits and at most one point, one to sixteen bytes, at
    // most fifteen digits) whose last digit stands for 10^exponent (Value_Conditions' range),
    // negative ones with `negative`.
    static Text_Bounds For_Text(const Value_Conditions& conditions, std::string_view text,
                                int exponent, bool negative);
    // The same for the first bytes of longer numbers, `text` their part up to the last digit
    // of fifteen (further digits follow): such a number lies between the one its first bytes
    // make and one more in their last place, so these bounds lie one unit lower, and a text
    // whose words equal one of them may answer either way (the exact reading tells).
    static Text_Bounds For_Text_Prefix(const Value_Conditions& conditions, std::string_view text,
                                       int exponent, bool negative);
    // Whether `words` are those of one of `bounds`' texts.
    static bool Ties(const Text_Bounds& bounds, const Text_Words& words) {
        bool tie = false;
        for (std::size_t c = 0; c < 3; ++c) {
            tie |= bounds.high[c] == words.high && bounds.low[c] == words.low;
        }
        return tie;
    }
    // The words of such a text.
    static Text_Words Words_Of_Text(std::string_view text);

  private:
    static Text_Bounds Made_For_Text(const Value_Conditions& conditions, std::string_view text,
                                     int exponent, bool negative, std::int64_t lowered);

    static constexpr std::size_t Exponent_Count = Max_Exponent - Min_Exponent + 1;

    // Two entries an exponent: the positive value's, then the negative's.
    std::array<Entry, Exponent_Count * 2> entries_{};
    // Two entries a place of the point, likewise.
    std::array<Entry, 16> point_entries_{};
};

}  // namespace kiravo
