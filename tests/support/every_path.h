#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/core/analysis_error.h"
#include "analysis/extract_transitions.h"
#include "support/reference_reader.h"
#include "support/sanitizers.h"

namespace kiravo::test {

// A capture and the settings of its run, as both the engine and the reference take them.
struct Capture_Case {
    std::string name;
    std::string content;
    Layout layout = Capture_Layout();
    Edge_Polarity polarity = Edge_Polarity::Rising;
    double upper = 4.0;
    double lower = 1.0;
    double multiplier = 30.0;
};

// The ways a capture reaches Extract_Transitions.
struct Capture_Path {
    enum class Kind {
        File,         // a regular file, the parallel driver on `threads` threads
        File_Stream,  // a regular file, the streaming driver (threads = 0)
        Pipe,         // pipe(2) named /proc/self/fd/N, a writer thread on the other end
        Pipe_Link,    // the same pipe reached through a link named like a capture
        Fifo,         // mkfifo, a writer sending odd-sized pieces with pauses
        // A descriptor of a file that another reader has read in part, named /proc/self/fd/N,
        // on `threads` threads (0: the streaming driver); the capture is what is left.
        File_Read_In_Part,
    };
    Kind kind = Kind::File;
    unsigned threads = 1;
    std::size_t piece_bytes = std::size_t{256} << 10;
    std::size_t read_ahead_bytes = std::size_t{4} << 10;
    std::string Name() const;
};

// The file on 1 and 4 threads with pieces from 7 bytes to 64 MiB, the streaming driver, a pipe
// (named by its descriptor, and through a link, in blocks of the usual size and of 1 KiB) and a
// FIFO, and a file read in part already. With `small_pieces` false the pieces start at 1 KiB (for
// captures of megabytes).
std::vector<Capture_Path> Every_Path(bool small_pieces = true);

// What one run showed from outside.
struct Path_Outcome {
    std::optional<Analysis_Error::Kind> error;
    std::string message;  // the capture's path written as <capture>
    std::int64_t records_before = -1;
    std::optional<Run_Summary> summary;
    std::vector<std::pair<std::int64_t, double>> points;
    std::optional<std::string> rate_file;  // none where the path cannot have one
};

// `measure` is left out of the reference: compare runs with measurements between paths.
Path_Outcome Run_On_Path(const Capture_Case& capture, const Capture_Path& path,
                         const Measure_Options& measure = {});

Reference_Result Reference_Of(const Capture_Case& capture);

// How the outcome differs from the reference; empty when it does not.
std::string Difference_From_Reference(const Reference_Result& reference,
                                      const Path_Outcome& outcome);
// How two paths differ in what the reference does not model (the whole message, the summary's
// byte and non-number counts); empty when they do not.
std::string Difference_Between_Paths(const Path_Outcome& first, const Path_Outcome& other);

// How the reading's counts of a completed run disagree with what the path asks for: the
// streaming driver alone where it reads, no more reads than the read size allows, at most the
// pieces the piece size makes, no more threads than asked. Empty when they agree.
std::string Difference_In_Reading(const Capture_Case& capture, const Capture_Path& path,
                                  const Path_Outcome& outcome);

// Runs the capture on every path, checks each against the reference and the first path, and
// adds one test failure per path that differs (in results, or in what the reading counted). Returns
// the number of paths that differ.
int Expect_Every_Path_Agrees(const Capture_Case& capture, const std::vector<Capture_Path>& paths);

}  // namespace kiravo::test
