#include "bench/bench_host.h"

namespace kiravo {

void Bench_Host::Transition_Found(const Run_Transition& transition) {
    // Transitions arrive in order 1, 2, ...; the first has no rate.
    if (transition.rated) rates_.push_back(transition.scaled_rate);
}

void Bench_Host::Run_Finished(const Run_End& end) {
    (void)end;
    rates_.shrink_to_fit();
}

}  // namespace kiravo
