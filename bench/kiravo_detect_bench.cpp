// Times the layout guess on the start of each file given, as a run makes it: the check for the
// capture's own layout (which a run with no layout option makes) and the guess itself, each on
// the first 64 KiB.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/core/analysis_error.h"
#include "analysis/read/layout_detection.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kiravo-detect-bench FILE...\n");
        return 2;
    }
    constexpr int Rounds = 50;
    for (int i = 1; i < argc; ++i) {
        std::string start;
        try {
            start = kiravo::Read_Detection_Start(argv[i]);
        } catch (const kiravo::Analysis_Error& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
        std::vector<double> check_times;
        std::vector<double> guess_times;
        bool sure = false;
        bool other = false;
        const auto since = [](auto begin) {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        };
        for (int round = 0; round < Rounds; ++round) {
            const auto begin = std::chrono::steady_clock::now();
            other = kiravo::Looks_Like_Other_Layout(start);
            check_times.push_back(since(begin));
            const auto guess_begin = std::chrono::steady_clock::now();
            sure = kiravo::Detect_Layout(start).sure;
            guess_times.push_back(since(guess_begin));
        }
        std::sort(check_times.begin(), check_times.end());
        std::sort(guess_times.begin(), guess_times.end());
        std::printf(
            "%s bytes=%zu other=%d sure=%d check_median_ms=%.3f guess_median_ms=%.3f "
            "guess_max_ms=%.3f\n",
            argv[i], start.size(), other ? 1 : 0, sure ? 1 : 0,
            check_times[check_times.size() / 2] * 1e3, guess_times[guess_times.size() / 2] * 1e3,
            guess_times.back() * 1e3);
    }
    return 0;
}
