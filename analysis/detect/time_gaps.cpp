#include "analysis/detect/time_gaps.h"

#include <algorithm>

namespace kiravo {

namespace {

constexpr std::size_t Usual_Intervals = Time_Gaps::Usual_Records - 1;

}  // namespace

void Time_Gaps::Step(double before, double time, std::int64_t record) {
    const bool back = time < before;
    // Without a usual interval (none of the first steps went forward) only steps back count.
    const bool long_step = usual_ && time - before > factor_ * *usual_;
    if (!back && !long_step) return;
    if (back) ++steps_back_;
    if (gap_records_.empty()) first_time_ = before;
    gap_records_.push_back(record);
}

std::optional<double> Time_Gaps::Usual_Of(const std::vector<double>& times) {
    std::vector<double> intervals;
    for (std::size_t k = 1; k < times.size(); ++k) {
        intervals.push_back(times[k] - times[k - 1]);
    }
    std::sort(intervals.begin(), intervals.end());
    if (!intervals.empty()) {
        const std::size_t middle = intervals.size() / 2;
        double usual = intervals.size() % 2 == 1
                           ? intervals[middle]
                           : intervals[middle - 1] / 2.0 + intervals[middle] / 2.0;
        if (!(usual > 0.0)) {
            // Steps back or repeats among the first: the least step forward, if any.
            const auto forward = std::upper_bound(intervals.begin(), intervals.end(), 0.0);
            if (forward != intervals.end()) {
                usual = *forward;
            }
        }
        if (usual > 0.0) return usual;
    }
    return std::nullopt;
}

void Time_Gaps::Decide_Usual() {
    usual_ = Usual_Of(first_times_);
    if (usual_) known_step_limit_.store(factor_ * *usual_, std::memory_order_relaxed);
    for (std::size_t k = 1; k < first_times_.size(); ++k) {
        Step(first_times_[k - 1], first_times_[k], first_record_ + static_cast<std::int64_t>(k));
    }
    first_times_.clear();
    first_times_.shrink_to_fit();
}

void Time_Gaps::Time(double time, std::int64_t record) {
    ++records_;
    if (records_ <= static_cast<std::int64_t>(Usual_Intervals) + 1) {
        if (records_ == 1) first_record_ = record;
        first_times_.push_back(time);
        if (first_times_.size() == Usual_Intervals + 1) Decide_Usual();
    } else {
        Step(last_time_, time, record);
    }
    last_time_ = time;
}

bool Time_Gaps::Take_Steady(double largest_step, double last_time, std::int64_t count) {
    // Before the usual interval is decided every time is kept for it.
    if (records_ < static_cast<std::int64_t>(Usual_Intervals) + 1) return false;
    if (usual_ && !(largest_step <= factor_ * *usual_)) return false;
    records_ += count;
    last_time_ = last_time;
    return true;
}

void Time_Gaps::Steps(const std::vector<Listed_Step>& listed, std::int64_t records,
                      double last_time) {
    if (records == 0) return;
    for (const Listed_Step& step : listed) Step(step.before, step.time, step.record);
    records_ += records;
    last_time_ = last_time;
}

std::optional<double> Time_Gaps::Long_Step_Limit(const std::vector<double>& ahead) const {
    std::optional<double> usual = usual_;
    if (!first_times_.empty() || records_ == 0) {
        std::vector<double> times = first_times_;
        for (std::size_t k = 0; k < ahead.size() && times.size() < Usual_Records; ++k) {
            times.push_back(ahead[k]);
        }
        usual = Usual_Of(times);
    }
    if (!usual) return std::nullopt;
    return factor_ * *usual;
}

bool Time_Gaps::Bounds(double bound, const std::vector<double>& ahead) const {
    const std::optional<double> limit = Long_Step_Limit(ahead);
    return !limit || !(bound > *limit);
}

void Time_Gaps::Finish() {
    if (!first_times_.empty()) Decide_Usual();
}

std::int64_t Time_Gaps::Gaps_Through(std::int64_t record) const {
    return std::upper_bound(gap_records_.begin(), gap_records_.end(), record) -
           gap_records_.begin();
}

}  // namespace kiravo
