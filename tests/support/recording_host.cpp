#include "support/recording_host.h"

namespace kiravo::test {

void Recording_Host::Records_Ready() {
    ++records_ready;
    points.clear();
}

void Recording_Host::Transition_Found(const Run_Transition& transition) {
    if (transition.rated) points.emplace_back(transition.number, transition.scaled_rate);
}

bool Recording_Host::Progress_Made(std::uint64_t consumed, std::uint64_t size) {
    progress.emplace_back(consumed, size);
    return cancel_at_progress_call < 0 ||
           static_cast<int>(progress.size()) < cancel_at_progress_call;
}

}  // namespace kiravo::test
