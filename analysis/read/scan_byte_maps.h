#pragma once

// The byte maps of the lines without a shape: a stretch of bytes classified into bit maps of
// field ends, bytes that are no digits and decimal points, with SSE2 or, where chosen, AVX2.
// Included by piece_scan.cpp alone, after the scanner's class, whose members these are.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(__SSE2__)
namespace kiravo {
namespace {

// The maps start at `from` and take as many whole words as the data holds (at least three
// where a run of lines may read: Fast_Room bytes are left).
inline void Scanner::Start_Byte_Maps(const char* from) {
    const auto available = static_cast<std::size_t>(end_ - from) / 64;
    maps_.words = static_cast<unsigned>(std::min<std::size_t>(Byte_Maps::Words, available));
    maps_.base = from;
    maps_.refill_at = from + std::size_t{64} * (maps_.words - 1);
}

// Classifies the bytes from `from` on into the maps.
inline void Scanner::Fill_Byte_Maps(const char* from) {
    Start_Byte_Maps(from);
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i separator = _mm_set1_epi8(separator_);
    for (unsigned w = 0; w < maps_.words; ++w) {
        const Shape_Masks masks(from + std::size_t{64} * w);
        maps_.ends[w] = masks.Of([&](__m128i bytes) {
            return _mm_or_si128(_mm_cmpeq_epi8(bytes, separator), _mm_cmpeq_epi8(bytes, line_feed));
        });
        maps_.non_digits[w] = ~masks.Digits();
        maps_.points[w] = masks.Equal(decimal_point_);
    }
}

#if defined(__x86_64__)
// The same with 32 bytes an instruction.
[[gnu::noinline, gnu::target("avx2")]] void Scanner::Fill_Byte_Maps_Wide(const char* from) {
    Start_Byte_Maps(from);
    const __m256i line_feed = _mm256_set1_epi8('\n');
    const __m256i separator = _mm256_set1_epi8(separator_);
    const __m256i point = _mm256_set1_epi8(decimal_point_);
    // Moving '0' to -128 leaves the digits, and only they, below -118.
    const __m256i to_digits = _mm256_set1_epi8(static_cast<char>(0x80 - '0'));
    const __m256i digit_limit = _mm256_set1_epi8(static_cast<char>(-128 + 10));
    // (A loop, not a lambda: a lambda would not take the function's instruction set.)
    for (unsigned w = 0; w < maps_.words; ++w) {
        std::uint64_t ends = 0;
        std::uint64_t digits = 0;
        std::uint64_t points = 0;
        for (unsigned half = 0; half < 2; ++half) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                from + std::size_t{64} * w + std::size_t{32} * half));
            const auto half_ends = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
                _mm256_cmpeq_epi8(bytes, separator), _mm256_cmpeq_epi8(bytes, line_feed))));
            const auto half_digits = static_cast<std::uint32_t>(_mm256_movemask_epi8(
                _mm256_cmpgt_epi8(digit_limit, _mm256_add_epi8(bytes, to_digits))));
            const auto half_points =
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, point)));
            ends |= std::uint64_t{half_ends} << (32 * half);
            digits |= std::uint64_t{half_digits} << (32 * half);
            points |= std::uint64_t{half_points} << (32 * half);
        }
        maps_.ends[w] = ends;
        maps_.non_digits[w] = ~digits;
        maps_.points[w] = points;
    }
}
#endif

}  // namespace
}  // namespace kiravo
#endif
