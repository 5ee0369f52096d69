#include "cli/cli_host.h"

namespace kiravo {

void Cli_Host::Reset_Chart() {
    scaled_rates_.clear();
    last_transition_ = 0;
}

void Cli_Host::Write_Point(std::int64_t transition_number, double scaled_rate) {
    scaled_rates_.push_back(scaled_rate);
    last_transition_ = transition_number;
}

}  // namespace kiravo
