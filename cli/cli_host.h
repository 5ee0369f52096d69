#pragma once

#include <cstdint>
#include <vector>

#include "analysis/run_host.h"

namespace kiravo {

// A headless host for kiravo-cli: keeps the scaled rates of the run's transitions, so that a
// run that fails still tells how far it got. A listener, when given, hears every event too (the
// Python module keeps each transition's time and value that way); it must outlive the host.
class Cli_Host : public Run_Host {
  public:
    explicit Cli_Host(Run_Host* listener = nullptr) : listener_(listener) {}

    void Run_Started(const Run_Start& start) override;
    void Records_Ready() override;
    void Transition_Found(const Run_Transition& transition) override;
    void Transition_Rejected(const Run_Rejection& rejection) override;
    bool Progress_Made(std::uint64_t consumed, std::uint64_t size) override;
    void Run_Finished(const Run_End& end) override;
    void Run_Failed(const Analysis_Error& failure) override;

    const std::vector<double>& Scaled_Rates() const { return scaled_rates_; }
    // The transitions the run has told of so far.
    std::int64_t Transitions_Seen() const { return transitions_; }
    // Forgets the rates of transitions after `transition`: a run that fails may have told of
    // more than its error counts (a rate file's failure is seen a while after the line lost).
    void Keep_Through(std::int64_t transition);

  private:
    Run_Host* listener_;
    std::vector<double> scaled_rates_;
    std::vector<std::int64_t> rate_transitions_;  // the transition of each rate
    std::int64_t transitions_ = 0;
};

}  // namespace kiravo
