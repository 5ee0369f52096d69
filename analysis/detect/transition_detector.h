#pragma once

#include <array>
#include <cstdint>

#include "analysis/core/sample.h"

namespace kiravo {

enum class Edge_Polarity { Rising, Falling };

struct Thresholds {
    double upper = 4.0;
    double lower = 1.0;
};

// Finds transitions in a stream of samples. It keeps the five newest samples (position 1 newest,
// 5 oldest; zero samples until five have arrived). A rising transition is a step from below the
// lower threshold (position 5) to above it (position 4), confirmed three samples later by a value
// above the upper threshold (position 1); falling is the mirror image. A transition is dated by
// the time of position 5. All comparisons are strict.
class Transition_Detector {
  public:
    Transition_Detector(Thresholds thresholds, Edge_Polarity polarity);

    // Shifts the sample in; true when it completes a transition, which is then counted and
    // dated by Transition_Sample().
    bool Step(const Sample& sample) { return Step(Raw_Sample{sample.time, 1.0, sample.value}); }
    bool Step(const Raw_Sample& sample) {
        // A ring instead of shifting: shifting five samples each record stalls on the stores.
        newest_ = (newest_ + 1) & Ring_Mask;
        ring_[newest_] = sample;
        const bool found = Completes_Transition(ring_[(newest_ - 4) & Ring_Mask].value,
                                                ring_[(newest_ - 3) & Ring_Mask].value,
                                                sample.value, thresholds_, polarity_);
        transition_count_ += found ? 1 : 0;
        return found;
    }

    // The test itself, on the values at positions 5, 4 and 1. All three comparisons are made.
    static bool Completes_Transition(double before, double stepped, double newest,
                                     const Thresholds& thresholds, Edge_Polarity polarity) {
        if (polarity == Edge_Polarity::Rising) {
            return (before < thresholds.lower) & (stepped > thresholds.lower) &
                   (newest > thresholds.upper);
        }
        return (before > thresholds.upper) & (stepped < thresholds.upper) &
               (newest < thresholds.lower);
    }

    // Continues from the four newest samples of an earlier part of the run, newest first.
    void Resume(const std::array<Sample, 4>& newest_first) {
        for (unsigned k = 0; k < 4; ++k) {
            const Sample& s = newest_first[3 - k];
            ring_[(newest_ + 1 + k) & Ring_Mask] = Raw_Sample{s.time, 1.0, s.value};
        }
        newest_ = (newest_ + 4) & Ring_Mask;
    }

    // The sample at position 5, which dates the transition just found.
    Sample Transition_Sample() const {
        const Raw_Sample& raw = ring_[(newest_ - 4) & Ring_Mask];
        return {raw.Time(), raw.value};
    }
    std::int64_t Transition_Count() const { return transition_count_; }

  private:
    Thresholds thresholds_;
    Edge_Polarity polarity_;
    static constexpr unsigned Ring_Mask = 7;
    // Sample_Window as a ring: position k is ring_[(newest_ - (k - 1)) & Ring_Mask]. All zero
    // at the start, so the positions no record has reached yet hold zero samples.
    std::array<Raw_Sample, Ring_Mask + 1> ring_{};
    unsigned newest_ = 0;
    std::int64_t transition_count_ = 0;
};

}  // namespace kiravo
