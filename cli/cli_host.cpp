#include "cli/cli_host.h"

namespace kiravo {

void Cli_Host::Run_Started(const Run_Start& start) {
    if (listener_) listener_->Run_Started(start);
}

void Cli_Host::Records_Ready() {
    scaled_rates_.clear();
    transitions_ = 0;
    if (listener_) listener_->Records_Ready();
}

void Cli_Host::Transition_Found(const Run_Transition& transition) {
    if (transition.rated) scaled_rates_.push_back(transition.scaled_rate);
    transitions_ = transition.number;
    if (listener_) listener_->Transition_Found(transition);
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
