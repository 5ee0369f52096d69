#pragma once

#include <cstdint>

namespace kiravo {

// What the drivers did with a text capture, counted per piece and per read (never per record),
// so that a test or a benchmark can tell which driver read it, in how many pieces and reads,
// and where the parallel reading had to fall back. Results never depend on these.
struct Reading_Counts {
    // Threads the parallel driver read pieces on, the caller's among them (0: it did not run,
    // the streaming driver read the whole capture).
    unsigned threads = 0;
    // Threads asked for that could not be had (the memory limit or the system refused them):
    // the run went on with fewer, down to the caller's.
    unsigned threads_not_had = 0;
    // Pieces after the first whose reading the parallel driver joined (one whose last line
    // could not end is joined up to that line, and counted among those read again too).
    std::int64_t pieces = 0;
    // Pieces the streaming driver read again, and why: the piece did not start where the
    // capture stood (a line or quote ran into it, or no line starts in it), its last line could
    // not end within its reach, or its time steps could not be taken as they were read.
    std::int64_t pieces_read_again = 0;
    std::int64_t read_again_start = 0;
    std::int64_t read_again_last_line = 0;
    std::int64_t read_again_time_steps = 0;
    // Pieces that an earlier piece's last line ran through, so nothing was left in them to read.
    std::int64_t pieces_passed_over = 0;
    // Reads of the capture that the streaming driver made, on its own thread or the one that
    // reads a stream ahead (each asks for at most the stream read size).
    std::int64_t stream_reads = 0;
};

}  // namespace kiravo
