#pragma once

#include <cstdint>
#include <vector>

#include "analysis/run_host.h"

namespace kiravo {

// A headless host for kiravo-cli: keeps the scaled rates the run charts, so that a run that
// fails still tells how far it got. A listener, when given, hears every call too (the Python
// module keeps each transition's time and value that way); it must outlive the host.
class Cli_Host : public Run_Host {
  public:
    explicit Cli_Host(Run_Host* listener = nullptr) : listener_(listener) {}

    void Set_Title(const std::string& title) override { (void)title; }
    void Reset_Chart() override;
    void Write_Point(std::int64_t transition_number, double scaled_rate) override;
    void Write_Transition(std::int64_t transition_number, double time, double value,
                          double scaled_rate) override;
    bool Continue_After_Progress(std::uint64_t consumed, std::uint64_t size) override;
    void Trim_Chart(std::int64_t transition_count) override { (void)transition_count; }
    void Show_Done(const std::string& message) override { (void)message; }

    const std::vector<double>& Scaled_Rates() const { return scaled_rates_; }
    void First_Transition(double time, double value) override;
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
