#include "support/run_outcome.h"

namespace kiravo::test {

Run_Outcome Run_And_Catch(const std::string& path, const Run_Settings& settings, Run_Host& host,
                          Run_Options options) {
    if (options.user_decimal_point == 0) options.user_decimal_point = '.';
    Run_Outcome outcome;
    try {
        outcome.summary = Extract_Transitions(path, settings, host, options);
    } catch (const Analysis_Error& error) {
        outcome.error = error.kind();
        outcome.message = error.what();
        outcome.records_before = error.records_before();
    }
    return outcome;
}

}  // namespace kiravo::test
