#include "analysis/sources/sample_reading.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/core/analysis_error.h"
#include "analysis/detect/value_conditions.h"
#include "analysis/sources/raw_conditions.h"
#include "analysis/sources/sample_time_gaps.h"
#include "analysis/sources/sample_values.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kiravo {

namespace {

// Samples whose condition bits are worked out in one pass before the window is tested.
constexpr std::size_t Chunk = 4096;
constexpr std::uint64_t Progress_Samples = std::uint64_t{1} << 22;
// As fine as the window's outline keeps them (2^18 at most): a zoomed signal view then finds
// stretches no wider than its pixel columns down to a few hundred thousand records in view.
constexpr std::int64_t Outline_Buckets = std::int64_t{1} << 17;

// The hits of eight samples at a time, as 64-bit words of their condition bytes: a shift of
// a word by less than a byte moves into a byte's bit 0 only that byte's own bits, whatever the
// byte order, so the words give each byte's bit as its own byte would, with no per-byte shifts
// (which no vector unit has).
constexpr std::uint64_t Low_Bits = 0x0101010101010101U;

[[gnu::always_inline]] inline std::uint64_t Bits_Word(const std::uint8_t* bits) {
    std::uint64_t word = 0;
    std::memcpy(&word, bits, 8);
    return word;
}

// A window of the run's direction ends at sample k when bit 0 of position 5's conditions
// (bits[k]), bit 1 of position 4's (bits[k + 1]) and bit 2 of position 1's (bits[k + 4]) hold.
// Whole words up to n: bits_ and hits_ have room for the last, whose bytes past n are never
// read as hits.
// The two never overlap (__restrict): the loop may then take several words a step.
[[gnu::always_inline]] inline void One_Way_Hits(std::size_t n, const std::uint8_t* __restrict bits,
                                                std::uint8_t* __restrict hits) {
    for (std::size_t k = 0; k < n; k += 8) {
        const std::uint64_t hit =
            Bits_Word(bits + k) & (Bits_Word(bits + k + 1) >> 1) & (Bits_Word(bits + k + 4) >> 2);
        const std::uint64_t low = hit & Low_Bits;
        std::memcpy(hits + k, &low, 8);
    }
}

// The hot loop of an integer source: the condition bits of `n` raws into bits[4..4 + n), then
// hits[k] set where a window ends at sample k (bits[0..4) hold the four samples before).
template <class Raw>
[[gnu::always_inline]] inline void Window_Hits_Body(const Raw* from, std::size_t n,
                                                    const std::array<Raw, 3>& above,
                                                    std::uint8_t inverted, std::uint8_t* bits,
                                                    std::uint8_t* hits) {
    std::uint8_t* into = bits + 4;
    for (std::size_t k = 0; k < n; ++k) {
        into[k] = static_cast<std::uint8_t>(
            (static_cast<std::uint8_t>(from[k] > above[0]) |
             static_cast<std::uint8_t>(static_cast<std::uint8_t>(from[k] > above[1]) << 1) |
             static_cast<std::uint8_t>(static_cast<std::uint8_t>(from[k] > above[2]) << 2)) ^
            inverted);
    }
    One_Way_Hits(n, bits, hits);
}

// The windows of both directions, from the condition bits Both_Window_Hits_Body gives.
[[gnu::always_inline]] inline void Both_Hits(std::size_t n, const std::uint8_t* __restrict bits,
                                             std::uint8_t* __restrict hits) {
    for (std::size_t k = 0; k < n; k += 8) {
        const std::uint64_t at = Bits_Word(bits + k);
        const std::uint64_t next = Bits_Word(bits + k + 1);
        const std::uint64_t confirm = Bits_Word(bits + k + 4);
        const std::uint64_t own = at & (next >> 1) & (confirm >> 2) & Low_Bits;
        const std::uint64_t other = (at >> 2) & (next >> 3) & confirm & Low_Bits;
        const std::uint64_t both = own | (other << 1);
        std::memcpy(hits + k, &both, 8);
    }
}

// Both edges. The other direction's three conditions are the run's last, a fourth and the
// run's first: rising tests value < lower, > lower, > upper, falling > upper, < upper, < lower.
// So bits 0 to 2 are the run's conditions, bit 3 the other direction's middle one; a window of
// the run's direction ends at the sample where bits 0, 1, 2 of positions 5, 4, 1 hold (hit bit
// 0), one of the other where bits 2, 3, 0 do (hit bit 1).
template <class Raw>
[[gnu::always_inline]] inline void Both_Window_Hits_Body(const Raw* from, std::size_t n,
                                                         const std::array<Raw, 4>& above,
                                                         std::uint8_t inverted, std::uint8_t* bits,
                                                         std::uint8_t* hits) {
    std::uint8_t* into = bits + 4;
    // Bytes all through, as in the one-direction loop, so that the compares stay packed.
    const auto bit = [](bool holds, unsigned at) {
        return static_cast<std::uint8_t>(static_cast<std::uint8_t>(holds) << at);
    };
    for (std::size_t k = 0; k < n; ++k) {
        const Raw raw = from[k];
        into[k] = static_cast<std::uint8_t>(
            static_cast<std::uint8_t>(bit(raw > above[0], 0) | bit(raw > above[1], 1) |
                                      bit(raw > above[2], 2) | bit(raw > above[3], 3)) ^
            inverted);
    }
    Both_Hits(n, bits, hits);
}

template <class Raw>
[[gnu::noinline]] void Both_Window_Hits_Baseline(const Raw* from, std::size_t n,
                                                 const std::array<Raw, 4>& above,
                                                 std::uint8_t inverted, std::uint8_t* bits,
                                                 std::uint8_t* hits) {
    Both_Window_Hits_Body(from, n, above, inverted, bits, hits);
}

#if defined(__x86_64__)
// Both edges' four condition bits of 8- and 16-bit raws, 32 a step, written out: the compiler's
// own loop masked every compare to one bit before it packed them, twice the instructions of
// packing the compares' full masks and picking each condition's bit once. The last raws that
// fill no step go through the portable body, and every bit is the same as its.
template <class Raw>
[[gnu::always_inline, gnu::target("avx2")]] inline std::size_t Both_Bits_Avx2(
    const Raw* from, std::size_t n, const std::array<Raw, 4>& above, std::uint8_t inverted,
    std::uint8_t* into) {
    // The bounds by the raw's width (no lambda: it would not take this function's target).
    __m256i bound_0;
    __m256i bound_1;
    __m256i bound_2;
    __m256i bound_3;
    if constexpr (sizeof(Raw) == 1) {
        bound_0 = _mm256_set1_epi8(static_cast<char>(above[0]));
        bound_1 = _mm256_set1_epi8(static_cast<char>(above[1]));
        bound_2 = _mm256_set1_epi8(static_cast<char>(above[2]));
        bound_3 = _mm256_set1_epi8(static_cast<char>(above[3]));
    } else {
        bound_0 = _mm256_set1_epi16(above[0]);
        bound_1 = _mm256_set1_epi16(above[1]);
        bound_2 = _mm256_set1_epi16(above[2]);
        bound_3 = _mm256_set1_epi16(above[3]);
    }
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(inverted));
    const __m256i bit_0 = _mm256_set1_epi8(1);
    const __m256i bit_1 = _mm256_set1_epi8(2);
    const __m256i bit_2 = _mm256_set1_epi8(4);
    const __m256i bit_3 = _mm256_set1_epi8(8);
    std::size_t k = 0;
    for (; k + 32 <= n; k += 32) {
        // Each condition's compare, as a byte of all ones where it holds.
        __m256i holds_0;
        __m256i holds_1;
        __m256i holds_2;
        __m256i holds_3;
        if constexpr (sizeof(Raw) == 1) {
            const __m256i raws = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k));
            holds_0 = _mm256_cmpgt_epi8(raws, bound_0);
            holds_1 = _mm256_cmpgt_epi8(raws, bound_1);
            holds_2 = _mm256_cmpgt_epi8(raws, bound_2);
            holds_3 = _mm256_cmpgt_epi8(raws, bound_3);
        } else {
            const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k));
            const __m256i second =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + k + 16));
            // Packed by 128-bit lanes: first 0-7, second 0-7, first 8-15, second 8-15; one
            // permutation of the combined bits puts them in order.
            holds_0 = _mm256_packs_epi16(_mm256_cmpgt_epi16(first, bound_0),
                                         _mm256_cmpgt_epi16(second, bound_0));
            holds_1 = _mm256_packs_epi16(_mm256_cmpgt_epi16(first, bound_1),
                                         _mm256_cmpgt_epi16(second, bound_1));
            holds_2 = _mm256_packs_epi16(_mm256_cmpgt_epi16(first, bound_2),
                                         _mm256_cmpgt_epi16(second, bound_2));
            holds_3 = _mm256_packs_epi16(_mm256_cmpgt_epi16(first, bound_3),
                                         _mm256_cmpgt_epi16(second, bound_3));
        }
        __m256i conditions = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(holds_0, bit_0), _mm256_and_si256(holds_1, bit_1)),
            _mm256_or_si256(_mm256_and_si256(holds_2, bit_2), _mm256_and_si256(holds_3, bit_3)));
        if constexpr (sizeof(Raw) == 2) conditions = _mm256_permute4x64_epi64(conditions, 0xD8);
        conditions = _mm256_xor_si256(conditions, flip);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + k), conditions);
    }
    return k;
}

