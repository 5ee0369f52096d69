#include "analysis/measurement.h"

#include <string_view>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"

namespace kiravo {

namespace {

constexpr const char* Rejected_File = "rejected-transitions file";
constexpr const char* Duty_File = "duty file";

void Append_Number(std::string& line, double value) {
    char text[Max_Number_Text];
    line.append(text, Write_Number_Text(value, text));
}

}  // namespace

Measurement::Measurement(const Measure_Options& options, double multiplier, Measure_Report* report,
                         std::optional<File_Identity> capture)
    : options_(options),
      qualifies_(options.holdoff || options.max_rate || options.min_rate ||
                 options.max_step_percent),
      interpolates_(options.crossing == Measure_Options::Crossing::Interpolate),
      qualifier_(options, multiplier),
      revolutions_(options),
      report_(report) {
    if (report_ != nullptr) *report_ = Measure_Report{};
    if (options_.Tracks_Gaps()) gaps_.emplace(options_.Gap_Factor());
    if (gaps_ && options_.split_at_gaps) split_gaps_ = &*gaps_;
    if (!options_.rejected_file.empty()) {
        rejected_file_.Create(Rejected_File, options_.rejected_file, capture);
    }
    if (!options_.duty_file.empty()) duty_file_.Create(Duty_File, options_.duty_file, capture);
}

void Measurement::Set_Crossing_Level(double level) {
    level_ = level;
    if (report_ != nullptr && options_.crossing == Measure_Options::Crossing::Interpolate) {
        report_->level = level;
    }
}

Measurement::~Measurement() = default;

// Inline in Take, which gives it every transition with both edges; the file's line is not.
[[gnu::always_inline]] inline void Measurement::Measure_Duty(double time, Edge_Polarity polarity) {
    const std::optional<Duty_Cycle::Period> period = duty_.Edge(time, polarity);
    if (period && duty_file_.Is_Open()) Write_Duty_Line(*period);
}

void Measurement::Write_Duty_Line(const Duty_Cycle::Period& period) {
    std::string line;
    Append_Number(line, period.start);
    line += ',';
    Append_Number(line, period.high);
    line += ',';
    Append_Number(line, period.low);
    line += ',';
    Append_Number(line, period.duty);
    line += '\n';
    duty_file_.Write_Line(line);
}

void Measurement::Reject(double time, Edge_Qualifier::Verdict verdict) {
    const char* reason = Edge_Qualifier::Reason(verdict);
    if (report_ != nullptr) {
        ++report_->rejected;
        if (report_->first_rejected.size() < Measure_Report::Listed_Rejections) {
            report_->first_rejected.push_back({time, reason});
        }
    }
    if (rejected_file_.Is_Open()) {
        std::string line;
        Append_Number(line, time);
        line += ',';
        line += reason;
        line += '\n';
        rejected_file_.Write_Line(line);
    }
}

void Measurement::Restart() {
    qualifier_.Restart();
    revolutions_.Restart();
    intervals_.Break();
    duty_.Restart();
    last_accepted_.reset();
}

Measurement::Taken Measurement::Take(const Sample& dated_by, std::int64_t record,
                                     const Crossing_Pair* crossing, Edge_Polarity polarity) {
    if (options_.crossing != Measure_Options::Crossing::Interpolate || crossing == nullptr) {
        return Take(dated_by, record, static_cast<const Crossing_Date*>(nullptr), polarity);
    }
    std::optional<Crossing_Pair>& last = last_crossing_[polarity == Edge_Polarity::Rising];
    Crossing_Date date{Crossing_Time(*crossing, level_), false};
    date.repeats = last && Same_Crossing(*last, *crossing);
    if (!date.repeats) last = *crossing;
    return Take(dated_by, record, &date, polarity);
}

Measurement::Taken Measurement::Take_Any(const Sample& dated_by, std::int64_t record,
                                         const Crossing_Date* crossing, Edge_Polarity polarity) {
    Taken taken;
    taken.time = dated_by.time;
    // A gap ending at or before the record that dates this transition lies since the last;
    // the gaps passed only grow, so none is new while the count found stays at them.
    if (split_gaps_ != nullptr && split_gaps_->Count() > gaps_passed_) {
        const std::int64_t passed = split_gaps_->Gaps_Through(record - 4);
        if (passed > gaps_passed_) Restart();
        gaps_passed_ = passed;
    }
    if (interpolates_ && crossing != nullptr) {
        taken.time = crossing->time;
        if (crossing->repeats) {
            if (polarity == polarity_) {
                Reject(taken.time, Edge_Qualifier::Verdict::Same_Crossing);
                taken.rejected_for = Edge_Qualifier::Reason(Edge_Qualifier::Verdict::Same_Crossing);
            }
            return taken;
        }
    }
    if (polarity != polarity_) {
        Measure_Duty(taken.time, polarity);
        return taken;
    }
    if (qualifies_) {
        const Edge_Qualifier::Verdict verdict = qualifier_.Judge(taken.time);
        if (verdict != Edge_Qualifier::Verdict::Accepted) {
            Reject(taken.time, verdict);
            taken.rejected_for = Edge_Qualifier::Reason(verdict);
            if (Edge_Qualifier::Starts_Interval(verdict)) {
                // The next interval starts here, with nothing measured across the stall.
                revolutions_.Restart();
                revolutions_.Pulse(taken.time);
                intervals_.Break();
                last_accepted_ = taken.time;
            }
            return taken;
        }
    }
    if (options_.both_edges) Measure_Duty(taken.time, polarity);
    taken.counts = true;
    if (last_accepted_) intervals_.Add(taken.time - *last_accepted_);
    last_accepted_ = taken.time;
    taken.since = revolutions_.Pulse(taken.time);
    return taken;
}

void Measurement::Finish(bool after_failure) {
    if (report_ != nullptr) {
        report_->jitter = intervals_.Compute();
        report_->misplaced_gaps = revolutions_.Misplaced_Gaps();
        report_->first_misplaced_time = revolutions_.First_Misplaced_Time();
        if (options_.both_edges) report_->duty = duty_.Compute();
        if (gaps_) {
            gaps_->Finish();
            report_->gaps =
                Measure_Report::Gaps{gaps_->Count(), gaps_->Steps_Back(), gaps_->First_Time()};
        }
    }
    if (after_failure) {
        rejected_file_.Close_After_Error();
        duty_file_.Close_After_Error();
        return;
    }
    // Both files are closed whatever the first one's close gives.
    try {
        rejected_file_.Close();
    } catch (const Analysis_Error&) {
        duty_file_.Close_After_Error();
        throw;
    }
    duty_file_.Close();
}

}  // namespace kiravo
