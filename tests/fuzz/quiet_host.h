#pragma once

#include <cstdint>
#include <string>

#include "analysis/run_host.h"

namespace kiravo::fuzz {

// A host for runs whose outcome the fuzz target reads from the summary or the error alone.
struct Quiet_Host : Run_Host {
    void Set_Title(const std::string&) override {}
    void Reset_Chart() override {}
    void Write_Point(std::int64_t, double) override {}
    void Trim_Chart(std::int64_t) override {}
    void Show_Done(const std::string&) override {}
};

}  // namespace kiravo::fuzz