template <class Raw>
[[gnu::noinline, gnu::target("avx2")]] void Both_Window_Hits_Avx2(const Raw* from, std::size_t n,
                                                                  const std::array<Raw, 4>& above,
                                                                  std::uint8_t inverted,
                                                                  std::uint8_t* bits,
                                                                  std::uint8_t* hits) {
    if constexpr (sizeof(Raw) <= 2) {
        const std::size_t done = Both_Bits_Avx2(from, n, above, inverted, bits + 4);
        if (done < n) {
            // The portable body's bits for the rest; its hits are remade below for them all.
            Both_Window_Hits_Body(from + done, n - done, above, inverted, bits + done, hits);
        }
        Both_Hits(n, bits, hits);
    } else {
        Both_Window_Hits_Body(from, n, above, inverted, bits, hits);
    }
}
#endif

template <class Raw>
[[gnu::noinline]] void Window_Hits_Baseline(const Raw* from, std::size_t n,
                                            const std::array<Raw, 3>& above, std::uint8_t inverted,
                                            std::uint8_t* bits, std::uint8_t* hits) {
    Window_Hits_Body(from, n, above, inverted, bits, hits);
}

#if defined(__x86_64__)
// The same loop for processors with AVX2: 32 raw bytes a compare instead of 16, which on 16-bit
// data takes a run from 1.0 to 2 G samples a second on one core.
template <class Raw>
[[gnu::noinline, gnu::target("avx2")]] void Window_Hits_Avx2(const Raw* from, std::size_t n,
                                                             const std::array<Raw, 3>& above,
                                                             std::uint8_t inverted,
                                                             std::uint8_t* bits,
                                                             std::uint8_t* hits) {
    Window_Hits_Body(from, n, above, inverted, bits, hits);
}
#endif

