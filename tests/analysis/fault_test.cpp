// Faults from outside: files that cannot be read or written, files that change during a run,
// input without end, hostile bytes, awkward paths, and many runs in a row. Each run must end
// with a clear error (or its normal result), leave only the state a failed run may leave, never
// write the capture, and keep memory and open files bounded.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "analysis/core/analysis_error.h"
#include "analysis/detect/value_conditions.h"
#include "analysis/extract_transitions.h"
#include "analysis/read/layout.h"
#include "analysis/read/piece_scan.h"
#include "support/capture_fixture.h"
#include "support/recording_host.h"
#include "support/run_outcome.h"
#include "support/sanitizers.h"

namespace kiravo {
namespace {

using Kind = Analysis_Error::Kind;
using test::Header_Line;
using test::Pulse_Records;
using test::Read_File;
using test::Recording_Host;
using test::Temp_Folder;

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
// Sanitized builds are several times slower: the enormous inputs shrink there.
constexpr std::uint64_t Enormous = test::Sanitized_Build ? 256 * MiB : 2048 * MiB;
constexpr std::uint64_t Many_Blank_Lines = test::Sanitized_Build ? 10'000'000 : 100'000'000;

// A host that can act on the files at a given step of the run.
struct Meddling_Host : Recording_Host {
    std::function<void()> at_start;
    std::function<void()> at_records;
    void Run_Started(const Run_Start& start) override {
        Recording_Host::Run_Started(start);
        if (at_start) at_start();
    }
    void Records_Ready() override {
        Recording_Host::Records_Ready();
        if (at_records) at_records();
    }
};

struct Outcome {
    std::optional<Kind> error;
    std::string message;
    std::optional<Run_Summary> summary;
};

Outcome Run_With(const std::string& path, Run_Host& host, unsigned threads,
                 bool rate_file = false) {
    Run_Settings settings;
    settings.rate_file = rate_file;
    Run_Options options;
    options.threads = threads;
    options.progress_interval_bytes = 4 * MiB;
    const test::Run_Outcome run = test::Run_And_Catch(path, settings, host, options);
    return {run.error, run.message, run.summary};
}

// The capture's bytes and time stamp, to show that no run writes it.
struct Capture_Snapshot {
    explicit Capture_Snapshot(const std::string& path)
        : path_(path), bytes_(Read_File(path)), time_(std::filesystem::last_write_time(path)) {}
    bool Unchanged() const {
        return Read_File(path_) == bytes_ && std::filesystem::last_write_time(path_) == time_;
    }

