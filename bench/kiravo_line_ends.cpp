// The floor under the reading of a text capture on one core: the same file read the way the
// reader reads it on one thread (pread in 256 KiB pieces, each landing 64 bytes past its
// offset's place in a page), doing nothing with the bytes but finding the line ends. What
// kiravo-bench --threads 1 takes beyond this is what the grammar, the numbers and the rule cost.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::size_t Piece_Bytes = std::size_t{256} << 10;
constexpr std::size_t Page_Bytes = 4096;
constexpr std::size_t Landing = 64;  // as the reader places its reads

enum class Mode { Read, Memchr, Sse2, Avx2 };

int Usage() {
    std::cerr << "usage: kiravo-line-ends [--mode read|memchr|sse2|avx2] [--repeat N] FILE\n"
                 "  read    only the reads (the system's copy into the piece buffer)\n"
                 "  memchr  the reads, and each line end found with memchr\n"
                 "  sse2    the reads, and the line ends counted 16 bytes at a time\n"
                 "  avx2    the reads, and the line ends counted 32 bytes at a time (default\n"
                 "          where the processor has AVX2)\n";
    return 2;
}

std::uint64_t Count_Memchr(const char* bytes, std::size_t size) {
    std::uint64_t lines = 0;
    const char* end = bytes + size;
    for (const char* p = bytes;
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));
         ++p) {
        ++lines;
    }
    return lines;
}

#if defined(__x86_64__)
std::uint64_t Count_Sse2(const char* bytes, std::size_t size) {
    const __m128i line_feed = _mm_set1_epi8('\n');
    std::uint64_t lines = 0;
    std::size_t i = 0;
    // Each byte's match is -1: subtracted, it counts up in its lane, which holds 255 at most
    // before the lanes are summed.
    while (i + 16 <= size) {
        __m128i counts = _mm_setzero_si128();
        for (int step = 0; step < 255 && i + 16 <= size; ++step, i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(block, line_feed));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        lines += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
    }
    for (; i < size; ++i) lines += bytes[i] == '\n' ? 1 : 0;
    return lines;
}

__attribute__((target("avx2,popcnt"))) std::uint64_t Count_Avx2(const char* bytes,
                                                                std::size_t size) {
    const __m256i line_feed = _mm256_set1_epi8('\n');
    std::uint64_t lines = 0;
    std::size_t i = 0;
    // Two blocks a step, so that the loads and compares of one overlap the other's count.
    for (; i + 64 <= size; i += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32));
        const auto low_mask =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, line_feed)));
        const auto high_mask =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, line_feed)));
        lines += static_cast<std::uint64_t>(
            __builtin_popcountll((static_cast<std::uint64_t>(high_mask) << 32) | low_mask));
    }
    for (; i < size; ++i) lines += bytes[i] == '\n' ? 1 : 0;
    return lines;
}
#endif

std::uint64_t Count(Mode mode, const char* bytes, std::size_t size) {
    switch (mode) {
        case Mode::Read:
            return 0;
        case Mode::Memchr:
            return Count_Memchr(bytes, size);
#if defined(__x86_64__)
        case Mode::Sse2:
            return Count_Sse2(bytes, size);
        case Mode::Avx2:
            return Count_Avx2(bytes, size);
#else
        case Mode::Sse2:
        case Mode::Avx2:
            break;
#endif
    }
    return Count_Memchr(bytes, size);
}

const char* Mode_Name(Mode mode) {
    switch (mode) {
        case Mode::Read:
            return "read";
        case Mode::Memchr:
            return "memchr";
        case Mode::Sse2:
            return "sse2";
        case Mode::Avx2:
            return "avx2";
    }
    return "?";
}

bool Has_Avx2() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    Mode mode = Has_Avx2() ? Mode::Avx2 : Mode::Memchr;
    long repeat = 1;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--mode" && has_value) {
            const std::string_view name = argv[++i];
            if (name == "read") {
                mode = Mode::Read;
            } else if (name == "memchr") {
                mode = Mode::Memchr;
            } else if (name == "sse2") {
                mode = Mode::Sse2;
            } else if (name == "avx2" && Has_Avx2()) {
                mode = Mode::Avx2;
            } else {
                std::cerr << "kiravo-line-ends: no mode \"" << name << "\" on this processor\n";
                return Usage();
            }
        } else if (arg == "--repeat" && has_value) {
            char* end = nullptr;
            repeat = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || repeat < 1) return Usage();
        } else if (arg.starts_with('-') || !path.empty()) {
            return Usage();  // an unknown option, or a second file
        } else {
            path = std::string(arg);
        }
    }
    if (path.empty()) return Usage();
#if !defined(__x86_64__)
    if (mode == Mode::Sse2) {
        std::cerr << "kiravo-line-ends: sse2 needs an x86-64 processor\n";
        return 2;
    }
#endif

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::cerr << "kiravo-line-ends: \"" << path
                  << "\" cannot be opened: " << std::strerror(errno) << '\n';
        return 1;
    }
    // Room for a piece placed anywhere in a page, plus the landing.
    const std::size_t room = Piece_Bytes + Page_Bytes + Landing;
    std::unique_ptr<char, decltype(&std::free)> buffer(
        static_cast<char*>(std::aligned_alloc(Page_Bytes, room + Page_Bytes - room % Page_Bytes)),
        &std::free);
    if (!buffer) {
        std::cerr << "kiravo-line-ends: not enough memory for a piece\n";
        return 1;
    }
    for (long run = 0; run < repeat; ++run) {
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t lines = 0;
        std::uint64_t bytes = 0;
        for (;;) {
            char* into = buffer.get() + bytes % Page_Bytes + Landing;
            const ssize_t got = ::pread(fd, into, Piece_Bytes, static_cast<off_t>(bytes));
            if (got < 0) {
                if (errno == EINTR) continue;
                std::cerr << "kiravo-line-ends: \"" << path
                          << "\" cannot be read: " << std::strerror(errno) << '\n';
                return 1;
            }
            if (got == 0) break;
            lines += Count(mode, into, static_cast<std::size_t>(got));
            bytes += static_cast<std::uint64_t>(got);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double mb_per_s = seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0;
        std::printf("mode=%s lines=%llu bytes=%llu seconds=%.6f mb_per_s=%.1f\n", Mode_Name(mode),
                    static_cast<unsigned long long>(lines), static_cast<unsigned long long>(bytes),
                    seconds, mb_per_s);
    }
    ::close(fd);
    return 0;
}
