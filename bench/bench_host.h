#pragma once

#include <vector>

#include "analysis/run_host.h"

namespace kiravo {

// A headless host: keeps the rates of the run's transitions in memory as a window would, shows
// nothing.
class Bench_Host : public Run_Host {
  public:
    void Records_Ready() override { rates_.clear(); }
    void Transition_Found(const Run_Transition& transition) override;
    void Run_Finished(const Run_End& end) override;
    const std::vector<double>& Rates() const { return rates_; }

  private:
    std::vector<double> rates_;
};

}  // namespace kiravo
