#include "bench/bench_host.h"

namespace kiravo {

void Bench_Host::Write_Point(std::int64_t transition_number, double scaled_rate) {
    (void)transition_number;  // points arrive in order 2, 3, ...
    rates_.push_back(scaled_rate);
}

void Bench_Host::Trim_Chart(std::int64_t transition_count) {
    (void)transition_count;
    rates_.shrink_to_fit();
}

}  // namespace kiravo
