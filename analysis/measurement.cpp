#include "analysis/measurement.h"

#include <cerrno>
#include <cstring>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"

namespace kiravo {

namespace {

[[noreturn]] void Fail_Rejected_File(const std::string& path, const char* doing) {
    throw Analysis_Error(Analysis_Error::Kind::Rate_File_Failed,
                         "The rejected-transitions file \"" + path + "\" cannot be " + doing +
                             ": " + std::strerror(errno) + ".");
}

}  // namespace

Measurement::Measurement(const Measure_Options& options, double multiplier, Measure_Report* report)
    : options_(options),
      qualifies_(options.holdoff || options.max_rate || options.min_rate ||
                 options.max_step_percent),
      qualifier_(options, multiplier),
      revolutions_(options),
      report_(report) {
    if (report_ != nullptr) *report_ = Measure_Report{};
    if (!options_.rejected_file.empty()) {
        rejected_file_ = std::fopen(options_.rejected_file.c_str(), "w");
        if (rejected_file_ == nullptr) Fail_Rejected_File(options_.rejected_file, "created");
    }
}

void Measurement::Set_Crossing_Level(double level) {
    level_ = level;
    if (report_ != nullptr && options_.crossing == Measure_Options::Crossing::Interpolate) {
        report_->level = level;
    }
}

Measurement::~Measurement() {
    if (rejected_file_ != nullptr) std::fclose(rejected_file_);
}

void Measurement::Reject(double time, Edge_Qualifier::Verdict verdict) {
    const char* reason = Edge_Qualifier::Reason(verdict);
    if (report_ != nullptr) {
        ++report_->rejected;
        if (report_->first_rejected.size() < Measure_Report::Listed_Rejections) {
            report_->first_rejected.push_back({time, reason});
        }
    }
    if (rejected_file_ != nullptr) {
        char line[Max_Number_Text + 16];
        std::size_t length = Write_Number_Text(time, line);
        line[length++] = ',';
        const std::size_t reason_length = std::strlen(reason);
        std::memcpy(line + length, reason, reason_length);
        length += reason_length;
        line[length++] = '\n';
        if (std::fwrite(line, 1, length, rejected_file_) != length) {
            Fail_Rejected_File(options_.rejected_file, "written");
        }
    }
}

Measurement::Taken Measurement::Take(const Sample& dated_by, const Crossing_Pair* crossing) {
    Taken taken;
    taken.time = dated_by.time;
    if (options_.crossing == Measure_Options::Crossing::Interpolate && crossing != nullptr) {
        taken.time = Crossing_Time(*crossing, level_);
    }
    if (qualifies_) {
        const Edge_Qualifier::Verdict verdict = qualifier_.Judge(taken.time);
        if (verdict != Edge_Qualifier::Verdict::Accepted) {
            Reject(taken.time, verdict);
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
    }
    if (rejected_file_ == nullptr) return;
    std::FILE* file = rejected_file_;
    rejected_file_ = nullptr;
    if (std::fclose(file) != 0 && !after_failure)
        Fail_Rejected_File(options_.rejected_file, "written");
}

}  // namespace kiravo
