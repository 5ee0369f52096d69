#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiravo {

// The signal of a run in bounded memory: consecutive records gathered into buckets that keep
// their extremes, so a capture of any size draws at once. Buckets widen (adjacent pairs merge)
// whenever there would be more than the limit.
struct Signal_Bucket {
    double first_time = 0.0;
    double last_time = 0.0;
    double min_value = 0.0;
    double max_value = 0.0;
    std::int64_t first_record = 0;  // from 1
    std::int64_t records = 0;
    std::uint64_t first_offset = 0;  // byte offset where the first record's first field starts
};

class Signal_Outline {
  public:
    explicit Signal_Outline(std::size_t max_buckets = 8192);

    // Records that follow the ones added so far, in file order.
    void Add(const Signal_Bucket& records);
    // One record more, at the end of the last bucket (whose first offset stays right).
    void Extend_Last(double time, double value);
    void Clear();
    const std::vector<Signal_Bucket>& Buckets() const { return buckets_; }
    std::int64_t Records() const;

  private:
    static void Merge_Into(Signal_Bucket& into, const Signal_Bucket& next);

    std::size_t max_buckets_;
    std::int64_t records_per_bucket_ = 1;
    std::vector<Signal_Bucket> buckets_;
};

}  // namespace kiravo
