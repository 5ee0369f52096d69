#pragma once

#include <optional>

#include <QString>

namespace kiravo {

// A setting's text as a run will read it, by the run's own rule and the user's decimal point;
// nothing where the run would refuse it.
std::optional<double> Setting_Number(const QString& text);

}  // namespace kiravo
