#pragma once

#include <vector>

#include "analysis/run_host.h"

namespace kiravo {

// A headless host: keeps the charted rates in memory as a window would, shows nothing.
class Bench_Host : public Run_Host {
  public:
    void Set_Title(const std::string& title) override { title_ = title; }
    void Reset_Chart() override { rates_.clear(); }
    void Write_Point(std::int64_t transition_number, double scaled_rate) override;
    void Trim_Chart(std::int64_t transition_count) override;
    void Show_Done(const std::string& message) override { message_ = message; }

    const std::vector<double>& Rates() const { return rates_; }
    const std::string& Message() const { return message_; }

  private:
    std::string title_;
    std::string message_;
    std::vector<double> rates_;
};

}  // namespace kiravo
