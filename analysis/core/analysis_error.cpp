#include "analysis/core/analysis_error.h"

#include <utility>

#include "analysis/core/message_catalogue.h"

namespace kiravo {

namespace {
Failure Worded(const std::string& message) {
    Failure failure;
    failure.text = message;
    return failure;
}
}  // namespace

Analysis_Error::Analysis_Error(Kind kind, Failure failure)
    : std::runtime_error(Message_Of(failure)), kind_(kind), failure_(std::move(failure)) {}

Analysis_Error::Analysis_Error(Kind kind, const std::string& message)
    : std::runtime_error(message), kind_(kind), failure_(Worded(message)) {}

}  // namespace kiravo
