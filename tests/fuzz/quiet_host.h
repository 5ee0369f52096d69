#pragma once

#include "analysis/run_host.h"

namespace kiravo::fuzz {

// A host for runs whose outcome the fuzz target reads from the summary or the error alone.
// Every event is let pass.
struct Quiet_Host : Run_Host {};

}  // namespace kiravo::fuzz