bool Wide_Instructions() {
#if defined(__x86_64__)
    // KIRAVO_BASELINE_INSTRUCTIONS in the environment keeps to the plain loop, so that the
    // tests can run it on processors that have the other.
    static const bool wide =
        __builtin_cpu_supports("avx2") && std::getenv("KIRAVO_BASELINE_INSTRUCTIONS") == nullptr;
    return wide;
#else
    return false;
#endif
}

template <class Raw>
void Window_Hits(const Raw* from, std::size_t n, const std::array<Raw, 3>& above,
                 std::uint8_t inverted, std::uint8_t* bits, std::uint8_t* hits) {
#if defined(__x86_64__)
    if (Wide_Instructions()) {
        Window_Hits_Avx2(from, n, above, inverted, bits, hits);
        return;
    }
#endif
    Window_Hits_Baseline(from, n, above, inverted, bits, hits);
}

template <class Raw>
void Both_Window_Hits(const Raw* from, std::size_t n, const std::array<Raw, 4>& above,
                      std::uint8_t inverted, std::uint8_t* bits, std::uint8_t* hits) {
#if defined(__x86_64__)
    if (Wide_Instructions()) {
        Both_Window_Hits_Avx2(from, n, above, inverted, bits, hits);
        return;
    }
#endif
    Both_Window_Hits_Baseline(from, n, above, inverted, bits, hits);
}

// The conditions on a floating-point value as comparisons "sign * value > sign * threshold":
// negating both sides is exact, so "value < t" is "-value > -t", NaN failing both as it should.
struct Real_Tests {
    std::array<double, 3> sign{};
    std::array<double, 3> against{};
};

Real_Tests Real_Tests_For(Thresholds thresholds, Edge_Polarity polarity) {
    // As Value_Conditions::Of: rising is value < lower, value > lower, value > upper; falling
    // is value > upper, value < upper, value < lower.
    if (polarity == Edge_Polarity::Rising) {
        return {{-1.0, 1.0, 1.0}, {-thresholds.lower, thresholds.lower, thresholds.upper}};
    }
    return {{1.0, -1.0, -1.0}, {thresholds.upper, -thresholds.upper, -thresholds.lower}};
}

template <class Real>
[[gnu::always_inline]] inline void Real_Window_Hits_Body(const Real* from, std::size_t n,
                                                         const Real_Tests& tests, double scale,
                                                         double offset, std::uint8_t* bits,
                                                         std::uint8_t* hits) {
    std::uint8_t* into = bits + 4;
    for (std::size_t k = 0; k < n; ++k) {
        // Sample_Value's one product and one sum.
        const double scaled = static_cast<double>(from[k]) * scale;
        const double value = scaled + offset;
        into[k] = static_cast<std::uint8_t>(
            static_cast<std::uint8_t>(tests.sign[0] * value > tests.against[0]) |
            static_cast<std::uint8_t>(
                static_cast<std::uint8_t>(tests.sign[1] * value > tests.against[1]) << 1) |
            static_cast<std::uint8_t>(
                static_cast<std::uint8_t>(tests.sign[2] * value > tests.against[2]) << 2));
    }
    One_Way_Hits(n, bits, hits);
}

// Both edges on floating-point values: the bits of Both_Window_Hits_Body, the fourth from
// the other direction's middle test.
template <class Real>
[[gnu::always_inline]] inline void Both_Real_Window_Hits_Body(const Real* from, std::size_t n,
                                                              const Real_Tests& tests,
                                                              const Real_Tests& other, double scale,
                                                              double offset, std::uint8_t* bits,
                                                              std::uint8_t* hits) {
    std::uint8_t* into = bits + 4;
    for (std::size_t k = 0; k < n; ++k) {
        const double scaled = static_cast<double>(from[k]) * scale;
        const double value = scaled + offset;
        unsigned conditions = 0;
        for (unsigned c = 0; c < 3; ++c) {
            conditions |= static_cast<unsigned>(tests.sign[c] * value > tests.against[c]) << c;
        }
        conditions |= static_cast<unsigned>(other.sign[1] * value > other.against[1]) << 3;
        into[k] = static_cast<std::uint8_t>(conditions);
    }
    Both_Hits(n, bits, hits);
}

template <class Real>
[[gnu::noinline]] void Both_Real_Window_Hits(const Real* from, std::size_t n,
                                             const Real_Tests& tests, const Real_Tests& other,
                                             double scale, double offset, std::uint8_t* bits,
                                             std::uint8_t* hits) {
    Both_Real_Window_Hits_Body(from, n, tests, other, scale, offset, bits, hits);
}

template <class Real>
[[gnu::noinline]] void Real_Window_Hits_Baseline(const Real* from, std::size_t n,
                                                 const Real_Tests& tests, double scale,
                                                 double offset, std::uint8_t* bits,
                                                 std::uint8_t* hits) {
    Real_Window_Hits_Body(from, n, tests, scale, offset, bits, hits);
}

#if defined(__x86_64__)
template <class Real>
[[gnu::noinline, gnu::target("avx2")]] void Real_Window_Hits_Avx2(const Real* from, std::size_t n,
                                                                  const Real_Tests& tests,
                                                                  double scale, double offset,
                                                                  std::uint8_t* bits,
                                                                  std::uint8_t* hits) {
    Real_Window_Hits_Body(from, n, tests, scale, offset, bits, hits);
}
#endif

