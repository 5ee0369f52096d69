#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/run_host.h"

namespace kiravo::test {

// Records everything a run tells its host, so tests can check the state a run leaves behind.
class Recording_Host : public Run_Host {
  public:
    void Set_Title(const std::string& title) override { title_set = title; }
    void Reset_Chart() override;
    void Write_Point(std::int64_t transition_number, double scaled_rate) override;
    void Trim_Chart(std::int64_t transition_count) override { trimmed_to = transition_count; }
    void Show_Done(const std::string& message) override { done_message = message; }
    bool Continue_After_Progress(std::uint64_t consumed, std::uint64_t size) override;

    std::optional<std::string> title_set;
    int resets = 0;
    std::vector<std::pair<std::int64_t, double>> points;
    std::optional<std::int64_t> trimmed_to;
    std::optional<std::string> done_message;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    int cancel_at_progress_call = -1;  // cancel when this many progress calls have been made
};

}  // namespace kiravo::test
