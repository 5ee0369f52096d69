#include "analysis/read/digit_word_bounds.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace kiravo {

namespace {

constexpr std::int64_t Eight_Digit_Numbers = 100000000;

// A word below which exactly the eight-digit numbers below `bound` lie.
std::int64_t Word_Below(std::int64_t bound) {
    if (bound <= 0) return 0;
    if (bound >= Eight_Digit_Numbers) return std::numeric_limits<std::int64_t>::max();
    return Digit_Word_Bounds::Word_Of(bound);
}

// A digit word of seven digits after a leading zero with `point_byte` put in after `place`
// of them; nullopt for a word of eight digits, which no number of seven reaches.
std::optional<std::int64_t> With_Point(std::int64_t word, unsigned place,
                                       std::uint64_t point_byte) {
    const auto bytes = static_cast<std::uint64_t>(word);
    if ((bytes >> 56) != 0) return std::nullopt;
    const unsigned after = 7 - place;  // digits after the point
    const std::uint64_t low = after == 0 ? 0 : bytes & ((std::uint64_t{1} << (8 * after)) - 1);
    // The digits before the point move up a byte over the leading zero (none: it drops out);
    // two shifts, as the one of 64 bits that a point after no digit takes is undefined.
    const std::uint64_t high = (bytes >> (8 * after)) << (8 * after) << 8;
    return static_cast<std::int64_t>(high | (point_byte << (8 * after)) | low);
}

// The word of `number`, or one that no eight digits make when it has none.
std::int64_t Word_Or_None(std::int64_t number) {
    if (number < 0 || number >= Eight_Digit_Numbers) return -1;
    return Digit_Word_Bounds::Word_Of(number);
}

}  // namespace

std::int64_t Digit_Word_Bounds::Word_Of(std::int64_t number) {
    std::uint64_t word = 0;
    for (unsigned place = 0; place < 8; ++place) {
        word |= static_cast<std::uint64_t>(number % 10) << (8 * place);
        number /= 10;
    }
    return static_cast<std::int64_t>(word);
}

Digit_Word_Bounds::Text_Words Digit_Word_Bounds::Words_Of_Text(std::string_view text) {
    const auto word_of = [](std::string_view bytes) {
        std::uint64_t word = 0;
        for (const char c : bytes) word = (word << 8) | static_cast<unsigned char>(c);
        return static_cast<std::int64_t>(word);
    };
    const std::size_t split = text.size() > 8 ? text.size() - 8 : 0;
    return {word_of(text.substr(0, split)), word_of(text.substr(split))};
}

Digit_Word_Bounds::Text_Bounds Digit_Word_Bounds::For_Text(const Value_Conditions& conditions,
                                                           std::string_view text, int exponent,
                                                           bool negative) {
    return Made_For_Text(conditions, text, exponent, negative, 0);
}

Digit_Word_Bounds::Text_Bounds Digit_Word_Bounds::For_Text_Prefix(
    const Value_Conditions& conditions, std::string_view text, int exponent, bool negative) {
    // m < b and m + 1 < b agree unless m = b - 1.
    return Made_For_Text(conditions, text, exponent, negative, 1);
}

Digit_Word_Bounds::Text_Bounds Digit_Word_Bounds::Made_For_Text(const Value_Conditions& conditions,
                                                                std::string_view text, int exponent,
                                                                bool negative,
                                                                std::int64_t lowered) {
    std::int64_t largest = 0;  // the largest mantissa such a text holds: all nines
    for (const char c : text) {
        if (c >= '0' && c <= '9') largest = 10 * largest + 9;
    }
    const Value_Conditions::Decimal_Bounds& bounds = conditions.Bounds(exponent);
    constexpr std::int64_t Above_Every_Text = std::numeric_limits<std::int64_t>::max();
    Text_Bounds made{};
    for (std::size_t c = 0; c < 3; ++c) {
        // -m < b exactly when m < 1 - b does not hold.
        std::int64_t bound = (negative ? 1 - bounds[c] : bounds[c]) - lowered;
        if (bound < 0) {
            made.high[c] = 0;  // no text is below it, or equal to it
            made.low[c] = 0;
        } else if (bound > largest) {
            made.high[c] = Above_Every_Text;
            made.low[c] = Above_Every_Text;
        } else {
            // The bound written as the texts are: its digits in their places, the point kept.
            // (On the stack: shapes are measured often where they hardly repeat.)
            std::array<char, 16> written{};
            const std::size_t length = std::min(text.size(), written.size());
            for (std::size_t at = length; at-- > 0;) {
                written[at] = text[at];
                if (text[at] < '0' || text[at] > '9') continue;
                written[at] = static_cast<char>('0' + bound % 10);
                bound /= 10;
            }
            const Text_Words words = Words_Of_Text(std::string_view(written.data(), length));
            made.high[c] = words.high;
            made.low[c] = words.low;
        }
    }
    made.flip = conditions.Inverted() ^ (negative ? 7U : 0U);
    return made;
}

Digit_Word_Bounds::Digit_Word_Bounds(const Value_Conditions& conditions, char decimal_point) {
    for (int exponent = Min_Exponent; exponent <= Max_Exponent; ++exponent) {
        const Value_Conditions::Decimal_Bounds& bounds = conditions.Bounds(exponent);
        const auto step = static_cast<std::size_t>(exponent - Min_Exponent);
        Entry& positive = entries_[step * 2];
        Entry& negative = entries_[step * 2 + 1];
        for (std::size_t c = 0; c < 3; ++c) {
            // m < b; with digits dropped the value lies in (m, m + 1), which b = m + 1 splits.
            positive.below[c] = Word_Below(bounds[c]);
            positive.near[c] = Word_Or_None(bounds[c] - 1);
            // -m < b exactly when m < 1 - b does not hold; (-m - 1, -m) is split by b = -m.
            negative.below[c] = Word_Below(1 - bounds[c]);
            negative.near[c] = Word_Or_None(-bounds[c]);
        }
        positive.flip = conditions.Inverted();
        negative.flip = conditions.Inverted() ^ 7U;
    }
    // With the point's byte left among the digits, the words of one place of the point
    // compare as their digit words do: the bounds are those words with the point put in.
    constexpr std::int64_t Every_Word_Below = std::numeric_limits<std::int64_t>::max();
    const auto point_byte = static_cast<std::uint64_t>(static_cast<unsigned char>(decimal_point) ^
                                                       static_cast<unsigned char>('0'));
    for (unsigned place = 0; place < 8; ++place) {
        for (unsigned sign = 0; sign < 2; ++sign) {
            const Entry& digits = entries_[(place + 1) * 2 + sign];
            Entry& entry = point_entries_[place * 2 + sign];
            for (std::size_t c = 0; c < 3; ++c) {
                // 0 (no word below) and the largest word (every word) stay as they are.
                const std::int64_t below = digits.below[c];
                entry.below[c] =
                    below <= 0 || below == Every_Word_Below
                        ? below
                        : With_Point(below, place, point_byte).value_or(Every_Word_Below);
                const std::int64_t near = digits.near[c];
                entry.near[c] = near < 0 ? near : With_Point(near, place, point_byte).value_or(-1);
            }
            entry.flip = digits.flip;
        }
    }
}

}  // namespace kiravo