template <class Real>
void Real_Window_Hits(const Real* from, std::size_t n, const Real_Tests& tests, double scale,
                      double offset, std::uint8_t* bits, std::uint8_t* hits) {
#if defined(__x86_64__)
    if (Wide_Instructions()) {
        Real_Window_Hits_Avx2(from, n, tests, scale, offset, bits, hits);
        return;
    }
#endif
    Real_Window_Hits_Baseline(from, n, tests, scale, offset, bits, hits);
}

class Window_Scan {
  public:
    // `gaps`, where given, gets every sample's time; a scan of pieces leaves that to the joining.
    Window_Scan(const Source_Info& info, const std::string& path, Thresholds thresholds,
                Edge_Polarity polarity, const Sample_Reading_Callbacks& callbacks,
                Signal_Outline* outline, const Sample_Reading_Options& options, Time_Gaps* gaps)
        : info_(info),
          path_(path),
          polarity_(polarity),
          conditions_(thresholds, polarity),
          other_conditions_(thresholds, Opposite(polarity)),
          real_tests_(Real_Tests_For(thresholds, polarity)),
          other_real_tests_(Real_Tests_For(thresholds, Opposite(polarity))),
          both_edges_(options.both_edges),
          crossing_level_(options.crossing_level),
          gaps_(gaps),
          callbacks_(callbacks),
          outline_(outline),
          samples_(0) {
        // The thresholds in raw units, once for the run.
        switch (info_.kind) {
            case Sample_Kind::Int8:
                Find_Bounds<std::int8_t>();
                break;
            case Sample_Kind::Int16:
                Find_Bounds<std::int16_t>();
                break;
            case Sample_Kind::Int32:
                Find_Bounds<std::int32_t>();
                break;
            case Sample_Kind::Float32:
            case Sample_Kind::Float64:
                break;
        }
        if (outline_ != nullptr) {
            // Buckets as fine as the outline holds them; a stream's widen as it grows.
            bucket_records_ =
                info_.samples_known
                    ? std::max<std::int64_t>(
                          1, static_cast<std::int64_t>(info_.samples) / Outline_Buckets)
                    : 64;
        }
    }

    template <class Raw>
    void Integers(const Raw* raw, std::size_t count) {
        const std::array<Raw, 3> above{static_cast<Raw>(raw_bounds_.above[0]),
                                       static_cast<Raw>(raw_bounds_.above[1]),
                                       static_cast<Raw>(raw_bounds_.above[2])};
        const auto inverted = static_cast<std::uint8_t>(raw_bounds_.inverted);
        // The other direction's middle condition beside the run's three.
        const std::array<Raw, 4> both_above{above[0], above[1], above[2],
                                            static_cast<Raw>(other_raw_bounds_.above[1])};
        const auto both_inverted =
            static_cast<std::uint8_t>(inverted | (((other_raw_bounds_.inverted >> 1) & 1U) << 3));
        for (std::size_t at = 0; at < count; at += Chunk) {
            const std::size_t n = std::min(Chunk, count - at);
            const Raw* from = raw + at;
            if (both_edges_) {
                Both_Window_Hits(from, n, both_above, both_inverted, bits_.data(), hits_.data());
            } else {
                Window_Hits(from, n, above, inverted, bits_.data(), hits_.data());
            }
            Give_Times(n);
            Find_Transitions(n, [from](std::size_t k) { return static_cast<double>(from[k]); });
            if (outline_ != nullptr) {
                Gather(n, [from](std::size_t k) { return static_cast<double>(from[k]); });
            }
            Advance(n, [from](std::size_t k) { return static_cast<double>(from[k]); });
        }
    }

    template <class Real>
    void Reals(const Real* raw, std::size_t count) {
        for (std::size_t at = 0; at < count; at += Chunk) {
            const std::size_t n = std::min(Chunk, count - at);
            const Real* from = raw + at;
            if (both_edges_) {
                Both_Real_Window_Hits(from, n, real_tests_, other_real_tests_, info_.scale,
                                      info_.offset, bits_.data(), hits_.data());
            } else {
                Real_Window_Hits(from, n, real_tests_, info_.scale, info_.offset, bits_.data(),
                                 hits_.data());
            }
            Give_Times(n);
            Find_Transitions(n, [from](std::size_t k) { return static_cast<double>(from[k]); });
            if (outline_ != nullptr) {
                Gather(n, [from](std::size_t k) { return static_cast<double>(from[k]); });
            }
            Advance(n, [from](std::size_t k) { return static_cast<double>(from[k]); });
        }
    }

    void Finish() {
        if (outline_ != nullptr && bucket_.records > 0) outline_->Add(bucket_);
        if (samples_ < 2) {
            Analysis_Error error(Analysis_Error::Kind::End_Of_Data,
                                 Failure{.cause = Failure_Cause::Too_Few_Samples,
                                         .file = path_,
                                         .name = info_.format,
                                         .figures = Figures_Of(samples_, info_.channel)});
            error.set_records_before(static_cast<std::int64_t>(samples_));
            error.set_transitions_before(0);
            throw error;
        }
        Become_Ready();
    }

    std::uint64_t Samples() const { return samples_; }

    // Starts again at sample `first_index`, with no samples before it, for another piece.
    // Each direction's first crossing is then told by First_Crossing, its repeating one
    // before left to the joining.
    void Restart_At(std::uint64_t first_index) {
        samples_ = first_index;
        bits_.fill(0);
        last_raw_.fill(0.0);
        last_crossing_ = {};
        first_crossing_ = {};
    }

