#include "cli/cli_host.h"

#include <algorithm>

namespace kiravo {

void Cli_Host::Reset_Chart() {
    scaled_rates_.clear();
    rate_transitions_.clear();
    transitions_ = 0;
    if (listener_) listener_->Reset_Chart();
}

void Cli_Host::Write_Point(std::int64_t transition_number, double scaled_rate) {
    scaled_rates_.push_back(scaled_rate);
    rate_transitions_.push_back(transition_number);
    transitions_ = transition_number;
}

void Cli_Host::Keep_Through(std::int64_t transition) {
    const auto kept =
        std::upper_bound(rate_transitions_.begin(), rate_transitions_.end(), transition);
    const auto count = static_cast<std::size_t>(kept - rate_transitions_.begin());
    rate_transitions_.resize(count);
    scaled_rates_.resize(count);
    transitions_ = std::min(transitions_, transition);
}

void Cli_Host::Write_Transition(std::int64_t transition_number, double time, double value,
                                double scaled_rate) {
    Write_Point(transition_number, scaled_rate);
    if (listener_) listener_->Write_Transition(transition_number, time, value, scaled_rate);
}

void Cli_Host::First_Transition(double time, double value) {
    transitions_ = 1;
    if (listener_) listener_->First_Transition(time, value);
}

bool Cli_Host::Continue_After_Progress(std::uint64_t consumed, std::uint64_t size) {
    return !listener_ || listener_->Continue_After_Progress(consumed, size);
}

}  // namespace kiravo
