#include "cli/cli_host.h"

namespace kiravo {

void Cli_Host::Reset_Chart() {
    scaled_rates_.clear();
    transitions_ = 0;
}

void Cli_Host::Write_Point(std::int64_t transition_number, double scaled_rate) {
    scaled_rates_.push_back(scaled_rate);
    transitions_ = transition_number;
}

void Cli_Host::First_Transition(double time, double value) {
    (void)time;
    (void)value;
    transitions_ = 1;
}

}  // namespace kiravo
