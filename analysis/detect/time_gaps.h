#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace kiravo {

// Where a capture's time steps by more than `factor` times its usual sample interval, or steps
// back: both are gaps. The usual interval is the median of the capture's first four intervals
// (the fewest a transition needs), decided at its fifth record; a capture of fewer records is
// judged on those it has when it ends.
class Time_Gaps {
  public:
    explicit Time_Gaps(double factor) : factor_(factor) {}

    // Each record's time, in file order, with its number (from 1).
    void Time(double time, std::int64_t record);
    // `count` more records after the last, the last at `last_time`, whose steps the caller knows
    // go forward by no more than `largest_step` each (times made from a sample interval): when
    // none of them can be a gap, takes them at once and returns true; otherwise takes nothing
    // and returns false (the caller gives their times one by one).
    bool Take_Steady(double largest_step, double last_time, std::int64_t count);
    void Finish();

    // A stretch of records whose times the reading has summed up: the steps it could not show
    // to be ordinary, with their times, in file order; every other step went forward (or
    // stayed) by at most the bound it gave. Only once the usual interval is decided.
    struct Listed_Step {
        std::int64_t record = 0;  // the record after the step
        double before = 0.0;
        double time = 0.0;
    };
    void Steps(const std::vector<Listed_Step>& listed, std::int64_t records, double last_time);
    // The longest step forward that is no gap, once the times `ahead` have come: none while
    // no usual interval is known (then only steps back are gaps).
    std::optional<double> Long_Step_Limit(const std::vector<double>& ahead) const;
    // Whether a step forward of at most `bound` is surely no gap, once `ahead` have come.
    bool Bounds(double bound, const std::vector<double>& ahead) const;
    // The longest step forward that is no gap once the usual interval is decided (infinity
    // before): readers of later pieces, on any thread, list every step above it at once
    // rather than be read again when they are joined.
    const std::atomic<double>& Known_Step_Limit() const { return known_step_limit_; }
    // Whether the usual interval still waits for times.
    bool Awaits_Usual() const { return records_ <= static_cast<std::int64_t>(Usual_Records) - 1; }
    static constexpr std::size_t Usual_Records = 5;

    std::int64_t Count() const { return static_cast<std::int64_t>(gap_records_.size()); }
    std::int64_t Steps_Back() const { return steps_back_; }
    // The time of the last record before the first gap.
    std::optional<double> First_Time() const { return first_time_; }
    // The gaps found so far that end at or before `record` (the record after each gap).
    std::int64_t Gaps_Through(std::int64_t record) const;

  private:
    static std::optional<double> Usual_Of(const std::vector<double>& times);
    void Decide_Usual();
    void Step(double before, double time, std::int64_t record);

    double factor_;
    std::optional<double> usual_;
    std::vector<double> first_times_;  // until the usual interval is decided
    std::int64_t first_record_ = 0;
    double last_time_ = 0.0;
    std::int64_t records_ = 0;
    std::vector<std::int64_t> gap_records_;
    std::int64_t steps_back_ = 0;
    std::optional<double> first_time_;
    std::atomic<double> known_step_limit_{std::numeric_limits<double>::infinity()};
};

}  // namespace kiravo
