#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/core/analysis_error.h"
#include "analysis/extract_transitions.h"

namespace kiravo::test {

// How one run ended: its summary when it completed, or the error's kind, message and the
// records it had read.
struct Run_Outcome {
    std::optional<Run_Summary> summary;
    std::optional<Analysis_Error::Kind> error;
    std::string message;
    std::int64_t records_before = -1;
};

// Runs Extract_Transitions and catches its Analysis_Error. The options' decimal point is the
// period unless they name one, so that no test depends on the machine's locale.
Run_Outcome Run_And_Catch(const std::string& path, const Run_Settings& settings, Run_Host& host,
                          Run_Options options = {});

}  // namespace kiravo::test