    // Since the last Restart_At: each direction's first and last crossing (Rising at 1).
    const std::optional<Crossing_Pair>& First_Crossing(std::size_t side) const {
        return first_crossing_[side];
    }
    const std::optional<Crossing_Pair>& Last_Crossing(std::size_t side) const {
        return last_crossing_[side];
    }

  private:
    static Edge_Polarity Opposite(Edge_Polarity polarity) {
        return polarity == Edge_Polarity::Rising ? Edge_Polarity::Falling : Edge_Polarity::Rising;
    }

    template <class Raw>
    void Find_Bounds() {
        // The least raw value from the type's digits: a signed char's own limit would be
        // widened through its sign, which reads like a bug though it is none.
        constexpr std::int64_t least = std::numeric_limits<Raw>::is_signed
                                           ? -(std::int64_t{1} << std::numeric_limits<Raw>::digits)
                                           : 0;
        constexpr auto most = static_cast<std::int64_t>(std::numeric_limits<Raw>::max());
        raw_bounds_ = Raw_Conditions_For(conditions_, info_, least, most);
        if (both_edges_)
            other_raw_bounds_ = Raw_Conditions_For(other_conditions_, info_, least, most);
    }

    // The times of this chunk's samples to the gaps, before its transitions ask for them.
    void Give_Times(std::size_t n) {
        if (gaps_ != nullptr) Give_Sample_Times(*gaps_, info_, samples_, samples_ + n);
    }

    void Become_Ready() {
        if (ready_) return;
        ready_ = true;
        if (callbacks_.on_ready) callbacks_.on_ready();
    }

    // The transition's date at its crossing, and whether that pair dated its direction's last.
    Crossing_Date Date_Crossing(const Crossing_Pair& pair, Edge_Polarity polarity) {
        const std::size_t side = polarity == Edge_Polarity::Rising ? 1 : 0;
        std::optional<Crossing_Pair>& last = last_crossing_[side];
        const Crossing_Date date{Crossing_Time(pair, *crossing_level_),
                                 last && Same_Crossing(*last, pair)};
        if (!last) first_crossing_[side] = pair;
        last = pair;
        return date;
    }

    // bits_[4 + k] holds the conditions of sample k of this chunk, bits_[0..3] those of the
    // four before it (zero before the first sample: no condition, so no window, until five
    // samples are read). A window ends at sample k when its position 5 (k - 4) may stand
    // before the step, position 4 (k - 3) just after it, and position 1 (k) confirms it.
    // A plain run's loop keeps to what it needs: the direction and the crossing are compiled in
    // only where they are asked for.
    template <class Raw_At>
    void Find_Transitions(std::size_t n, Raw_At raw_at) {
        if (!both_edges_ && !crossing_level_) {
            Find_Transitions_Of<false, Sample_Timing::General>(n, raw_at);
            return;
        }
        // A measured hit dates three samples: the rule of the source's times is chosen here.
        switch (Timing_Of(info_)) {
            case Sample_Timing::By_Rate:
                Find_Transitions_Of<true, Sample_Timing::By_Rate>(n, raw_at);
                break;
            case Sample_Timing::By_Interval:
                Find_Transitions_Of<true, Sample_Timing::By_Interval>(n, raw_at);
                break;
            case Sample_Timing::General:
                Find_Transitions_Of<true, Sample_Timing::General>(n, raw_at);
                break;
        }
    }

    template <bool Measured, Sample_Timing Timing, class Raw_At>
    void Find_Transitions_Of(std::size_t n, Raw_At raw_at) {
        if (samples_ + n >= 2) Become_Ready();
        const std::uint8_t* hits = hits_.data();
        for (std::size_t word = 0; word < n; word += 8) {
            std::uint64_t any = 0;
            std::memcpy(&any, hits + word, 8);  // hits_ has room past n
            if (any == 0) continue;
            // The hits' bytes from the first, low bits first, none past n: each is visited by
            // its place rather than by a test of every byte, whose branch a dense signal
            // mispredicted at every transition.
            if constexpr (std::endian::native == std::endian::big) any = __builtin_bswap64(any);
            if (n - word < 8) any &= (std::uint64_t{1} << (8 * (n - word))) - 1;
            for (; any != 0;) {
                const auto byte = static_cast<std::size_t>(__builtin_ctzll(any)) / 8;
                any &= ~(std::uint64_t{0xFF} << (8 * byte));
                const std::size_t k = word + byte;
                // Position 5 + p of the window, p from 0 (position 5) to 4 (position 1).
                const auto window_raw = [&](int p) {
                    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(k) - 4 + p;
                    return at >= 0 ? raw_at(static_cast<std::size_t>(at))
                                   : last_raw_[static_cast<std::size_t>(at + 4)];
                };
                const std::uint64_t index = samples_ + k;
                if constexpr (!Measured) {
                    const Sample dated_by{Time_Of_Sample_By<Timing>(index - 4, info_),
                                          Value_Of_Raw(window_raw(0), info_)};
                    callbacks_.on_transition(dated_by, static_cast<std::int64_t>(index + 1),
                                             polarity_, nullptr);
                    continue;
                }
                const Edge_Polarity polarity =
                    (hits[k] & 1U) != 0 ? polarity_ : Opposite(polarity_);
                if (!crossing_level_) {
                    const Sample dated_by{Time_Of_Sample_By<Timing>(index - 4, info_),
                                          Value_Of_Raw(window_raw(0), info_)};
                    callbacks_.on_transition(dated_by, static_cast<std::int64_t>(index + 1),
                                             polarity, nullptr);
                    continue;
                }
                // The window's five values, all at once: position 5's dates the transition and
                // the pair's are among them. A window inside the chunk (all but the first four)
                // reads its raws directly.
                const auto value_of = [&](auto raw_of) {
                    return std::array<double, 5>{
                        Value_Of_Raw(raw_of(0), info_), Value_Of_Raw(raw_of(1), info_),
                        Value_Of_Raw(raw_of(2), info_), Value_Of_Raw(raw_of(3), info_),
                        Value_Of_Raw(raw_of(4), info_)};
                };
                const std::array<double, 5> values =
                    k >= 4
                        ? value_of([&](std::size_t p) { return raw_at(k - 4 + p); })
                        : value_of([&](std::size_t p) { return window_raw(static_cast<int>(p)); });
                const Sample dated_by{Time_Of_Sample_By<Timing>(index - 4, info_), values[0]};
                const int pair = First_Crossing_Of(values, *crossing_level_, polarity);
                const auto sample_at = [&](int p) {
                    return Sample{
                        Time_Of_Sample_By<Timing>(index - 4 + static_cast<std::uint64_t>(p), info_),
                        values[static_cast<std::size_t>(p)]};
                };
                // No crossing: both samples are position 5, which then dates the transition.
                const Crossing_Pair found =
                    pair < 0 ? Crossing_Pair{dated_by, dated_by}
                             : Crossing_Pair{sample_at(pair), sample_at(pair + 1)};
                crossing_ = Date_Crossing(found, polarity);
                callbacks_.on_transition(dated_by, static_cast<std::int64_t>(index + 1), polarity,
                                         &crossing_);
            }
        }
    }