  private:
    std::string path_;
    std::string bytes_;
    std::filesystem::file_time_type time_;
};

// Runs `body` in a child process and returns its exit status (0 = passed). With `unprivileged`,
// the child first becomes the user "nobody" when we are root, so that file permissions hold.
int In_Child(bool unprivileged, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (unprivileged && ::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 ||
                ::setuid(nobody->pw_uid) != 0) {
                ::_exit(90);
            }
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

long Peak_Kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Open_Descriptors() {
    int count = 0;
    DIR* folder = ::opendir("/proc/self/fd");
    while (folder != nullptr && ::readdir(folder) != nullptr) ++count;
    if (folder != nullptr) ::closedir(folder);
    return count;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Faults, CaptureThatCannotBeReadEndsWithAClearError) {
    for (const unsigned threads : {0U, 4U}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        Temp_Folder folder;
        std::filesystem::permissions(folder.Path(), std::filesystem::perms::all);
        // Larger than one read, so that a change after the first read can show.
        const std::string content = Header_Line() + Pulse_Records(4000);

        // No permission to read it.
        const std::string locked = folder.Write("locked.csv", content);
        ::chmod(locked.c_str(), 0);
        EXPECT_EQ(In_Child(true,
                           [&] {
                               Recording_Host host;
                               const Outcome run = Run_With(locked, host, threads);
                               return run.error == Kind::Open_Failed &&
                                              Contains(run.message, "Permission denied") &&
                                              !host.started_name
                                          ? 0
                                          : 1;
                           }),
                  0);

        // Removed after the run opened it: the capture is read once, from what was opened,
        // so it reads in full as if it were still there.
        const std::string removed = folder.Write("removed.csv", content);
        Meddling_Host remover;
        remover.at_start = [&] { std::filesystem::remove(removed); };
        const Outcome gone = Run_With(removed, remover, threads);
        EXPECT_FALSE(gone.error) << gone.message;
        EXPECT_EQ(remover.started_name, "removed.csv");
        EXPECT_EQ(remover.finished_transitions, 4000);

        // Cut short while it is read.
        const std::string shrinking = folder.Write("shrinking.csv", content);
        Meddling_Host cutter;
        cutter.at_records = [&] {
            std::filesystem::resize_file(shrinking, Header_Line().size() + 40);
        };
        const Outcome cut = Run_With(shrinking, cutter, threads);
        EXPECT_EQ(cut.error, Kind::Open_Failed) << cut.message;
        EXPECT_TRUE(Contains(cut.message, "became shorter while it was read")) << cut.message;
        EXPECT_FALSE(cutter.finished_transitions);
    }
}

TEST(Faults, CaptureThatGrowsIsReadAsItWasWhenOpened) {
    for (const unsigned threads : {0U, 4U}) {
        Temp_Folder folder;
        const std::string path = folder.Write("growing.csv", Header_Line() + Pulse_Records(30));
        Recording_Host plain;
        const Outcome before = Run_With(path, plain, threads);
        ASSERT_TRUE(before.summary) << before.message;
        Meddling_Host grower;
        grower.at_records = [&] {
            std::ofstream(path, std::ios::app | std::ios::binary)
                << Pulse_Records(30, "\r\n", 0.01, 240);
        };
        folder.Write("growing.csv", Header_Line() + Pulse_Records(30));
        const Outcome during = Run_With(path, grower, threads);
        ASSERT_TRUE(during.summary) << during.message;
        EXPECT_EQ(during.summary->records, before.summary->records) << threads;
        EXPECT_EQ(grower.points, plain.points) << threads;
    }
}

// A capture written again in place while it is read (same size, new bytes) would give a mix of
// the old and the new: the run says so instead of giving a result.
TEST(Faults, CaptureRewrittenWhileReadEndsWithAClearError) {
    for (const unsigned threads : {0U, 4U}) {
        Temp_Folder folder;
        const std::string old = Header_Line() + Pulse_Records(3000);
        const std::string path = folder.Write("rewritten.csv", old);
        Meddling_Host rewriter;
        rewriter.at_records = [&] {
            // The system's clock for file times moves in ticks of a few milliseconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            std::ofstream(path, std::ios::in | std::ios::out | std::ios::binary)
                << Header_Line()
                << Pulse_Records(3000, "\r\n", 0.02).substr(0, old.size() - Header_Line().size());
        };
        const Outcome during = Run_With(path, rewriter, threads);
        ASSERT_EQ(Read_File(path).size(), old.size());
        EXPECT_EQ(during.error, Kind::Open_Failed) << threads;
        EXPECT_TRUE(Contains(during.message, "\"" + path + "\" was changed while it was read"))
            << during.message;
    }
}

TEST(Faults, RateFileThatCannotBeCreatedOrFinishedKeepsWholeLines) {
    Temp_Folder folder;
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::all);
    const std::string content = Header_Line() + Pulse_Records(20000);

    // A folder we may not write to.
    const std::filesystem::path locked_folder = folder.Path() / "read only";
    std::filesystem::create_directory(locked_folder);
    const std::string locked_capture = (locked_folder / "run.csv").string();
    std::ofstream(locked_capture, std::ios::binary) << content;
    ::chmod(locked_folder.c_str(), 0555);
    EXPECT_EQ(In_Child(true,
                       [&] {
                           Recording_Host host;
                           const Outcome run = Run_With(locked_capture, host, 4, true);
                           return run.error == Kind::Rate_File_Failed &&
                                          Contains(run.message, "Permission denied") &&
                                          !host.started_name
                                      ? 0
                                      : 1;
                       }),
              0);

    // A disk that fills up: the file holds whole lines, a prefix of the full run's.
    const std::string capture = folder.Write("full.csv", content);
    const Capture_Snapshot snapshot(capture);
    Recording_Host reference_host;
    ASSERT_TRUE(Run_With(capture, reference_host, 4, true).summary);
    const std::string complete = Read_File(folder.File("full_out.csv"));
    for (const unsigned threads : {0U, 4U}) {
        EXPECT_EQ(In_Child(false,
                           [&] {
                               std::signal(SIGXFSZ, SIG_IGN);
                               const rlimit limit{200000, 200000};
                               ::setrlimit(RLIMIT_FSIZE, &limit);
                               Recording_Host host;
                               const Outcome run = Run_With(capture, host, threads, true);
                               return run.error == Kind::Rate_File_Failed &&
                                              Contains(run.message, "lines are complete")
                                          ? 0
                                          : 1;
                           }),
                  0);
        const std::string partial = Read_File(folder.File("full_out.csv"));
        ASSERT_FALSE(partial.empty());
        EXPECT_LE(partial.size(), 200000u);
        EXPECT_EQ(partial.substr(partial.size() - 2), "\r\n");
        EXPECT_EQ(complete.compare(0, partial.size(), partial), 0) << "not a prefix";
    }
    EXPECT_TRUE(snapshot.Unchanged());
}

// A rate-file path that names the capture, by its own name or another link to it, would write
// the rates over the capture: the run is refused before anything of the file changes.
TEST(Faults, RateFileThatIsTheCaptureIsRefused) {
    Temp_Folder folder;
    const std::string capture = folder.Write("run.csv", Header_Line() + Pulse_Records(20000));
    const std::string other_name = folder.File("same file.csv");
    std::filesystem::create_hard_link(capture, other_name);
    const Capture_Snapshot snapshot(capture);
    for (const std::string& rate_path : {capture, other_name}) {
        for (const unsigned threads : {0U, 1U, 4U}) {
            SCOPED_TRACE(rate_path + " on " + std::to_string(threads) + " threads");
            Run_Settings settings;
            settings.rate_file = true;
            Run_Options options;
            options.threads = threads;
            options.rate_file_path = rate_path;
            Recording_Host host;
            const test::Run_Outcome run = test::Run_And_Catch(capture, settings, host, options);
            EXPECT_EQ(run.error, Kind::Rate_File_Failed);
            EXPECT_TRUE(Contains(run.message, "\"" + rate_path + "\" is the capture file itself"))
                << run.message;
            EXPECT_FALSE(host.started_name);
            EXPECT_TRUE(snapshot.Unchanged());
        }
    }
}

// What stands in the rate file's place and may not be written over is refused before anything
// is written, on every path: the run names it, and every file there is left as it was.
TEST(Faults, RateFileTargetsThatMayNotBeReplacedAreRefused) {
    Temp_Folder folder;
    const std::string capture = folder.Write("run.csv", Header_Line() + Pulse_Records(2000));
    const std::string other = folder.Write("other.csv", "other lines\r\n");
    const std::string link_to_capture = folder.File("link_out.csv");
    const std::string link_to_other = folder.File("elsewhere_out.csv");
    const std::string fifo = folder.File("fifo_out.csv");
    std::filesystem::create_symlink(capture, link_to_capture);
    std::filesystem::create_symlink(other, link_to_other);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Capture_Snapshot capture_snapshot(capture);
    const Capture_Snapshot other_snapshot(other);
    const struct {
        std::string rate_path;
        std::string says;
    } cases[] = {
        {link_to_capture, "\"" + link_to_capture + "\" is a link to the capture file itself"},
        {link_to_other, "\"" + link_to_other + "\" is a symbolic link"},
        {fifo, "\"" + fifo + "\" is a FIFO (named pipe)"},
        {"/dev/null", "\"/dev/null\" is a device"},
        {"/dev/stdout", "\"/dev/stdout\" is a symbolic link"},
        {folder.Path().string(), "Cannot create the rate file \"" + folder.Path().string() + "\""},
    };
    for (const auto& [rate_path, says] : cases) {
        for (const unsigned threads : {0U, 4U}) {
            SCOPED_TRACE(rate_path + " on " + std::to_string(threads) + " threads");
            Run_Settings settings;
            settings.rate_file = true;
            Run_Options options;
            options.threads = threads;
            options.rate_file_path = rate_path;
            Recording_Host host;
            const test::Run_Outcome run = test::Run_And_Catch(capture, settings, host, options);
            EXPECT_EQ(run.error, Kind::Rate_File_Failed);
            EXPECT_TRUE(Contains(run.message, says)) << run.message;
            EXPECT_TRUE(capture_snapshot.Unchanged());
            EXPECT_TRUE(other_snapshot.Unchanged());
            EXPECT_TRUE(std::filesystem::is_symlink(link_to_capture));
            EXPECT_TRUE(std::filesystem::is_fifo(fifo));
        }
    }
    // Nothing of the runs' own is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                            std::filesystem::directory_iterator()),
              5);
}

TEST(Faults, EndlessAndEnormousInputStaysInBoundedMemory) {
    // A device that never ends: Cancel stops it, and memory does not grow with what it read.
    EXPECT_EQ(In_Child(false,
                       [] {
                           const long before = Peak_Kib();
                           test::Recording_Host host;
                           host.cancel_at_progress_call = 64;  // 256 MiB read
                           const Outcome run = Run_With("/dev/zero", host, 4);
                           const long grown_mib = (Peak_Kib() - before) / 1024;
                           std::fprintf(stderr, "/dev/zero: %s, peak grew %ld MiB\n",
                                        run.message.c_str(), grown_mib);
                           return run.error == Kind::Cancelled && grown_mib < 64 ? 0 : 1;
                       }),
              0);

    // A FIFO waits for its writer; one that writes nothing ends the capture at once.
    Temp_Folder folder;
    const std::string fifo = folder.File("pipe.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread silent_writer([&fifo] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::ofstream opened(fifo, std::ios::binary);
    });
    Recording_Host pipe_host;
    const Outcome pipe = Run_With(fifo, pipe_host, 4);
    silent_writer.join();
    EXPECT_EQ(pipe.error, Kind::End_Of_Data) << pipe.message;

