#pragma once

#include <vector>

#include "analysis/run_host.h"

namespace kiravo {

// A headless host: keeps the charted rates in memory as a window would, shows nothing.
class Bench_Host : public Run_Host {
  public:
    void Set_Title(const std::string& title) override { (void)title; }
    void Reset_Chart() override { rates_.clear(); }
    void Write_Point(std::int64_t transition_number, double scaled_rate) override;
    void Trim_Chart(std::int64_t transition_count) override;
    void Show_Done(const std::string& message) override { (void)message; }
    const std::vector<double>& Rates() const { return rates_; }

  private:
    std::vector<double> rates_;
};

}  // namespace kiravo
