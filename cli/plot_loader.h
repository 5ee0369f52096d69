#pragma once

#include <string>
#include <vector>

namespace kiravo {

// Draws the rate chart of a run into `path` through the chart module, loaded only now.
// Returns an empty text, or a message for the user (the module missing included).
std::string Plot_Rates(const std::string& path, const std::vector<double>& scaled_rates,
                       bool complete);

// Whether `path` names a form the chart can be written as (.png, .svg or .pdf, any case).
bool Is_Plot_Form(const std::string& path);

}  // namespace kiravo
