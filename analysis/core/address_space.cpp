#include "analysis/core/address_space.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace kiravo {

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
// What a thread that allocates may take beyond its stack: glibc reserves 64 MiB of address
// space for each new pool (arena), of which there are up to eight a core.
constexpr std::uint64_t Pool_Bytes = 64 * MiB;
// Left for the run's other buffers, the chart's points and the caller's own needs.
constexpr std::uint64_t Margin_Bytes = 24 * MiB;

std::uint64_t Address_Space_In_Use() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long long pages = 0;
    const int read = std::fscanf(statm, "%llu", &pages);
    std::fclose(statm);
    if (read != 1) return 0;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

bool Room_For_Another_Thread(std::size_t bytes) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    rlimit stack{};
    std::uint64_t stack_bytes = 8 * MiB;
    if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY) {
        stack_bytes = stack.rlim_cur;
    }
    const std::uint64_t needed = stack_bytes + Pool_Bytes + bytes + Margin_Bytes;
    const std::uint64_t in_use = Address_Space_In_Use();
    return in_use < limit.rlim_cur && limit.rlim_cur - in_use >= needed;
}

}  // namespace kiravo
