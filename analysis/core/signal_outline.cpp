#include "analysis/core/signal_outline.h"

#include <algorithm>

namespace kiravo {

Signal_Outline::Signal_Outline(std::size_t max_buckets)
    : max_buckets_(std::max<std::size_t>(max_buckets, 2)) {}

void Signal_Outline::Clear() {
    buckets_.clear();
    records_per_bucket_ = 1;
}

std::int64_t Signal_Outline::Records() const {
    return buckets_.empty() ? 0
                            : buckets_.back().first_record + buckets_.back().records -
                                  buckets_.front().first_record;
}

void Signal_Outline::Merge_Into(Signal_Bucket& into, const Signal_Bucket& next) {
    into.last_time = next.last_time;
    into.min_value = std::min(into.min_value, next.min_value);
    into.max_value = std::max(into.max_value, next.max_value);
    into.records += next.records;
}

void Signal_Outline::Extend_Last(double time, double value) {
    if (buckets_.empty()) return;
    Merge_Into(buckets_.back(), Signal_Bucket{time, time, value, value, 0, 1, 0});
}

void Signal_Outline::Add(const Signal_Bucket& records) {
    if (records.records <= 0) return;
    if (!buckets_.empty() && buckets_.back().records < records_per_bucket_) {
        Merge_Into(buckets_.back(), records);
    } else {
        buckets_.push_back(records);
    }
    if (buckets_.size() <= max_buckets_) return;
    // Twice as wide: every pair becomes one bucket.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < buckets_.size(); i += 2) {
        Signal_Bucket merged = buckets_[i];
        if (i + 1 < buckets_.size()) Merge_Into(merged, buckets_[i + 1]);
        buckets_[kept++] = merged;
    }
    buckets_.resize(kept);
    records_per_bucket_ *= 2;
}

}  // namespace kiravo
