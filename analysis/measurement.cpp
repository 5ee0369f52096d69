#include "analysis/measurement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"

namespace kiravo {

namespace {

[[noreturn]] void Fail_File(const char* what, const std::string& path, Failure_Cause cause) {
    throw Analysis_Error(
        Analysis_Error::Kind::Rate_File_Failed,
        Failure{.cause = cause, .file = path, .name = what, .system_text = std::strerror(errno)});
}

constexpr const char* Rejected_File = "rejected-transitions file";
constexpr const char* Duty_File = "duty file";

void Append_Number(std::string& line, double value) {
    char text[Max_Number_Text];
    line.append(text, Write_Number_Text(value, text));
}

// Opens `path` for writing, emptied, unless it is the capture.
std::FILE* Open_Output(const char* what, const std::string& path,
                       const std::optional<File_Identity>& capture) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) Fail_File(what, path, Failure_Cause::Output_Cannot_Be_Created);
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (regular && capture && static_cast<std::uint64_t>(status.st_dev) == capture->device &&
        static_cast<std::uint64_t>(status.st_ino) == capture->inode) {
        ::close(fd);
        throw Analysis_Error(
            Analysis_Error::Kind::Rate_File_Failed,
            Failure{.cause = Failure_Cause::Output_Is_The_Capture, .file = path, .name = what});
    }
    if (regular && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        Fail_File(what, path, Failure_Cause::Output_Cannot_Be_Emptied);
    }
    std::FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
        Fail_File(what, path, Failure_Cause::Output_Cannot_Be_Created);
    }
    return file;
}

}  // namespace

Measurement::Measurement(const Measure_Options& options, double multiplier, Measure_Report* report,
                         std::optional<File_Identity> capture)
    : options_(options),
      qualifies_(options.holdoff || options.max_rate || options.min_rate ||
                 options.max_step_percent),
      qualifier_(options, multiplier),
      revolutions_(options),
      report_(report) {
    if (report_ != nullptr) *report_ = Measure_Report{};
    if (options_.Tracks_Gaps()) gaps_.emplace(options_.Gap_Factor());
    if (!options_.rejected_file.empty()) {
        rejected_file_ = Open_Output(Rejected_File, options_.rejected_file, capture);
    }
    if (!options_.duty_file.empty()) {
        try {
            duty_file_ = Open_Output(Duty_File, options_.duty_file, capture);
        } catch (...) {
            if (rejected_file_ != nullptr) std::fclose(rejected_file_);
            throw;
        }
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
    if (duty_file_ != nullptr) std::fclose(duty_file_);
}

void Measurement::Measure_Duty(double time, Edge_Polarity polarity) {
    const std::optional<Duty_Cycle::Period> period = duty_.Edge(time, polarity);
    if (!period || duty_file_ == nullptr) return;
    std::string line;
    Append_Number(line, period->start);
    line += ',';
    Append_Number(line, period->high);
    line += ',';
    Append_Number(line, period->low);
    line += ',';
    Append_Number(line, period->duty);
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), duty_file_) != line.size()) {
        Fail_File(Duty_File, options_.duty_file, Failure_Cause::Output_Cannot_Be_Written);
    }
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
            Fail_File(Rejected_File, options_.rejected_file,
                      Failure_Cause::Output_Cannot_Be_Written);
        }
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
    Taken taken;
    taken.time = dated_by.time;
    if (gaps_ && options_.split_at_gaps) {
        // A gap ending at or before the record that dates this transition lies since the last.
        const std::int64_t passed = gaps_->Gaps_Through(record - 4);
        if (passed > gaps_passed_) Restart();
        gaps_passed_ = passed;
    }
    if (options_.crossing == Measure_Options::Crossing::Interpolate && crossing != nullptr) {
        taken.time = Crossing_Time(*crossing, level_);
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
    // Both files are closed whatever the first one's close gives.
    std::FILE* rejected = std::exchange(rejected_file_, nullptr);
    std::FILE* duty = std::exchange(duty_file_, nullptr);
    const bool rejected_closed = rejected == nullptr || std::fclose(rejected) == 0;
    const int rejected_error = errno;
    const bool duty_closed = duty == nullptr || std::fclose(duty) == 0;
    if (after_failure) return;
    if (!rejected_closed) {
        errno = rejected_error;
        Fail_File(Rejected_File, options_.rejected_file, Failure_Cause::Output_Cannot_Be_Written);
    }
    if (!duty_closed)
        Fail_File(Duty_File, options_.duty_file, Failure_Cause::Output_Cannot_Be_Written);
}

}  // namespace kiravo