    template <class Raw_At>
    void Gather(std::size_t n, Raw_At raw_at) {
        std::size_t k = 0;
        while (k < n) {
            if (bucket_.records == 0) {
                bucket_.first_record = static_cast<std::int64_t>(samples_ + k) + 1;
                bucket_.first_time = Sample_Time(samples_ + k, info_);
                low_ = high_ = raw_at(k);
            }
            const std::size_t take = std::min<std::size_t>(
                n - k, static_cast<std::size_t>(bucket_records_ - bucket_.records));
            for (std::size_t j = k; j < k + take; ++j) {
                const double raw = raw_at(j);
                low_ = std::min(low_, raw);
                high_ = std::max(high_, raw);
            }
            bucket_.records += static_cast<std::int64_t>(take);
            k += take;
            // The value is monotonic in the raw: the raw extremes give the value's (a negative
            // scale swaps them).
            bucket_.last_time = Sample_Time(samples_ + k - 1, info_);
            const double a = Sample_Value(low_, info_);
            const double b = Sample_Value(high_, info_);
            bucket_.min_value = std::min(a, b);
            bucket_.max_value = std::max(a, b);
            if (bucket_.records == bucket_records_) {
                outline_->Add(bucket_);
                bucket_ = Signal_Bucket{};
            }
        }
    }

    template <class Raw_At>
    void Advance(std::size_t n, Raw_At raw_at) {
        // The last four samples' conditions and raws start the next chunk's windows.
        std::array<std::uint8_t, 4> last_bits{};
        std::array<double, 4> last_raw{};
        for (std::size_t j = 0; j < 4; ++j) {
            // Position j of the four: sample n - 4 + j of this chunk, or an older one.
            const std::ptrdiff_t k =
                static_cast<std::ptrdiff_t>(n) - 4 + static_cast<std::ptrdiff_t>(j);
            last_bits[j] = bits_[static_cast<std::size_t>(k + 4)];
            last_raw[j] = k >= 0 ? raw_at(static_cast<std::size_t>(k))
                                 : last_raw_[static_cast<std::size_t>(k + 4)];
        }
        std::memcpy(bits_.data(), last_bits.data(), 4);
        last_raw_ = last_raw;
        const std::uint64_t before = samples_;
        samples_ += n;
        if (callbacks_.on_progress && before / Progress_Samples != samples_ / Progress_Samples) {
            callbacks_.on_progress(samples_, info_.samples_known ? info_.samples : 0);
        }
    }

    const Source_Info& info_;
    const std::string& path_;
    Edge_Polarity polarity_;
    Value_Conditions conditions_;
    Value_Conditions other_conditions_;
    Raw_Conditions raw_bounds_;
    Raw_Conditions other_raw_bounds_;
    Real_Tests real_tests_;
    Real_Tests other_real_tests_;
    bool both_edges_;
    std::optional<double> crossing_level_;
    Time_Gaps* gaps_;
    Crossing_Date crossing_;
    std::array<std::optional<Crossing_Pair>, 2> last_crossing_;
    std::array<std::optional<Crossing_Pair>, 2> first_crossing_;
    const Sample_Reading_Callbacks& callbacks_;
    Signal_Outline* outline_;
    bool ready_ = false;
    std::uint64_t samples_;
    std::array<std::uint8_t, 4 + Chunk> bits_{};
    std::array<std::uint8_t, Chunk + 8> hits_{};
    std::array<double, 4> last_raw_{};
    std::int64_t bucket_records_ = 1;
    Signal_Bucket bucket_;
    double low_ = 0.0;
    double high_ = 0.0;
};