    // One field of 2 GiB without a delimiter (a sparse file: no disk is used).
    const std::string huge = folder.Write("huge.csv", Header_Line() + "1,2\r\n3,4\r\n5,");
    std::filesystem::resize_file(huge, std::filesystem::file_size(huge) + Enormous);
    // Many blank lines between records.
    const std::string blank = folder.File("blank.csv");
    {
        std::ofstream out(blank, std::ios::binary);
        out << Header_Line() << "1,2\r\n";
        const std::string block(MiB, '\n');
        for (std::uint64_t done = 0; done < Many_Blank_Lines; done += MiB) {
            out.write(block.data(), static_cast<std::streamsize>(
                                        std::min<std::uint64_t>(MiB, Many_Blank_Lines - done)));
        }
        out << "3,4\r\n";
    }
    for (const auto& [path, records] :
         {std::pair{huge, 3LL},
          std::pair{blank, 2 + static_cast<long long>(Many_Blank_Lines / 2)}}) {
        for (const unsigned threads : {0U, 4U}) {
            EXPECT_EQ(
                In_Child(false,
                         [&, records = records, path = path] {
                             const long before = Peak_Kib();
                             Recording_Host host;
                             const Outcome run = Run_With(path, host, threads);
                             const long grown_mib = (Peak_Kib() - before) / 1024;
                             std::fprintf(
                                 stderr,
                                 "%s threads %u: %lld records, peak "
                                 "grew %ld MiB %s\n",
                                 path.c_str(), threads,
                                 run.summary ? static_cast<long long>(run.summary->records) : -1LL,
                                 grown_mib, run.message.c_str());
                             return run.summary && run.summary->records == records && grown_mib < 64
                                        ? 0
                                        : 1;
                         }),
                0)
                << path << " threads " << threads;
        }
    }
}

