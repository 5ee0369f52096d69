#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "analysis/core/sample.h"
#include "analysis/detect/crossing_time.h"
#include "analysis/detect/duty_cycle.h"
#include "analysis/detect/edge_qualifier.h"
#include "analysis/detect/interval_jitter.h"
#include "analysis/detect/measure_options.h"
#include "analysis/detect/revolution_counter.h"
#include "analysis/detect/time_gaps.h"
#include "analysis/output/line_file.h"
#include "analysis/output/rate_file.h"

namespace kiravo {

// A transition the qualification turned away: its date and the option that rejected it.
struct Rejected_Transition {
    double time = 0.0;
    std::string reason;  // "holdoff", "max-rate", "min-rate", "max-step" or "crossing"
};

// What the measurements of a run found, as far as the run went.
struct Measure_Report {
    static constexpr std::size_t Listed_Rejections = 10;
    std::int64_t rejected = 0;
    std::vector<Rejected_Transition> first_rejected;  // up to Listed_Rejections
    Jitter_Figures jitter;
    // With a toothed wheel: revolutions whose tooth count was not the wheel's.
    std::int64_t misplaced_gaps = 0;
    std::optional<double> first_misplaced_time;
    std::optional<double> level;  // where transitions were dated, with interpolated dating
    std::optional<Duty_Cycle::Figures> duty;  // with both edges
    // With gaps tracked: the gaps (steps back among them) and the time before the first.
    struct Gaps {
        std::int64_t count = 0;
        std::int64_t steps_back = 0;
        std::optional<double> first_time;
    };
    std::optional<Gaps> gaps;
};

// The measurements between the transitions a run finds and the rates it gives: in file order,
// each transition is judged (qualification), and an accepted one gets the span its rate is
// measured over (revolutions). Writes every rejection to the rejected file when one is named
// (time,reason lines); throws Analysis_Error(Rate_File_Failed) when that file cannot be written.
class Measurement {
  public:
    // A file to write that is `capture` itself (by any name) is refused before it is touched.
    Measurement(const Measure_Options& options, double multiplier, Measure_Report* report,
                std::optional<File_Identity> capture = std::nullopt);
    ~Measurement();
    Measurement(const Measurement&) = delete;
    Measurement& operator=(const Measurement&) = delete;

    struct Taken {
        bool counts = false;                 // accepted: the run numbers it
        double time = 0.0;                   // its date
        std::optional<double> since;         // when it gives a rate: the time its span began
        const char* rejected_for = nullptr;  // when the qualification rejected it: why
    };
    // `crossing` is the transition's, which interpolated dating needs (the run gathers it then).
    // `polarity` is the transition's: with both edges, one of the other direction only
    // measures the periods (it is never counted).
    // `record` is the one that found the transition (its window's position 1).
    Taken Take(const Sample& dated_by, std::int64_t record, const Crossing_Pair* crossing,
               Edge_Polarity polarity);
    // The same with the crossing already dated where the samples were read (a worker on its
    // piece can do that much), and whether it repeats its direction's last crossing decided.
    // In line for a transition of the other direction, which only marks its period: half of a
    // run's transitions with both edges, whose call cost more than their work.
    Taken Take(const Sample& dated_by, std::int64_t record, const Crossing_Date* crossing,
               Edge_Polarity polarity);
    // Where the run sends every record's time when gaps are tracked; none otherwise.
    Time_Gaps* Gaps() { return gaps_ ? &*gaps_ : nullptr; }

    // Once the thresholds are known: where --crossing interpolate dates a transition.
    void Set_Crossing_Level(double level);
    // The direction the rates are measured on.
    void Set_Polarity(Edge_Polarity polarity) { polarity_ = polarity; }

    // The figures of what was taken so far into the report; closes the rejected file (throws
    // when its last lines cannot be written) unless `after_failure`, which never throws.
    void Finish(bool after_failure);

  private:
    Taken Take_Any(const Sample& dated_by, std::int64_t record, const Crossing_Date* crossing,
                   Edge_Polarity polarity);
    void Reject(double time, Edge_Qualifier::Verdict verdict);
    void Measure_Duty(double time, Edge_Polarity polarity);
    void Write_Duty_Line(const Duty_Cycle::Period& period);
    void Restart();

    Measure_Options options_;
    bool qualifies_;
    bool interpolates_;
    Edge_Qualifier qualifier_;
    Revolution_Counter revolutions_;
    Interval_Record intervals_;
    std::optional<double> last_accepted_;
    Measure_Report* report_;
    double level_ = 0.0;
    Line_File rejected_file_;
    Line_File duty_file_;
    Duty_Cycle duty_;
    Edge_Polarity polarity_ = Edge_Polarity::Rising;
    std::optional<Time_Gaps> gaps_;
    Time_Gaps* split_gaps_ = nullptr;  // the gaps when a gap ends the interval
    std::int64_t gaps_passed_ = 0;
    // The crossing each direction's last transition was dated by, where the pairs come here.
    std::optional<Crossing_Pair> last_crossing_[2];
};

inline Measurement::Taken Measurement::Take(const Sample& dated_by, std::int64_t record,
                                            const Crossing_Date* crossing, Edge_Polarity polarity) {
    // A gap to restart at goes the whole way, as every transition of the run's direction does.
    if (polarity == polarity_ || (split_gaps_ != nullptr && split_gaps_->Count() > gaps_passed_)) {
        return Take_Any(dated_by, record, crossing, polarity);
    }
    Taken taken;
    taken.time = dated_by.time;
    if (interpolates_ && crossing != nullptr) {
        taken.time = crossing->time;
        // The crossing its direction's last one was dated by: that edge was marked already.
        if (crossing->repeats) return taken;
    }
    const std::optional<Duty_Cycle::Period> period = duty_.Edge(taken.time, polarity);
    if (period && duty_file_.Is_Open()) Write_Duty_Line(*period);
    return taken;
}

}  // namespace kiravo
