#include "support/every_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/capture_fixture.h"
#include "support/recording_host.h"
#include "support/run_outcome.h"

namespace kiravo::test {

namespace {

std::string Shortest(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string Kind_Name(std::optional<Analysis_Error::Kind> kind) {
    if (!kind) return "none";
    return "kind " + std::to_string(static_cast<int>(*kind));
}

std::string Replace_All(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Writes the capture into `fd` in odd-sized pieces, pausing after each when asked, and closes
// it. Stops early when the reader has gone (the run ended on an error).
void Write_In_Pieces(int fd, const std::string& content, bool pause) {
    static const std::size_t sizes[] = {1, 3, 7, 13, 31, 61, 127, 509};
    const std::size_t scale = std::max<std::size_t>(1, content.size() / 8192);
    std::size_t done = 0;
    for (std::size_t k = 0; done < content.size(); ++k) {
        const std::size_t piece =
            std::min(content.size() - done, sizes[k % std::size(sizes)] * scale);
        const ssize_t wrote = ::write(fd, content.data() + done, piece);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
        if (pause) std::this_thread::sleep_for(std::chrono::microseconds(150));
    }
    ::close(fd);
}

struct Ignore_Broken_Pipes {
    Ignore_Broken_Pipes() { std::signal(SIGPIPE, SIG_IGN); }
};

void Make_Pipe(int fds[2]) {
    static const Ignore_Broken_Pipes ignore;
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

Path_Outcome Run(const std::string& capture_path, const Capture_Case& capture,
                 const Capture_Path& path, bool rate_file, const Measure_Options& measure) {
    Run_Settings settings;
    settings.upper_threshold = Shortest(capture.upper);
    settings.lower_threshold = Shortest(capture.lower);
    settings.polarity = capture.polarity;
    settings.multiplier = Shortest(capture.multiplier);
    settings.rate_file = rate_file;
    Run_Options options;
    options.user_decimal_point = '.';
    const bool by_offsets =
        path.kind == Capture_Path::Kind::File || path.kind == Capture_Path::Kind::File_Read_In_Part;
    options.threads = by_offsets ? path.threads : 0;
    options.chunk_bytes = path.piece_bytes;
    if (!by_offsets) options.stream_read_bytes = path.piece_bytes;
    options.read_ahead_bytes = path.read_ahead_bytes;
    options.layout = capture.layout;
    options.measure = measure;
    Recording_Host host;
    const Run_Outcome run = Run_And_Catch(capture_path, settings, host, options);
    Path_Outcome outcome;
    outcome.summary = run.summary;
    outcome.error = run.error;
    outcome.message = Replace_All(run.message, capture_path, "<capture>");
    outcome.records_before = run.records_before;
    outcome.points = host.points;
    return outcome;
}

}  // namespace

std::string Capture_Path::Name() const {
    switch (kind) {
        case Kind::File:
            return "file on " + std::to_string(threads) + " thread(s), pieces of " +
                   std::to_string(piece_bytes) + " bytes, read-ahead " +
                   std::to_string(read_ahead_bytes);
        case Kind::File_Stream:
            return "file through the streaming driver";
        case Kind::Pipe:
            return "pipe as /proc/self/fd/N";
        case Kind::Pipe_Link:
            return "pipe through a link named capture.csv, blocks of at least " +
                   std::to_string(piece_bytes) + " bytes";
        case Kind::Fifo:
            return "FIFO, odd-sized pieces with pauses";
        case Kind::File_Read_In_Part:
            return "file read in part already, as /proc/self/fd/N on " + std::to_string(threads) +
                   " thread(s), pieces of " + std::to_string(piece_bytes) + " bytes";
    }
    return "?";
}

std::vector<Capture_Path> Every_Path(bool small_pieces) {
    std::vector<Capture_Path> paths;
    paths.push_back({Capture_Path::Kind::File, 1, std::size_t{256} << 10, std::size_t{64} << 10});
    std::vector<std::size_t> pieces = {1024, std::size_t{64} << 10, std::size_t{64} << 20};
    if (small_pieces) pieces.insert(pieces.begin(), {7, 64});
    for (const unsigned threads : {1U, 4U}) {
        for (const std::size_t piece : pieces) {
            for (const std::size_t ahead : {std::size_t{7}, std::size_t{64} << 10}) {
                if (!small_pieces && ahead < 1024) continue;
                paths.push_back({Capture_Path::Kind::File, threads, piece, ahead});
            }
        }
    }
    paths.push_back({Capture_Path::Kind::File_Stream});
    paths.push_back({Capture_Path::Kind::Pipe});
    paths.push_back({Capture_Path::Kind::Pipe_Link});
    // Small blocks: most lines and fields run on from one block into the next.
    paths.push_back({Capture_Path::Kind::Pipe_Link, 0, 1024});
    paths.push_back({Capture_Path::Kind::Fifo});
    for (const unsigned threads : {0U, 1U, 4U}) {
        paths.push_back({Capture_Path::Kind::File_Read_In_Part, threads, 1024});
    }
    return paths;
}

Path_Outcome Run_On_Path(const Capture_Case& capture, const Capture_Path& path,
                         const Measure_Options& measure) {
    Temp_Folder folder;
    const std::string named = folder.File("capture.csv");
    const std::string rate_path = folder.File("capture_out.csv");
    auto with_rate_file = [&](Path_Outcome outcome) {
        if (std::filesystem::exists(rate_path)) outcome.rate_file = Read_File(rate_path);
        return outcome;
    };
    switch (path.kind) {
        case Capture_Path::Kind::File:
        case Capture_Path::Kind::File_Stream:
            folder.Write("capture.csv", capture.content);
            return with_rate_file(Run(named, capture, path, true, measure));
        case Capture_Path::Kind::Pipe:
        case Capture_Path::Kind::Pipe_Link: {
            int fds[2];
            Make_Pipe(fds);
            std::thread writer(Write_In_Pieces, fds[1], std::cref(capture.content), false);
            const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fds[0]);
            Path_Outcome outcome;
            if (path.kind == Capture_Path::Kind::Pipe) {
                // The rate file is named by the capture's path; for /proc/self/fd/N that is
                // /proc/self/f_out.csv, which cannot be made: this path runs without one.
                outcome = Run(by_descriptor, capture, path, false, measure);
            } else {
                std::filesystem::create_symlink(by_descriptor, named);
                outcome = with_rate_file(Run(named, capture, path, true, measure));
            }
            ::close(fds[0]);  // a writer still writing now stops
            writer.join();
            return outcome;
        }
        case Capture_Path::Kind::Fifo: {
            if (::mkfifo(named.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
            // The writer opens the FIFO on a thread of its own and waits there for the run's
            // open, so it cannot have come and gone before it (that has a test of its own, as
            // has the FIFO opened before its writer comes).
            static const Ignore_Broken_Pipes ignore;
            std::thread writer([&named, &capture] {
                const int write_end = ::open(named.c_str(), O_WRONLY | O_CLOEXEC);
                if (write_end >= 0) Write_In_Pieces(write_end, capture.content, true);
            });
            Path_Outcome outcome = Run(named, capture, path, true, measure);
            // A run that never opened the FIFO leaves the writer waiting: this open lets it on,
            // and its writes then fail.
            ::close(::open(named.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            writer.join();
            return with_rate_file(outcome);
        }
        case Capture_Path::Kind::File_Read_In_Part: {
            // What an earlier reader of the descriptor took is no part of the capture.
            const std::string taken = "1,2,3\r\nread by another program\r\n\"";
            const std::string file = folder.Write("whole.csv", taken + capture.content);
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::lseek(fd, static_cast<off_t>(taken.size()), SEEK_SET) < 0) {
                throw std::runtime_error("cannot open the file read in part");
            }
            // Named by its descriptor, as the pipe is, it runs without a rate file.
            Path_Outcome outcome =
                Run("/proc/self/fd/" + std::to_string(fd), capture, path, false, measure);
            ::close(fd);
            return outcome;
        }
    }
    throw std::logic_error("unknown path");
}

Reference_Result Reference_Of(const Capture_Case& capture) {
    Reference_Settings settings;
    settings.layout = capture.layout;
    settings.thresholds = {capture.upper, capture.lower};
    settings.polarity = capture.polarity;
    settings.multiplier = capture.multiplier;
    settings.path = "<capture>";
    return Reference_Run(capture.content, settings);
}

std::string Difference_From_Reference(const Reference_Result& reference,
                                      const Path_Outcome& outcome) {
    std::ostringstream out;
    const std::optional<Analysis_Error::Kind> expected_kind =
        reference.error ? std::optional(reference.error->kind) : std::nullopt;
    if (outcome.error != expected_kind) {
        out << "error: expected " << Kind_Name(expected_kind) << ", got "
            << Kind_Name(outcome.error) << " \"" << outcome.message << "\"\n";
    } else if (reference.error) {
        for (const std::string& part : reference.error->named) {
            if (outcome.message.find(part) == std::string::npos) {
                out << "message should name \"" << part << "\": \"" << outcome.message << "\"\n";
            }
        }
        if (outcome.records_before != reference.error->records_before) {
            out << "records before the error: expected " << reference.error->records_before
                << ", got " << outcome.records_before << "\n";
        }
    } else if (outcome.summary) {
        if (outcome.summary->transitions != reference.Count()) {
            out << "transitions: expected " << reference.Count() << ", got "
                << outcome.summary->transitions << "\n";
        }
        const auto records = static_cast<std::int64_t>(reference.records.size());
        if (outcome.summary->records != records) {
            out << "records: expected " << records << ", got " << outcome.summary->records << "\n";
        }
    }
    if (outcome.points != reference.points) {
        out << "scaled rates: expected " << reference.points.size() << " points, got "
            << outcome.points.size();
        const std::size_t common = std::min(outcome.points.size(), reference.points.size());
        for (std::size_t k = 0; k < common; ++k) {
            if (outcome.points[k] != reference.points[k]) {
                out << "; first difference at point " << k << ": expected ("
                    << reference.points[k].first << ", " << Shortest(reference.points[k].second)
                    << "), got (" << outcome.points[k].first << ", "
                    << Shortest(outcome.points[k].second) << ")";
                break;
            }
        }
        out << "\n";
    }
    if (outcome.rate_file && *outcome.rate_file != reference.rate_file) {
        out << "rate file: expected\n"
            << reference.rate_file.substr(0, 400) << "got\n"
            << outcome.rate_file->substr(0, 400) << "\n";
    }
    return out.str();
}

std::string Difference_Between_Paths(const Path_Outcome& first, const Path_Outcome& other) {
    std::ostringstream out;
    if (other.message != first.message) {
        out << "message: \"" << first.message << "\" on the first path, \"" << other.message
            << "\" here\n";
    }
    if (first.summary && other.summary) {
        if (first.summary->bytes != other.summary->bytes) {
            out << "bytes: " << first.summary->bytes << " on the first path, "
                << other.summary->bytes << " here\n";
        }
        if (first.summary->non_numeric_fields != other.summary->non_numeric_fields ||
            first.summary->first_non_numeric_record != other.summary->first_non_numeric_record) {
            out << "fields that are not numbers: " << first.summary->non_numeric_fields
                << " from record " << first.summary->first_non_numeric_record
                << " on the first path, " << other.summary->non_numeric_fields << " from record "
                << other.summary->first_non_numeric_record << " here\n";
        }
    }
    if (first.rate_file && other.rate_file && *first.rate_file != *other.rate_file) {
        out << "rate file differs from the first path's\n";
    }
    return out.str();
}

std::string Difference_In_Reading(const Capture_Case& capture, const Capture_Path& path,
                                  const Path_Outcome& outcome) {
    if (!outcome.summary) return "";
    const Reading_Counts& counts = outcome.summary->reading;
    const std::uint64_t size = capture.content.size();
    std::ostringstream out;
    const bool parallel = (path.kind == Capture_Path::Kind::File ||
                           path.kind == Capture_Path::Kind::File_Read_In_Part) &&
                          path.threads > 0;
    if (!parallel) {
        if (counts.threads != 0 || counts.pieces != 0 || counts.pieces_read_again != 0) {
            out << "the streaming driver alone should read: threads " << counts.threads
                << ", pieces " << counts.pieces << ", read again " << counts.pieces_read_again
                << "\n";
        }
        // Each read asks for at most the read size, so the capture takes at least this many
        // (a pipe's reads of the usual size or more ask for all a block has room for).
        const std::size_t read_size = path.kind == Capture_Path::Kind::File_Read_In_Part
                                          ? Run_Options().stream_read_bytes
                                          : path.piece_bytes;
        const bool asks_read_size = path.kind == Capture_Path::Kind::File_Stream ||
                                    path.kind == Capture_Path::Kind::File_Read_In_Part ||
                                    read_size < Run_Options().stream_read_bytes;
        const auto least_reads = static_cast<std::int64_t>((size + read_size - 1) / read_size);
        if (asks_read_size && counts.stream_reads < least_reads) {
            out << "stream reads: " << counts.stream_reads << " for " << size
                << " bytes in reads of at most " << read_size << "\n";
        }
        return out.str();
    }
    const std::uint64_t pieces = (size + path.piece_bytes - 1) / path.piece_bytes;
    const std::int64_t visited =
        counts.pieces + counts.pieces_read_again + counts.pieces_passed_over;
    if (counts.threads < 1 || counts.threads + counts.threads_not_had > path.threads ||
        (path.threads == 1 && counts.threads != 1)) {
        out << "threads: " << counts.threads << " read (" << counts.threads_not_had
            << " not had) of " << path.threads << " asked\n";
    }
    if (pieces > 0 && static_cast<std::uint64_t>(visited) > pieces - 1) {
        out << "pieces after the first: " << visited << " (" << counts.pieces << " joined, "
            << counts.pieces_read_again << " read again, " << counts.pieces_passed_over
            << " passed over) of " << pieces - 1 << " that " << size << " bytes in pieces of "
            << path.piece_bytes << " make\n";
    }
    if (counts.read_again_start + counts.read_again_last_line + counts.read_again_time_steps !=
        counts.pieces_read_again) {
        out << "pieces read again: " << counts.pieces_read_again << ", but "
            << counts.read_again_start << " for their start, " << counts.read_again_last_line
            << " for their last line, " << counts.read_again_time_steps << " for time steps\n";
    }
    return out.str();
}

int Expect_Every_Path_Agrees(const Capture_Case& capture, const std::vector<Capture_Path>& paths) {
    const Reference_Result reference = Reference_Of(capture);
    std::optional<Path_Outcome> first;
    int differing = 0;
    for (const Capture_Path& path : paths) {
        const Path_Outcome outcome = Run_On_Path(capture, path);
        std::string difference = Difference_From_Reference(reference, outcome);
        difference += Difference_In_Reading(capture, path, outcome);
        if (first) {
            difference += Difference_Between_Paths(*first, outcome);
        } else {
            first = outcome;
        }
        if (!difference.empty()) {
            ++differing;
            ADD_FAILURE() << capture.name << ", " << path.Name() << ":\n" << difference;
            // One report per path is enough to see the pattern; the rest would repeat it.
            if (differing >= 3) break;
        }
    }
    return differing;
}

}  // namespace kiravo::test
