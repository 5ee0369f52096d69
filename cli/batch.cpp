#include "cli/batch.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "cli/batch_figures.h"
#include "cli/cli_problem.h"
#include "cli/json_text.h"

namespace kiravo {

namespace {

// A file this large gets every thread to itself; smaller ones share the threads, one each, as
// a run's fixed costs (its threads, its pieces) would outweigh the reading of a small file.
constexpr std::uint64_t Large_File_Bytes = std::uint64_t{64} << 20;
constexpr std::ptrdiff_t Window_Step = 32;

std::string Number_Text(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A report's figure as a CSV field: its shortest exact text, empty for none.
std::string Figure_Text(const Batch_Figures& report, const std::string& name) {
    const std::optional<double> value = report.Number(name);
    return value ? Number_Text(*value) : std::string();
}

// How the file was read, in a word or a few: a binary format's name and channel, "capture" for
// text in the 16-field layout, else "lines" and the separator.
std::string Format_Text(const Batch_Figures& report) {
    const std::string format = report.Text("format");
    if (!format.empty() && format != "csv") {
        std::string text = format;
        if (const std::optional<double> channel = report.Number("channel")) {
            text += " channel " + std::to_string(static_cast<long long>(*channel));
        }
        return text;
    }
    if (report.Text("layout.records") == "field_pairs") return "capture";
    std::string text = "lines " + report.Text("layout.separator");
    if (report.Is_True("layout.decimal_comma")) text += " decimal-comma";
    return text;
}

std::string Csv_Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// Text for an XML attribute or element, from text that is valid UTF-8 without control
// characters (as Printable makes it).
std::string Xml_Text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Seconds_Text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

std::string Bytes_Text(double bytes) {
    char text[32];
    if (bytes >= 1e9) {
        std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    }
    return text;
}

// Written beside PATH and renamed over it when whole, so that a reader never sees half of it.
std::optional<std::string> Write_Whole(const std::string& path, const std::string& what,
                                       const std::string& text) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return Cli_Text(
                {.cause = Cli_Cause::Batch_File_Not_Written, .text = path, .output = what});
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::filesystem::remove(partial, error);
        return Cli_Text({.cause = Cli_Cause::Batch_File_Not_Written, .text = path, .output = what});
    }
    return std::nullopt;
}

// The size of a regular file; 0 for standard input, a pipe or what cannot be looked up.
std::uint64_t Size_Of(const std::string& file) {
    struct stat info {};
    if (file == Stdin_Name || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace

// Hears a run on the caller's thread for the progress line; the rest of what the run says is
// kiravo-cli's own host's.
class Batch::Progress_Listener : public Run_Host {
  public:
    explicit Progress_Listener(Batch& batch) : batch_(batch) {}
    bool Progress_Made(std::uint64_t consumed, std::uint64_t) override {
        batch_.Show_Progress(consumed);
        return true;
    }

  private:
    Batch& batch_;
};

Judged_Report Judge_Report(const File_Report& report, const Cli_Options& options) {
    Judged_Report judged;
    judged.json = Json_Line(report);
    const Batch_Options& batch = options.batch;
    if (batch.recipe.empty() && batch.limits.empty()) return judged;
    std::string added;
    if (!batch.recipe.empty()) {
        added += ",\"recipe\":";
        Append_Json_String(added, batch.recipe);
    }
    if (!batch.limits.empty()) {
        judged.verdict = Judge(Batch_Figures(judged.json), !report.error, batch.limits);
        added += ",\"verdict\":\"";
        added += judged.verdict->Word();
        added += "\",\"limits_failed\":[";
        bool first = true;
        for (const Broken_Limit& broken : judged.verdict->broken) {
            added += first ? "{\"limit\":" : ",{\"limit\":";
            first = false;
            Append_Json_String(added, broken.limit->text);
            added += ",\"value\":";
            Append_Json_Number(added, broken.value);
            added += '}';
        }
        added += ']';
    }
    judged.json.insert(judged.json.size() - 1, added);  // inside the object's closing brace
    return judged;
}

Batch::Batch(const Cli_Options& options, std::vector<std::string> rate_files)
    : options_(options),
      rate_files_(std::move(rate_files)),
      one_thread_(options),
      started_(std::chrono::steady_clock::now()) {
    one_thread_.run.threads = std::min(1U, options.run.threads);
    count_ = options.files.size();
    if (!options.batch.summary_path.empty()) figures_ = Figure_Names_Of(options);
    keep_rows_ = !options.batch.summary_path.empty() || !options.batch.junit_path.empty();
    progress_ = count_ > 1 && ::isatty(STDERR_FILENO) == 1;
    // Only a progress line needs every size at the start; otherwise each is looked up by the
    // thread that takes the file.
    if (progress_) {
        for (std::size_t i = 0; i < count_; ++i) total_bytes_ += Size_Of(options.files[i]);
    }
    stdout_is_terminal_ = ::isatty(STDOUT_FILENO) == 1;
    last_progress_ = started_;
    // One file, or one thread: read on the caller's thread, as a lone run always was.
    const std::size_t workers = std::min<std::size_t>(std::max(1U, options.run.threads), count_);
    if (workers <= 1) {
        slots_ = std::make_unique<Slot[]>(1);
        return;
    }
    // No worker takes a file as far as the window ahead of the one given last, so that many
    // slots, taken in turn, hold every file between.
    const std::size_t window = 8 * workers + 2 * Window_Step;
    ring_ = std::min(count_, window);
    slots_ = std::make_unique<Slot[]>(ring_);
    window_.release(static_cast<std::ptrdiff_t>(window));
    for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

Batch::~Batch() {
    stopping_ = true;
    window_.release(static_cast<std::ptrdiff_t>(workers_.size()));
    for (std::thread& worker : workers_) worker.join();
}

void Batch::Read_Into(std::size_t job, const Cli_Options& options, Run_Host* listener) {
    Slot& slot = slots_[job % ring_];
    const auto start = std::chrono::steady_clock::now();
    slot.report =
        Analyse_File(options_.files[job], options, listener,
                     rate_files_.empty() ? nullptr : &rate_files_[job], Makes_Json(options_));
    slot.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Judged and put in words here, so that the caller's thread only prints.
    if (Makes_Json(options_)) slot.judged = Judge_Report(*slot.report, options_);
    if (!options_.batch.summary_path.empty()) {
        slot.summary_row = Summary_Row(*slot.report, slot.judged);
    }
}

void Batch::Work() {
    for (;;) {
        window_.acquire();
        if (stopping_) return;
        const std::size_t job = next_job_.fetch_add(1);
        if (job >= count_) {
            window_.release();  // for the other workers, which end too
            return;
        }
        Slot& slot = slots_[job % ring_];
        slot.bytes = Size_Of(options_.files[job]);
        slot.large = slot.bytes >= Large_File_Bytes;
        if (!slot.large) {  // a large one is the caller's
            const std::shared_lock reading(reading_);
            Read_Into(job, one_thread_);
        }
        slot.ready.store(true, std::memory_order_release);
        slot.ready.notify_one();
    }
}

File_Report Batch::Next() {
    const std::size_t job = delivered_;
    Slot& slot = slots_[job % ring_];
    Show_Progress();
    // A file read on this thread moves the progress line as it is read.
    Progress_Listener listener(*this);
    Run_Host* const on_progress = progress_ ? &listener : nullptr;
    if (workers_.empty()) {
        if (progress_) slot.bytes = Size_Of(options_.files[job]);
        Read_Into(job, options_, on_progress);
    } else {
        if (progress_) {
            while (!slot.ready.load(std::memory_order_acquire)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                Show_Progress();
            }
        } else {
            slot.ready.wait(false, std::memory_order_acquire);
        }
        if (slot.large) {
            const std::unique_lock alone(reading_);
            Read_Into(job, options_, on_progress);
        }
    }
    done_bytes_ += slot.bytes;
    File_Report report = std::move(*slot.report);
    json_ = std::move(slot.judged.json);
    last_verdict_ = std::move(slot.judged.verdict);
    if (keep_rows_) {
        rows_.push_back(
            {report.file, last_verdict_, report.error, std::move(slot.summary_row), slot.seconds});
    }
    // Emptied before the window lets a worker take it for a later file.
    slot.report.reset();
    slot.judged = Judged_Report{};
    slot.summary_row.clear();
    slot.large = false;
    slot.ready.store(false, std::memory_order_relaxed);
    ++delivered_;
    // The window opens by a batch of files at a time: a release for each file woke a waiting
    // worker for each, and those wake-ups took most of the caller's time on small files.
    if (!workers_.empty() && delivered_ % Window_Step == 0) window_.release(Window_Step);
    // What follows on the terminal must not land behind the progress line.
    if (stdout_is_terminal_ || report.error || report.layout_detected) Clear_Progress();
    return report;
}

bool Batch::Next_Is_Ready() const {
    if (workers_.empty() || delivered_ >= count_) return false;
    const Slot& slot = slots_[delivered_ % ring_];
    return slot.ready.load(std::memory_order_acquire) && !slot.large;
}

std::string Batch::Line(const File_Report& report) {
    const std::optional<Verdict>& verdict = last_verdict_;
    if (verdict && verdict->outcome == Verdict::Outcome::Fail) any_failed_limit_ = true;
    if (options_.json) return std::move(json_);
    std::string line = Plain_Line(report);
    if (verdict) {
        line += ", ";
        line += verdict->Word();
        for (const Broken_Limit& broken : verdict->broken) {
            line += &broken == &verdict->broken.front() ? ": " : "; ";
            line += Verdict::Why(broken);
        }
    }
    return line;
}

int Batch::Finish(int status) {
    Clear_Progress();
    if (status == 0 && any_failed_limit_) status = 3;
    for (const auto& problem : {Write_Summary(), Write_Junit()}) {
        if (!problem) continue;
        std::fprintf(stderr, "kiravo-cli: %s\n", Printable(*problem).c_str());
        status = 1;
    }
    return status;
}

void Batch::Show_Progress(std::uint64_t reading) {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_progress_ < std::chrono::milliseconds(200)) return;
    // A short batch ends before a line would help.
    if (now - started_ < std::chrono::milliseconds(500)) return;
    last_progress_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const std::uint64_t done = done_bytes_ + reading;
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    std::string line = "\r\033[Kkiravo-cli: " + std::to_string(delivered_) + "/" +
                       std::to_string(count_) + " files, " + Bytes_Text(static_cast<double>(done));
    // A pipe or a FIFO among the files has no size: then the whole is not known.
    const bool whole_known = done <= total_bytes_;
    if (whole_known) line += " of " + Bytes_Text(static_cast<double>(total_bytes_));
    line += ", " + Bytes_Text(rate) + "/s";
    if (rate > 0 && done > 0 && whole_known) {
        const double left = static_cast<double>(total_bytes_ - done) / rate;
        line += ", " + std::to_string(std::llround(left)) + " s left";
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    progress_shown_ = true;
}

void Batch::Clear_Progress() {
    if (!progress_shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progress_shown_ = false;
}

std::string Batch::Summary_Row(const File_Report& report, const Judged_Report& judged) const {
    const Batch_Figures object(judged.json);
    std::string row = Csv_Field(report.file) + "," + Csv_Field(Format_Text(object));
    for (const std::string& name : figures_) {
        row += ',';
        row += Figure_Text(object, name);
    }
    std::string broken;
    if (judged.verdict) {
        for (const Broken_Limit& limit : judged.verdict->broken) {
            if (!broken.empty()) broken += "; ";
            broken += Verdict::Why(limit);
        }
    }
    for (const std::string& field : {std::string(judged.verdict ? judged.verdict->Word() : ""),
                                     Csv_Field(broken), Csv_Field(report.error.value_or(""))}) {
        row += ',';
        row += field;
    }
    row += "\r\n";
    return row;
}

std::optional<std::string> Batch::Write_Summary() const {
    if (options_.batch.summary_path.empty()) return std::nullopt;
    std::string text = "file,format";
    for (const std::string& name : figures_) {
        text += ',';
        text += name;
    }
    text += ",verdict,limits_failed,error\r\n";
    for (const Row& row : rows_) text += row.summary_row;
    return Write_Whole(options_.batch.summary_path, "summary", text);
}

std::optional<std::string> Batch::Write_Junit() const {
    if (options_.batch.junit_path.empty()) return std::nullopt;
    std::size_t failures = 0;
    std::size_t errors = 0;
    double total_seconds = 0;
    std::string cases;
    for (const Row& row : rows_) {
        total_seconds += row.seconds;
        cases += "    <testcase classname=\"kiravo-cli\" name=\"" + Xml_Text(Printable(row.file)) +
                 "\" time=\"" + Seconds_Text(row.seconds) + "\"";
        const bool failed = row.verdict && row.verdict->outcome == Verdict::Outcome::Fail;
        if (!row.error && !failed) {
            cases += "/>\n";
            continue;
        }
        cases += ">\n";
        if (row.error) {
            ++errors;
            cases += "      <error type=\"read\" message=\"" + Xml_Text(Printable(*row.error)) +
                     "\"/>\n";
        } else {
            ++failures;
            for (const Broken_Limit& broken : row.verdict->broken) {
                cases += "      <failure type=\"limit\" message=\"" +
                         Xml_Text(Printable(Verdict::Why(broken))) + "\">" +
                         Xml_Text(Printable(broken.limit->text)) + "</failure>\n";
            }
        }
        cases += "    </testcase>\n";
    }
    char timestamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (::gmtime_r(&now, &utc))
        std::strftime(timestamp, sizeof timestamp, "%Y-%m-%dT%H:%M:%S", &utc);
    const std::string counts = " tests=\"" + std::to_string(rows_.size()) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"" + std::to_string(errors) +
                               "\"";
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"kiravo-cli\"" + counts +
        " time=\"" + Seconds_Text(total_seconds) + "\">\n" + "  <testsuite name=\"kiravo-cli\"" +
        counts + " skipped=\"0\" time=\"" + Seconds_Text(total_seconds) + "\" timestamp=\"" +
        timestamp + "\">\n" + cases + "  </testsuite>\n</testsuites>\n";
    return Write_Whole(options_.batch.junit_path, "JUnit report", text);
}

}  // namespace kiravo
