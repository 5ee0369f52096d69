#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kiravo {

class Batch_Figures;
struct File_Report;

// --limit NAME=LOW..HIGH: a figure of a file's JSON report (a dotted path such as rates.mean)
// that must lie within LOW and HIGH, both included; either end may be left out.
struct Limit {
    std::string name;
    std::optional<double> low;
    std::optional<double> high;
    std::string text;  // as given, for the reports
};

// The limit that `text` gives, or a message saying what is wrong with it. NAME must be one of
// `figures` (Figure_Names).
struct Limit_Reading {
    std::optional<Limit> limit;
    std::string problem;
};
Limit_Reading Read_Limit(const std::string& text, const std::vector<std::string>& figures);

// The figures a limit may name: every number of a report's JSON line but its descriptions (the
// layout, the format, the options echoed), as `blank`, a report of nothing read with the
// call's options, holds them (null where there is none).
std::vector<std::string> Figure_Names(const File_Report& blank);

struct Broken_Limit {
    const Limit* limit;
    std::optional<double> value;  // empty: the file has no such figure (no rate at all, say)
};

// What the limits say of one file: read and within them all, read and outside one or more,
// or not read at all (its figures then tell only how far the reading got).
struct Verdict {
    enum class Outcome { Pass, Fail, Error } outcome = Outcome::Pass;
    std::vector<Broken_Limit> broken;

    const char* Word() const;
    // "rates.mean 1400.5 is below 1450", one per broken limit.
    static std::string Why(const Broken_Limit& broken);
};

Verdict Judge(const Batch_Figures& report, bool read, const std::vector<Limit>& limits);

}  // namespace kiravo
