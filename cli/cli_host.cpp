#include "cli/cli_host.h"

#include <algorithm>

namespace kiravo {

void Cli_Host::Run_Started(const Run_Start& start) {
    if (listener_) listener_->Run_Started(start);
}

void Cli_Host::Records_Ready() {
    scaled_rates_.clear();
    rate_transitions_.clear();
    transitions_ = 0;
    if (listener_) listener_->Records_Ready();
}

void Cli_Host::Transition_Found(const Run_Transition& transition) {
    if (transition.rated) {
        scaled_rates_.push_back(transition.scaled_rate);
        rate_transitions_.push_back(transition.number);
    }
    transitions_ = transition.number;
    if (listener_) listener_->Transition_Found(transition);
}

void Cli_Host::Keep_Through(std::int64_t transition) {
    const auto kept =
        std::upper_bound(rate_transitions_.begin(), rate_transitions_.end(), transition);
    const auto count = static_cast<std::size_t>(kept - rate_transitions_.begin());
    rate_transitions_.resize(count);
    scaled_rates_.resize(count);
    transitions_ = std::min(transitions_, transition);
}

void Cli_Host::Transition_Rejected(const Run_Rejection& rejection) {
    if (listener_) listener_->Transition_Rejected(rejection);
}

bool Cli_Host::Progress_Made(std::uint64_t consumed, std::uint64_t size) {
    return !listener_ || listener_->Progress_Made(consumed, size);
}

void Cli_Host::Run_Finished(const Run_End& end) {
    if (listener_) listener_->Run_Finished(end);
}

void Cli_Host::Run_Failed(const Analysis_Error& failure) {
    if (listener_) listener_->Run_Failed(failure);
}

}  // namespace kiravo
