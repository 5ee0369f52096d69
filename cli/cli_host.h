#pragma once

#include <cstdint>
#include <vector>

#include "analysis/run_host.h"

namespace kiravo {

// A headless host for kiravo-cli: keeps the scaled rates the run charts, so that a run that
// fails still tells how far it got.
class Cli_Host : public Run_Host {
  public:
    void Set_Title(const std::string& title) override { (void)title; }
    void Reset_Chart() override;
    void Write_Point(std::int64_t transition_number, double scaled_rate) override;
    void Trim_Chart(std::int64_t transition_count) override { (void)transition_count; }
    void Show_Done(const std::string& message) override { (void)message; }

    const std::vector<double>& Scaled_Rates() const { return scaled_rates_; }
    void First_Transition(double time, double value) override;
    // The transitions the run has told of so far.
    std::int64_t Transitions_Seen() const { return transitions_; }

  private:
    std::vector<double> scaled_rates_;
    std::int64_t transitions_ = 0;
};

}  // namespace kiravo
