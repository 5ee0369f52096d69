#include "support/recording_host.h"

namespace kiravo::test {

void Recording_Host::Reset_Chart() {
    ++resets;
    points.clear();
}

void Recording_Host::Write_Point(std::int64_t transition_number, double scaled_rate) {
    points.emplace_back(transition_number, scaled_rate);
}

bool Recording_Host::Continue_After_Progress(std::uint64_t consumed, std::uint64_t size) {
    progress.emplace_back(consumed, size);
    return cancel_at_progress_call < 0 ||
           static_cast<int>(progress.size()) < cancel_at_progress_call;
}

}  // namespace kiravo::test
