#include "analysis/core/analysis_error.h"

namespace kiravo {

Analysis_Error::Analysis_Error(Kind kind, const std::string& message)
    : std::runtime_error(message), kind_(kind) {}

}  // namespace kiravo
