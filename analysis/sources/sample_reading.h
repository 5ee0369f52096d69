#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "analysis/core/sample.h"
#include "analysis/core/signal_outline.h"
#include "analysis/detect/crossing_time.h"
#include "analysis/detect/time_gaps.h"
#include "analysis/detect/transition_detector.h"
#include "analysis/sources/sample_source.h"

namespace kiravo {

struct Sample_Reading_Callbacks {
    // A transition, dated by the sample at the window's position 5, found at `record` (its
    // position 1, from 1), in `polarity` (the other direction only with both edges), with its
    // date at the crossing of the level when the reading is given one (none otherwise): what
    // the text captures' joiner gives, in the same order, with the crossing already dated.
    std::function<void(const Sample& dated_by, std::int64_t record, Edge_Polarity polarity,
                       const Crossing_Date* crossing)>
        on_transition;
    // Once, when two samples have come, before the first transition.
    std::function<void()> on_ready;
    // Samples read so far and all the source's (0 when unknown); may throw to cancel.
    std::function<void(std::uint64_t done, std::uint64_t all)> on_progress;
};

struct Sample_Reading_Options {
    // Threads that read a source with random access (a regular file), each a piece of about
    // `piece_bytes` at a time; the transitions are still told in file order. Every count gives
    // the same result.
    unsigned threads = 1;
    std::size_t piece_bytes = std::size_t{256} << 10;
    // The transitions of the other direction too (the lower threshold below the upper, so that
    // no window is both).
    bool both_edges = false;
    // Where given, each transition comes dated where it crosses this level.
    std::optional<double> crossing_level;
    // Where given, every sample's time, in file order, those of a block before its transitions.
    Time_Gaps* gaps = nullptr;
};

// Feeds every sample of `source`, in file order, to the five-record rule with the thresholds
// turned into the source's raw units once, and gathers the signal into `outline` when given
// (which keeps to one thread). Returns the samples read. Throws Analysis_Error naming `path`
// when the source fails or holds fewer than two samples.
std::int64_t Read_Samples(Sample_Source& source, const std::string& path, Thresholds thresholds,
                          Edge_Polarity polarity, const Sample_Reading_Callbacks& callbacks,
                          Signal_Outline* outline, const Sample_Reading_Options& options = {});

// The loop that integer samples are read with on this processor: "avx2" or "baseline" (also
// where KIRAVO_BASELINE_INSTRUCTIONS is set).
const char* Sample_Reading_Implementation();

}  // namespace kiravo
