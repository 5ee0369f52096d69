#include "analysis/extract_transitions.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "analysis/core/analysis_error.h"
#include "analysis/core/number_text.h"
#include "analysis/detect/transition_detector.h"
#include "analysis/output/file_names.h"
#include "analysis/output/rate_file.h"
#include "analysis/read/capture_reader.h"
#include "analysis/scan/chunked_pass.h"

namespace kiravo {

namespace {

std::string Number_Text(double value) {
    char text[Max_Number_Text];
    return std::string(text, Write_Number_Text(value, text));
}

// The pre-read: a capture must hold its header and two records before anything is charted.
void Check_Capture_Start(Capture_Reader& reader) {
    reader.Skip_Header();
    for (int record = 1; record <= 2; ++record) {
        if (reader.At_End()) {
            throw Analysis_Error(Analysis_Error::Kind::End_Of_Data,
                                 "The capture file \"" + reader.Path() + "\" holds " +
                                     std::to_string(record - 1) +
                                     " record(s) after its 16 header fields; at least two "
                                     "time,value records are needed.");
        }
        reader.Read_Sample();
    }
}

Thresholds Read_Thresholds(const Run_Settings& settings, char decimal_point) {
    // The comparison that meets a bad text first names it: rising compares the lower first.
    Thresholds thresholds;
    if (settings.polarity == Edge_Polarity::Rising) {
        thresholds.lower =
            Read_Setting_Number(settings.lower_threshold, "lower threshold", decimal_point);
        thresholds.upper =
            Read_Setting_Number(settings.upper_threshold, "upper threshold", decimal_point);
    } else {
        thresholds.upper =
            Read_Setting_Number(settings.upper_threshold, "upper threshold", decimal_point);
        thresholds.lower =
            Read_Setting_Number(settings.lower_threshold, "lower threshold", decimal_point);
    }
    return thresholds;
}

double Checked_Rate(double numerator, double interval, std::int64_t n, double time,
                    double last_time, const std::string& path) {
    const double rate = numerator / interval;
    if (std::isinf(rate)) {
        throw Analysis_Error(Analysis_Error::Kind::Rate_Overflow,
                             "The rate of transition " + std::to_string(n) + " of \"" + path +
                                 "\" (time " + Number_Text(time) +
                                 ") is beyond the range of a 64-bit number: the interval since "
                                 "transition " +
                                 std::to_string(n - 1) + " (time " + Number_Text(last_time) +
                                 ") is only " + Number_Text(interval) + ".");
    }
    return rate;
}

double Checked_Interval(double time, double last_time, std::int64_t n, const std::string& path) {
    const double interval = time - last_time;
    if (interval == 0.0) {
        throw Analysis_Error(Analysis_Error::Kind::Zero_Interval,
                             "Transitions " + std::to_string(n - 1) + " and " + std::to_string(n) +
                                 " of \"" + path + "\" are both at time " + Number_Text(time) +
                                 ": the interval between them is zero, so no rate can be "
                                 "computed. Check the capture's time column.");
    }
    if (std::isinf(interval)) {
        throw Analysis_Error(Analysis_Error::Kind::Rate_Overflow,
                             "The interval between transitions " + std::to_string(n - 1) +
                                 " (time " + Number_Text(last_time) + ") and " + std::to_string(n) +
                                 " (time " + Number_Text(time) + ") of \"" + path +
                                 "\" is beyond the range of a 64-bit number.");
    }
    return interval;
}

// Numbers the transitions of a run and sends every one after the first to the rate file and
// the chart, in file order.
class Transition_Emitter {
  public:
    Transition_Emitter(const std::string& path, double multiplier, Rate_File* rate_file,
                       Run_Host& host)
        : path_(path), multiplier_(multiplier), rate_file_(rate_file), host_(host) {}

    void Emit(const Sample& at) {
        const std::int64_t n = ++count_;
        if (n >= 2) {
            const double interval = Checked_Interval(at.time, last_time_, n, path_);
            if (rate_file_ != nullptr) {
                const double raw_rate = Checked_Rate(1.0, interval, n, at.time, last_time_, path_);
                rate_file_->Write_Record({at.time, at.value, raw_rate});
            }
            host_.Write_Point(n,
                              Checked_Rate(multiplier_, interval, n, at.time, last_time_, path_));
        }
        last_time_ = at.time;
    }
    std::int64_t Count() const { return count_; }

  private:
    const std::string& path_;
    double multiplier_;
    Rate_File* rate_file_;
    Run_Host& host_;
    std::int64_t count_ = 0;
    double last_time_ = 0.0;
};

}  // namespace

Run_Summary Extract_Transitions(const std::string& in_file_name, const Run_Settings& settings,
                                Run_Host& host, const Run_Options& options) {
    if (!(options.layout == Capture_Layout())) {
        throw Analysis_Error(Analysis_Error::Kind::Bad_Layout,
                             "Layouts other than the capture's own are not read yet.");
    }
    const char decimal_point =
        options.user_decimal_point != 0 ? options.user_decimal_point : User_Decimal_Point();
    const double multiplier = Read_Setting_Number(settings.multiplier, "multiplier", decimal_point);
    const std::string rate_path = Rate_File_Path(in_file_name);

    const auto progress = [&host](std::uint64_t consumed, std::uint64_t size) {
        if (!host.Continue_After_Progress(consumed, size)) {
            throw Analysis_Error(Analysis_Error::Kind::Cancelled, "Cancelled");
        }
    };
    Capture_Reader reader;
    reader.Set_Progress_Callback(progress, options.progress_interval_bytes);
    reader.Open(in_file_name);
    Rate_File rate_file;
    if (settings.rate_file) rate_file.Create(rate_path);
    host.Set_Title(Extract_File_Name(in_file_name));

    Check_Capture_Start(reader);
    reader.Open(in_file_name);
    reader.Skip_Header();

    host.Reset_Chart();
    const Thresholds thresholds = Read_Thresholds(settings, decimal_point);
    Transition_Emitter emitter(in_file_name, multiplier, settings.rate_file ? &rate_file : nullptr,
                               host);
    Run_Summary summary;
    if (options.threads > 0 && reader.Is_Regular_File()) {
        const std::uint64_t first_field = reader.Field_Start_Offset();
        const int capture_fd = reader.Duplicate_Descriptor();
        Chunked_Pass pass(in_file_name, thresholds, settings.polarity,
                          {options.threads, options.chunk_bytes, options.read_ahead_bytes,
                           options.progress_interval_bytes});
        const Chunked_Pass::Result result = pass.Run(
            capture_fd, reader.File_Size(), first_field,
            [&emitter](const Sample& at) { emitter.Emit(at); }, progress);
        summary.records = result.records;
        summary.bytes = result.bytes;
        reader.Close();
    } else {
        Transition_Detector detector(thresholds, settings.polarity);
        std::vector<Raw_Sample> block(4096);
        while (const std::size_t count = reader.Read_Raw_Samples(block.data(), block.size())) {
            for (std::size_t i = 0; i < count; ++i) {
                if (detector.Step(block[i])) emitter.Emit(detector.Transition_Sample());
            }
        }
        summary.records = reader.Records_Read();
        summary.bytes = reader.Bytes_Consumed();
        reader.Close();
    }
    summary.transitions = emitter.Count();
    if (settings.rate_file) rate_file.Close();
    host.Trim_Chart(summary.transitions);
    host.Show_Done("Done, " + std::to_string(summary.transitions) + " transition extracted");
    return summary;
}

}  // namespace kiravo
