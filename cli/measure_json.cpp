#include "cli/measure_json.h"

#include <utility>

#include "cli/json_text.h"

namespace kiravo {

namespace {

void Append_Key(std::string& out, const char* key) {
    out += '"';
    out += key;
    out += "\":";
}

void Append_Whole(std::string& out, std::optional<std::int64_t> value) {
    out += value ? std::to_string(*value) : std::string("null");
}

void Append_Figures(std::string& out,
                    std::initializer_list<std::pair<const char*, std::optional<double>>> figures) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : figures) {
        if (!first) out += ',';
        first = false;
        Append_Key(out, key);
        Append_Json_Number(out, value);
    }
    out += '}';
}

std::optional<std::int64_t> Whole(std::optional<int> value) {
    if (!value) return std::nullopt;
    return *value;
}

}  // namespace

void Complete_Measure_Figures(Measure_Figures& figures, std::span<const double> scaled_rates) {
    if (!figures.shown) return;
    figures.percentiles = Compute_Rate_Percentiles(scaled_rates);
    if (figures.options.histogram_bins) {
        figures.histogram = Compute_Rate_Histogram(scaled_rates, *figures.options.histogram_bins);
    }
}

void Append_Rate_Percentiles(std::string& out, const Measure_Figures& figures) {
    if (!figures.shown) return;
    const Rate_Percentiles& p = figures.percentiles;
    for (const auto& [key, value] : {std::pair{"p1", p.p1}, std::pair{"p5", p.p5},
                                     std::pair{"p95", p.p95}, std::pair{"p99", p.p99}}) {
        out += ',';
        Append_Key(out, key);
        Append_Json_Number(out, value);
    }
}

void Append_Measure_Objects(std::string& out, const Measure_Figures& figures) {
    if (!figures.shown) return;
    const Measure_Report& found = figures.found;
    const Measure_Options& options = figures.options;

    out += ',';
    Append_Key(out, "jitter");
    const Jitter_Figures& jitter = found.jitter;
    Append_Figures(out, {{"period", jitter.period},
                         {"cycle_to_cycle_rms", jitter.cycle_to_cycle_rms},
                         {"cycle_to_cycle_max", jitter.cycle_to_cycle_max},
                         {"tie_rms", jitter.tie_rms},
                         {"tie_peak", jitter.tie_peak}});

    out += ',';
    Append_Key(out, "rejected");
    out += "{\"count\":" + std::to_string(found.rejected) + ",\"first\":[";
    for (std::size_t i = 0; i < found.first_rejected.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"time\":";
        Append_Json_Number(out, found.first_rejected[i].time);
        out += ",\"reason\":";
        Append_Json_String(out, found.first_rejected[i].reason);
        out += '}';
    }
    out += "]}";

    out += ',';
    Append_Key(out, "wheel");
    if (options.teeth) {
        out += "{\"misplaced_gaps\":" + std::to_string(found.misplaced_gaps) +
               ",\"first_misplaced_time\":";
        Append_Json_Number(out, found.first_misplaced_time);
        out += '}';
    } else {
        out += "null";
    }

    out += ',';
    Append_Key(out, "duty");
    if (found.duty) {
        const Duty_Cycle::Figures& duty = *found.duty;
        out += "{\"count\":" + std::to_string(duty.count);
        for (const auto& [key, value] : {std::pair{"mean", duty.mean}, std::pair{"min", duty.min},
                                         std::pair{"max", duty.max}}) {
            out += ',';
            Append_Key(out, key);
            Append_Json_Number(out, value);
        }
        out += ",\"high\":";
        Append_Figures(out, {{"mean", duty.high_mean}});
        out += ",\"low\":";
        Append_Figures(out, {{"mean", duty.low_mean}});
        out += '}';
    } else {
        out += "null";
    }

    out += ',';
    Append_Key(out, "histogram");
    if (figures.histogram) {
        out += "{\"edges\":[";
        for (std::size_t i = 0; i < figures.histogram->edges.size(); ++i) {
            if (i > 0) out += ',';
            Append_Json_Number(out, figures.histogram->edges[i]);
        }
        out += "],\"counts\":[";
        for (std::size_t i = 0; i < figures.histogram->counts.size(); ++i) {
            if (i > 0) out += ',';
            out += std::to_string(figures.histogram->counts[i]);
        }
        out += "]}";
    } else {
        out += "null";
    }

    out += ',';
    Append_Key(out, "measure");
    out += '{';
    Append_Key(out, "holdoff");
    Append_Json_Number(out, options.holdoff);
    out += ',';
    Append_Key(out, "max_rate");
    Append_Json_Number(out, options.max_rate);
    out += ',';
    Append_Key(out, "min_rate");
    Append_Json_Number(out, options.min_rate);
    out += ',';
    Append_Key(out, "max_step");
    Append_Json_Number(out, options.max_step_percent);
    out += ',';
    Append_Key(out, "step_window");
    Append_Whole(out, options.max_step_percent ? std::optional<std::int64_t>(options.step_window)
                                               : std::nullopt);
    out += ',';
    Append_Key(out, "crossing");
    const bool interpolates = options.crossing == Measure_Options::Crossing::Interpolate;
    out += interpolates ? "\"interpolate\"" : "\"sample\"";
    out += ',';
    Append_Key(out, "level");
    Append_Json_Number(out, interpolates ? found.level : std::nullopt);
    out += ',';
    Append_Key(out, "pulses_per_rev");
    Append_Whole(out, Whole(options.pulses_per_rev));
    out += ',';
    Append_Key(out, "per_revolution");
    out += options.per_revolution ? "true" : "false";
    out += ',';
    Append_Key(out, "teeth");
    Append_Whole(out, Whole(options.teeth));
    out += ',';
    Append_Key(out, "missing");
    Append_Whole(out, Whole(options.missing));
    out += ',';
    Append_Key(out, "both_edges");
    out += options.both_edges ? "true" : "false";
    out += ',';
    Append_Key(out, "duty_file");
    if (options.duty_file.empty()) {
        out += "null";
    } else {
        Append_Json_String(out, options.duty_file);
    }
    out += ',';
    Append_Key(out, "histogram");
    Append_Whole(out, Whole(options.histogram_bins));
    out += ',';
    Append_Key(out, "rejected_file");
    if (options.rejected_file.empty()) {
        out += "null";
    } else {
        Append_Json_String(out, options.rejected_file);
    }
    out += '}';
}

}  // namespace kiravo
