#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/run_host.h"

namespace kiravo::test {

// Records every event a run tells, so tests can check the state a run leaves behind.
class Recording_Host : public Run_Host {
  public:
    void Run_Started(const Run_Start& start) override { started_name = start.file_name; }
    void Records_Ready() override;
    void Transition_Found(const Run_Transition& transition) override;
    bool Progress_Made(std::uint64_t consumed, std::uint64_t size) override;
    void Run_Finished(const Run_End& end) override { finished_transitions = end.transitions; }
    void Run_Failed(const Analysis_Error& failure) override { failed_with = failure.kind(); }

    std::optional<std::string> started_name;
    int records_ready = 0;
    // The rated transitions: number and scaled rate.
    std::vector<std::pair<std::int64_t, double>> points;
    std::optional<std::int64_t> finished_transitions;
    std::optional<Analysis_Error::Kind> failed_with;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    int cancel_at_progress_call = -1;  // cancel when this many progress calls have been made
};

}  // namespace kiravo::test