// A header line over the bound is refused whether it reaches the reader in one read or
// in several: a pipe's timing once decided between this failure and reading the next line
// as data.
TEST(Faults, AHeaderLineOverTheBoundIsRefusedHoweverItArrives) {
    Layout layout;
    layout.records = Layout::Records::Lines;
    layout.header_lines = 1;
    const Grammar_Setup setup(layout, Value_Conditions(Thresholds{}, Edge_Polarity::Rising),
                              "long.csv");
    const std::string header(Max_Field_Length + 1, 'h');
    const std::string with_records = header + "\r\n0,1\r\n1,2\r\n";
    for (const bool line_end_in_hand : {false, true}) {
        const std::string& bytes = line_end_in_hand ? with_records : header;
        std::string padded = bytes + std::string(Scan_Padding, '\0');
        Grammar_State start;
        start.header_left = layout.header_lines;
        Piece_Result piece;
        Scan_Piece(padded.data(), bytes.size(), false, start, ~std::uint64_t{0}, setup, piece);
        ASSERT_EQ(piece.end, Piece_Result::End::Failed) << line_end_in_hand;
        ASSERT_TRUE(piece.error.has_value());
        EXPECT_EQ(piece.error->cause, Failure_Cause::Header_Line_Too_Long) << line_end_in_hand;
    }
}