void Feed(Window_Scan& scan, Sample_Kind kind, const void* data, std::size_t count) {
    switch (kind) {
        case Sample_Kind::Int8:
            scan.Integers(static_cast<const std::int8_t*>(data), count);
            break;
        case Sample_Kind::Int16:
            scan.Integers(static_cast<const std::int16_t*>(data), count);
            break;
        case Sample_Kind::Int32:
            scan.Integers(static_cast<const std::int32_t*>(data), count);
            break;
        case Sample_Kind::Float32:
            scan.Reals(static_cast<const float*>(data), count);
            break;
        case Sample_Kind::Float64:
            scan.Reals(static_cast<const double*>(data), count);
            break;
    }
}

// The transitions of one piece of a file, found by a worker, told by the joining thread.
// The direction and the crossing's date are kept only where the reading gathers them: a plain
// run's pieces in flight hold 24 bytes a transition.
struct Piece_Transitions {
    std::vector<std::pair<Sample, std::int64_t>> found;
    std::vector<Edge_Polarity> polarities;  // with both edges
    std::vector<Crossing_Date> crossings;   // with a crossing level
    // Each direction's first crossing in the piece (Rising at 1), which only the joining can
    // tell a repeat of the piece before's last, and where it is among the transitions.
    std::array<std::optional<Crossing_Pair>, 2> first_crossing;
    std::array<std::size_t, 2> first_crossing_at{};
    std::array<std::optional<Crossing_Pair>, 2> last_crossing;
    std::exception_ptr failure;
    bool done = false;

    // Empty again, its vectors' room kept for the next piece: a measured piece's transitions
    // pass the allocator's threshold for pages of their own, which cost the joining thread a
    // return of them to the system at every piece.
    void Clear() {
        found.clear();
        polarities.clear();
        crossings.clear();
        first_crossing = {};
        last_crossing = {};
        failure = nullptr;
        done = false;
    }
};

// Transitions ahead of the one told whose memory the joining thread asks for.
constexpr std::size_t Tell_Ahead = 16;

