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
    // The number of the last transition charted: every transition before a fault but the first
    // alone, which has no rate and so reaches no host.
    std::int64_t Last_Charted_Transition() const { return last_transition_; }

  private:
    std::vector<double> scaled_rates_;
    std::int64_t last_transition_ = 0;
};

}  // namespace kiravo
