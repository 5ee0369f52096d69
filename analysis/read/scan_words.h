#pragma once

// Eight bytes read as one word, and the digit arithmetic done on such words. Included by
// piece_scan.cpp alone, whose loops inline these.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace kiravo {
namespace {

// Eight bytes as one word, the first byte lowest: every digit, byte-map and mask trick below
// counts the bytes from the low end of the word.
static_assert(std::endian::native == std::endian::little,
              "the scanner reads words from bytes as a little-endian processor does");
std::uint64_t Load_Eight(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// How many of the eight bytes at `p` are decimal digits before the first that is not.
unsigned Digit_Run(const char* p) {
    const std::uint64_t x = Load_Eight(p) ^ 0x3030303030303030ULL;
    // A byte is a digit when it is below 10 after the XOR: adding 0x76 sets its high bit
    // otherwise. (A carry out of a byte that is no digit only spoils the bytes after it.)
    const std::uint64_t not_digit = ((x + 0x7676767676767676ULL) | x) & 0x8080808080808080ULL;
    return not_digit == 0 ? 8U : static_cast<unsigned>(std::countr_zero(not_digit)) / 8U;
}

// The value of eight digits held as bytes of 0 to 9, the first lowest (zeros in front are
// leading zeros).
std::uint64_t Eight_Digits_Value(std::uint64_t digits) {
    digits = (digits * 10) + (digits >> 8);
    return (((digits & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
            (((digits >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
           32;
}

// The value of the first `count` (0 to 8) digits at `p`.
std::uint64_t Digits_Value(const char* p, unsigned count) {
    if (count == 0) return 0;
    // Shifting left drops the bytes after the digits and leaves zeros in front.
    return Eight_Digits_Value((Load_Eight(p) - 0x3030303030303030ULL) << (8 * (8 - count)));
}

constexpr std::uint64_t Powers_Of_Ten[] = {1ULL,
                                           10ULL,
                                           100ULL,
                                           1000ULL,
                                           10000ULL,
                                           100000ULL,
                                           1000000ULL,
                                           10000000ULL,
                                           100000000ULL,
                                           1000000000ULL,
                                           10000000000ULL,
                                           100000000000ULL,
                                           1000000000000ULL,
                                           10000000000000ULL,
                                           100000000000000ULL,
                                           1000000000000000ULL,
                                           10000000000000000ULL};

// The words whose first n bytes (0 to 9, eight and more meaning all) are all ones.
constexpr std::array<std::uint64_t, 10> Low_Bytes = [] {
    std::array<std::uint64_t, 10> words{};
    for (unsigned n = 0; n < words.size(); ++n) {
        words[n] = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    }
    return words;
}();

}  // namespace
}  // namespace kiravo
