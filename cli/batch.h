#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/run_host.h"
#include "cli/cli_options.h"
#include "cli/file_report.h"
#include "cli/limits.h"

namespace kiravo {

// A file's JSON line with what the batch adds to it: the recipe it ran with and, when limits
// are given, its verdict and the limits it broke.
struct Judged_Report {
    std::string json;
    std::optional<Verdict> verdict;  // only when limits are given
};
Judged_Report Judge_Report(const File_Report& report, const Cli_Options& options);

// kiravo-cli's files, read in the order given and reported in that order. Many small files are
// read at once, one thread each; a large one is read alone with every thread the options give.
// Keeps what --summary and --junit write, and shows a progress line on stderr when that is a
// terminal. The options must outlive the batch.
class Batch {
  public:
    // `rate_files`: each file's rate file, as the call planned them (empty: as the options say).
    Batch(const Cli_Options& options, std::vector<std::string> rate_files = {});
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // The report of the next file, waiting for it when it is still being read.
    File_Report Next();
    // Whether Next has a report ready, and would not wait.
    bool Next_Is_Ready() const;
    // The report's line on stdout (JSON or plain, as the options ask), noted for the summary
    // and the JUnit report.
    std::string Line(const File_Report& report);
    // Writes the summary and the JUnit report and gives the exit status: `status` (0 or 1) as
    // the files left it, 3 when every file was read but one broke a limit, 1 when a report
    // cannot be written.
    int Finish(int status);

  private:
    // A file's report with what is made of it on the thread that read it.
    struct Slot {
        std::optional<File_Report> report;
        Judged_Report judged;
        std::string summary_row;
        double seconds = 0;
        std::uint64_t bytes = 0;
        bool large = false;
        std::atomic<bool> ready = false;
    };
    // What the summary and the JUnit report keep of a file.
    struct Row {
        std::string file;
        std::optional<Verdict> verdict;
        std::optional<std::string> error;
        std::string summary_row;
        double seconds = 0;
    };

    class Progress_Listener;

    void Work();
    void Read_Into(std::size_t job, const Cli_Options& options, Run_Host* listener = nullptr);
    // `reading` bytes of the file being read on the caller's thread are done too.
    void Show_Progress(std::uint64_t reading = 0);
    void Clear_Progress();
    std::string Summary_Row(const File_Report& report, const Judged_Report& judged) const;
    std::optional<std::string> Write_Summary() const;
    std::optional<std::string> Write_Junit() const;

    const Cli_Options& options_;
    const std::vector<std::string> rate_files_;
    Cli_Options one_thread_;         // the options for a small file
    std::unique_ptr<Slot[]> slots_;  // file k in slot k % ring_
    std::size_t ring_ = 1;
    std::size_t count_ = 0;
    std::size_t delivered_ = 0;
    // The workers take files in order, each a file at a time, at most a window ahead of the
    // report given last. A large file is read by the caller's thread while no worker reads.
    std::atomic<std::size_t> next_job_ = 0;
    std::counting_semaphore<> window_{0};
    std::shared_mutex reading_;
    std::atomic<bool> stopping_ = false;
    std::vector<std::thread> workers_;

    std::vector<std::string> figures_;  // the summary's columns of figures
    std::vector<Row> rows_;             // kept for the summary and the JUnit report
    bool keep_rows_ = false;
    std::optional<Verdict> last_verdict_;
    std::string json_;  // the JSON line of the report given last
    bool any_failed_limit_ = false;

    bool progress_ = false;
    bool progress_shown_ = false;
    bool stdout_is_terminal_ = false;
    std::uint64_t total_bytes_ = 0;
    std::uint64_t done_bytes_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point last_progress_;
};

}  // namespace kiravo