TEST(Faults, HostileBytesGiveNumbersOrClearErrors) {
    const std::string many_commas = Header_Line() + Pulse_Records(3) + std::string(999'999, ',') +
                                    "\r\n" + Pulse_Records(3, "\r\n", 0.01, 24);
    const std::string long_number =
        Header_Line() + Pulse_Records(3) + "1" + std::string(100'000, '0') + ",5\r\n";
    const std::string tiny = Header_Line() + Pulse_Records(3) + "1e-999999999,5\r\n" +
                             Pulse_Records(3, "\r\n", 0.01, 24);
    const std::string lone_quotes =
        Header_Line() + Pulse_Records(3) + "1,2\"\r\n\"" + Pulse_Records(3, "\r\n", 0.01, 24);
    const struct {
        const char* name;
        std::string content;
        std::optional<Kind> error;
        const char* message_part;
    } cases[] = {
        {"a million commas", many_commas, std::nullopt, ""},
        {"a number of 100001 digits", long_number, Kind::Out_Of_Range, "\"10000000000"},
        {"an exponent of -999999999", tiny, std::nullopt, ""},
        {"lone quotes", lone_quotes, Kind::End_Of_Data, "middle of record"},
    };
    for (const auto& c : cases) {
        Temp_Folder folder;
        const std::string path = folder.Write("hostile.csv", c.content);
        const Capture_Snapshot snapshot(path);
        std::optional<Outcome> first;
        for (const unsigned threads : {0U, 4U}) {
            Recording_Host host;
            const Outcome run = Run_With(path, host, threads, true);
            EXPECT_EQ(run.error, c.error) << c.name << ": " << run.message;
            EXPECT_TRUE(Contains(run.message, c.message_part)) << c.name << ": " << run.message;
            EXPECT_LT(run.message.size(), 400u) << c.name << ": messages stay readable";
            if (first) {
                EXPECT_EQ(run.message, first->message) << c.name;
            }
            first = run;
        }
        EXPECT_TRUE(snapshot.Unchanged()) << c.name;
    }
}

TEST(Faults, AwkwardPathsWork) {
    Temp_Folder folder;
    const std::string content = Header_Line() + Pulse_Records(3);
    for (const char* name : {"it's \"quoted\".csv", "semi;colon.csv", "-starts-with-dash.csv",
                             "  spaces  .csv", "$(echo no).csv", "\xE6\xB8\xAC\xE5\xAE\x9A.csv"}) {
        const std::string path = folder.Write(name, content);
        Recording_Host host;
        const Outcome run = Run_With(path, host, 4, true);
        EXPECT_TRUE(run.summary) << name << ": " << run.message;
        EXPECT_EQ(host.started_name, name);
        EXPECT_EQ(Read_File(path.substr(0, path.size() - 4) + "_out.csv").size() > 0, true) << name;
    }

    // A path longer than the system allows.
    Recording_Host long_host;
    const Outcome too_long = Run_With(folder.File(std::string(5000, 'a') + ".csv"), long_host, 4);
    EXPECT_EQ(too_long.error, Kind::Open_Failed);
    EXPECT_TRUE(Contains(too_long.message, "File name too long")) << too_long.message;

    // A link to the capture: the rate file goes beside the link, under the link's name.
    const std::string target = folder.Write("real.csv", content);
    std::filesystem::create_symlink(target, folder.File("link.csv"));
    Recording_Host link_host;
    EXPECT_TRUE(Run_With(folder.File("link.csv"), link_host, 4, true).summary);
    EXPECT_EQ(link_host.started_name, "link.csv");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.File("link_out.csv")));

    // A link in the rate file's place is refused, and the file it points to is left alone.
    const std::string precious = folder.Write("precious.txt", "keep");
    const std::string capture = folder.Write("run.csv", content);
    std::filesystem::create_symlink(precious, folder.File("run_out.csv"));
    Recording_Host refused_host;
    const Outcome refused = Run_With(capture, refused_host, 4, true);
    EXPECT_EQ(refused.error, Kind::Rate_File_Failed);
    EXPECT_TRUE(Contains(refused.message, "is a symbolic link")) << refused.message;
    EXPECT_EQ(Read_File(precious), "keep");
}

TEST(Faults, AThousandRunsInARowLeakNothing) {
    Temp_Folder folder;
    const std::string a = folder.Write("a.csv", Header_Line() + Pulse_Records(20));
    const std::string b = folder.Write("b.csv", Header_Line() + Pulse_Records(5) + "1e999,0\r\n");
    const int descriptors = Open_Descriptors();
    const long before = Peak_Kib();
    for (int run = 0; run < 1000; ++run) {
        Recording_Host host;
        const bool odd = (run % 2) != 0;
        const Outcome outcome = Run_With(odd ? b : a, host, run % 3 == 0 ? 0 : 3, true);
        ASSERT_EQ(outcome.error.has_value(), odd) << run << ": " << outcome.message;
    }
    // A replaced rate file is let go of off the run's thread, soon after its run.
    for (int wait = 0; wait < 100 && Open_Descriptors() != descriptors; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Open_Descriptors(), descriptors);
    // AddressSanitizer holds freed memory in quarantine, so only a plain build can tell.
    if (!test::Sanitized_Build) {
        EXPECT_LT((Peak_Kib() - before) / 1024, 16) << "peak memory grew";
    }
}

}  // namespace
}  // namespace kiravo
