#include "analysis/read/piece_scan.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace kiravo {

Scan_Instructions Chosen_Scan_Instructions() {
    static const Scan_Instructions chosen = [] {
        if (std::getenv("KIRAVO_BASELINE_INSTRUCTIONS") != nullptr)
            return Scan_Instructions::Baseline;
#if defined(__x86_64__)
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
            __builtin_cpu_supports("bmi2")) {
            return Scan_Instructions::Avx2_Bmi2;
        }
#endif
        return Scan_Instructions::Baseline;
    }();
    return chosen;
}

const char* Scan_Instructions_Name(Scan_Instructions instructions) {
    switch (instructions) {
        case Scan_Instructions::Baseline:
            return "baseline";
        case Scan_Instructions::Avx2_Bmi2:
            return "avx2+bmi2";
    }
    return "baseline";
}

void Piece_Result::Reset() {
    std::vector<Piece_Candidate> kept_candidates = std::move(candidates);
    std::vector<Signal_Bucket> kept_outline = std::move(outline);
    std::vector<Crossing> kept_crossings = std::move(crossings);
    std::vector<Time_Steps::Step> kept_steps = std::move(time_steps.listed);
    *this = Piece_Result{};
    kept_steps.clear();
    time_steps.listed = std::move(kept_steps);
    kept_candidates.clear();
    kept_outline.clear();
    kept_crossings.clear();
    candidates = std::move(kept_candidates);
    outline = std::move(kept_outline);
    crossings = std::move(kept_crossings);
}

}  // namespace kiravo

// The scanner's class, then its tiers, each a unit of its own that defines its members.
#include "analysis/read/scanner.h"

// (In this order the digit conditions come before the loops that inline them: see
// scan_digit_conditions.h.)
#include "analysis/read/scan_byte_maps.h"
#include "analysis/read/scan_digit_conditions.h"
#include "analysis/read/scan_fast_lines.h"
#include "analysis/read/scan_grammar_core.h"
#include "analysis/read/scan_line_shapes.h"
#include "analysis/read/scan_record_sink.h"
#include "analysis/read/scan_shape_schedule.h"
#include "analysis/read/scan_time_steps.h"
#include "analysis/read/scan_unshaped_lines.h"

namespace kiravo {

void Scan_Piece(const char* data, std::size_t length, bool final, const Grammar_State& start,
                std::uint64_t stop_at, const Grammar_Setup& setup, Piece_Result& out) {
    Scanner(data, length, final, start, stop_at, setup, out).Run();
}

}  // namespace kiravo