// The pieces of a file with random access, read on `threads` threads. A piece is scanned from
// the four samples before it, so that every window that ends in it is whole; the windows that
// end in those four belong to the piece before. At most a few pieces per thread are in
// flight, so memory stays bounded whatever the file's length.
std::int64_t Read_In_Pieces(const Random_Access_Samples& random, const Source_Info& info,
                            const std::string& path, Thresholds thresholds, Edge_Polarity polarity,
                            const Sample_Reading_Callbacks& callbacks,
                            const Sample_Reading_Options& options, std::size_t piece_samples) {
    const unsigned threads = options.threads;
    const std::uint64_t samples = info.samples;
    const std::uint64_t pieces = (samples + piece_samples - 1) / piece_samples;
    // A piece's transitions with their direction and crossing take three times the memory of
    // plain ones: half as many pieces in flight keep a measured run nearer a plain one's.
    const bool measured = options.both_edges || options.crossing_level;
    const std::uint64_t in_flight = (measured ? 2 : 4) * static_cast<std::uint64_t>(threads);
    std::vector<Piece_Transitions> slots(static_cast<std::size_t>(in_flight));
    std::mutex lock;
    std::condition_variable piece_done;
    std::condition_variable slot_free;
    std::uint64_t next_piece = 0;
    std::uint64_t told = 0;  // pieces whose transitions have been told
    bool stopping = false;
    unsigned waiting = 0;  // workers waiting for a slot: only then is one told of a free slot
    const std::size_t sample_bytes = Sample_Bytes(info.kind);

    // Pieces told, for the workers to fill again.
    std::vector<Piece_Transitions> spare;

    const auto work = [&] {
        std::vector<std::int64_t> buffer((piece_samples + 4) * sample_bytes / 8 + 1);
        std::vector<char> scratch;
        // One scan a thread, for all its pieces: its conditions are worked out once.
        Piece_Transitions* into = nullptr;
        Sample_Reading_Callbacks collect;
        collect.on_transition = [&into, &options](const Sample& at, std::int64_t record,
                                                  Edge_Polarity edge,
                                                  const Crossing_Date* crossing) {
            if (crossing != nullptr) {
                const std::size_t side = edge == Edge_Polarity::Rising ? 1 : 0;
                if (!into->first_crossing_at[side]) {
                    into->first_crossing_at[side] = into->found.size() + 1;
                }
                into->crossings.push_back(*crossing);
            }
            into->found.emplace_back(at, record);
            if (options.both_edges) into->polarities.push_back(edge);
        };
        const auto scan = std::make_unique<Window_Scan>(info, path, thresholds, polarity, collect,
                                                        nullptr, options, nullptr);
        for (;;) {
            std::uint64_t piece = 0;
            Piece_Transitions result;
            {
                std::unique_lock<std::mutex> held(lock);
                ++waiting;
                slot_free.wait(held, [&] { return stopping || next_piece < told + in_flight; });
                --waiting;
                if (stopping || next_piece >= pieces) return;
                piece = next_piece++;
                if (!spare.empty()) {
                    result = std::move(spare.back());
                    spare.pop_back();
                }
            }
            try {
                const std::uint64_t first = piece * piece_samples;
                const std::uint64_t lead = std::min<std::uint64_t>(first, 4);
                const auto count = static_cast<std::size_t>(
                    std::min<std::uint64_t>(piece_samples, samples - first) + lead);
                random.Read_At(first - lead, count, buffer.data(), scratch);
                into = &result;
                result.first_crossing_at = {};
                scan->Restart_At(first - lead);
                Feed(*scan, info.kind, buffer.data(), count);
                for (std::size_t side = 0; side < 2; ++side) {
                    result.first_crossing[side] = scan->First_Crossing(side);
                    result.last_crossing[side] = scan->Last_Crossing(side);
                }
            } catch (...) {
                result.failure = std::current_exception();
            }
            result.done = true;
            std::lock_guard<std::mutex> held(lock);
            slots[static_cast<std::size_t>(piece % in_flight)] = std::move(result);
            // Only the joining thread waits here, and only for the piece it tells next.
            if (piece == told) piece_done.notify_one();
        }
    };
    std::vector<std::thread> workers;
    const auto stop = [&] {
        {
            std::lock_guard<std::mutex> held(lock);
            stopping = true;
        }
        slot_free.notify_all();
        for (std::thread& worker : workers) worker.join();
    };
    try {
        for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
        if (callbacks.on_ready) callbacks.on_ready();
        std::uint64_t progress_at = 0;
        // Each direction's last crossing told (Rising at 1).
        std::array<std::optional<Crossing_Pair>, 2> last_crossing;
        for (std::uint64_t piece = 0; piece < pieces; ++piece) {
            Piece_Transitions result;
            {
                std::unique_lock<std::mutex> held(lock);
                Piece_Transitions& slot = slots[static_cast<std::size_t>(piece % in_flight)];
                piece_done.wait(held, [&] { return slot.done; });
                result = std::move(slot);
                slot = Piece_Transitions{};
            }
            if (result.failure) {
                try {
                    std::rethrow_exception(result.failure);
                } catch (Analysis_Error& error) {
                    error.set_records_before(static_cast<std::int64_t>(piece * piece_samples));
                    throw;
                }
            }
            // The gaps that a transition's measurement asks about lie before it: the piece's
            // times go first.
            if (options.gaps != nullptr) {
                const std::uint64_t first = piece * piece_samples;
                Give_Sample_Times(*options.gaps, info, first,
                                  std::min<std::uint64_t>(first + piece_samples, samples));
            }
            // The seam: each direction's first crossing in the piece may repeat the last one
            // before it, which only the pieces in order tell.
            if (options.crossing_level) {
                for (std::size_t side = 0; side < 2; ++side) {
                    const std::size_t at = result.first_crossing_at[side];
                    if (at == 0) continue;
                    result.crossings[at - 1].repeats =
                        last_crossing[side] && result.first_crossing[side] &&
                        Same_Crossing(*last_crossing[side], *result.first_crossing[side]);
                    last_crossing[side] = result.last_crossing[side];
                }
            }
            for (std::size_t t = 0; t < result.found.size(); ++t) {
                // A worker's core wrote them: asked for ahead, so that each is here when told.
                // (A prefetch past the end is harmless.)
                __builtin_prefetch(result.found.data() + t + Tell_Ahead);
                if (options.crossing_level) {
                    __builtin_prefetch(result.crossings.data() + t + Tell_Ahead);
                }
                const auto& [at, record] = result.found[t];
                callbacks.on_transition(at, record,
                                        options.both_edges ? result.polarities[t] : polarity,
                                        options.crossing_level ? &result.crossings[t] : nullptr);
            }
            result.Clear();
            bool someone_waits = false;
            {
                std::lock_guard<std::mutex> held(lock);
                told = piece + 1;
                someone_waits = waiting > 0;
                spare.push_back(std::move(result));
            }
            if (someone_waits) slot_free.notify_one();
            const std::uint64_t done =
                std::min<std::uint64_t>((piece + 1) * piece_samples, samples);
            if (callbacks.on_progress && done - progress_at >= Progress_Samples) {
                progress_at = done;
                callbacks.on_progress(done, samples);
            }
        }
    } catch (...) {
        stop();
        throw;
    }
    stop();
    return static_cast<std::int64_t>(samples);
}

}  // namespace

const char* Sample_Reading_Implementation() {
    return Wide_Instructions() ? "avx2" : "baseline";
}

std::int64_t Read_Samples(Sample_Source& source, const std::string& path, Thresholds thresholds,
                          Edge_Polarity polarity, const Sample_Reading_Callbacks& callbacks,
                          Signal_Outline* outline, const Sample_Reading_Options& options) {
    const Source_Info& info = source.Info();
    const Random_Access_Samples* random = source.Random_Access();
    // A piece's bytes in the file bound it, its other channels' included.
    const std::size_t bytes_per_sample =
        std::max(Sample_Bytes(info.kind), random != nullptr ? random->File_Bytes_Per_Sample() : 0);
    const std::size_t piece_samples =
        std::max<std::size_t>(options.piece_bytes / bytes_per_sample, 16);
    if (random != nullptr && options.threads > 1 && outline == nullptr &&
        info.samples > 2 * piece_samples) {
        return Read_In_Pieces(*random, info, path, thresholds, polarity, callbacks, options,
                              piece_samples);
    }
    // On the heap: its buffers are a few pages.
    auto scan = std::make_unique<Window_Scan>(info, path, thresholds, polarity, callbacks, outline,
                                              options, options.gaps);
    try {
        for (;;) {
            const Sample_Block block = source.Next_Block();
            if (block.count == 0) break;
            Feed(*scan, info.kind, block.data, block.count);
        }
        scan->Finish();
    } catch (Analysis_Error& error) {
        if (error.records_before() < 0) {
            error.set_records_before(static_cast<std::int64_t>(scan->Samples()));
        }
        throw;
    }
    return static_cast<std::int64_t>(scan->Samples());
}

}  // namespace kiravo
