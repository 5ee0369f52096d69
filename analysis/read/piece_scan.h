#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analysis/core/analysis_error.h"
#include "analysis/core/failure.h"
#include "analysis/core/signal_outline.h"
#include "analysis/detect/crossing_time.h"
#include "analysis/detect/value_conditions.h"
#include "analysis/read/digit_word_bounds.h"
#include "analysis/read/layout.h"

namespace kiravo {

// The field grammar, written once: it reads a piece of a capture from a known state and says
// what the piece holds. Both drivers run it, the streaming one on whatever arrives and the
// parallel one on pieces of a regular file; so every rule about fields, quotes, blanks, line
// ends and numbers lives here and nowhere else.
//
// The rules. A field ends at the layout's separator or at a line end (CR LF, LF or a lone CR).
// Spaces and tabs around a field are not part of it (a tab is a separator where the layout says
// so; with the space separator a run of spaces and tabs is one separator). A field whose first
// character is a double quote runs to the next double quote, separators and line ends included;
// blanks after the closing quote are skipped, and the separator or line end after them is the
// field's. In the capture's own layout (Field_Pairs) a line end delimits fields as the separator
// does, a line end where a field should start is an empty field, empty space that ends the file
// is no field, and a field that is not a number reads as 0. In a line layout every line is a
// record, blank lines are skipped and the chosen columns must hold numbers.

// Where reading may start or go on: a piece always starts at such a state.
struct Grammar_State {
    std::uint64_t offset = 0;      // file offset of the next byte to read
    std::int64_t header_left = 0;  // header fields (Field_Pairs) or lines still to skip
    unsigned field_parity = 0;     // Field_Pairs: 1 when the next record field is a value
    // Field_Pairs: the rest of an over-long field, counted already, is to be passed over; or
    // a CR ended the last field and an LF next belongs to it.
    enum class Skip : std::uint8_t { None, Unquoted, Quoted, After_Quote, Line_Feed };
    Skip skip = Skip::None;
    bool operator==(const Grammar_State&) const = default;
};

// A field longer than this is not kept: as text it reads as 0, as a number it is an error. A
// line of a line layout may not be longer.
inline constexpr std::size_t Max_Field_Length = std::size_t{1} << 20;

// Where a transition completes inside a piece: the value field `field` (the piece's own index)
// is position 1 of a window whose five records all lie in the piece.
struct Piece_Candidate {
    std::uint64_t field = 0;
    double time = 0.0;  // position 5, which dates the transition
    double value = 0.0;
};

// The instruction sets the loop over lines without a shape is built for, each a whole copy of
// it. One is chosen once a process: Avx2_Bmi2 where the processor has them, else Baseline;
// KIRAVO_BASELINE_INSTRUCTIONS in the environment keeps to Baseline, so that tests run it on
// any processor. The loop asks for the choice and nothing else, so it is what runs (a note of
// it on each run of lines cost 2 % of a plain capture's instructions).
enum class Scan_Instructions : std::uint8_t { Baseline, Avx2_Bmi2 };
Scan_Instructions Chosen_Scan_Instructions();
const char* Scan_Instructions_Name(Scan_Instructions instructions);

// What one run of the grammar over a piece found.
struct Piece_Result {
    enum class End : std::uint8_t {
        Reached,    // stopped at a line start at or after the stop offset
        Need_More,  // the bytes ran out before that; go on from `next`
        Finished,   // the capture's last byte was read
        Failed,     // `error` happened at field `error_field`
    };
    End end = End::Need_More;
    Grammar_State start;
    Grammar_State next;  // where the next piece starts (at the failure, for Failed)
    bool next_is_line_start = false;

    // Record fields (a line layout gives two per record, time then value), the blank lines at
    // the end left out: Field_Pairs counts them as empty fields only if something follows.
    std::uint64_t fields = 0;
    std::uint64_t blank_suffix = 0;
    std::uint64_t lines = 0;  // line ends passed after the header, for messages
    // Record fields read as 0 because they were not numbers, and the first one's index.
    std::int64_t non_numeric = 0;
    std::uint64_t first_non_numeric = std::numeric_limits<std::uint64_t>::max();

    static constexpr std::size_t Edge_Fields = 10;
    std::array<double, Edge_Fields> head{};  // values of the first fields
    std::array<double, Edge_Fields> tail{};  // values of the last fields (before blank_suffix)
    std::vector<Piece_Candidate> candidates;
    // With Grammar_Setup::gather_crossings, each candidate's records around the crossing of
    // the level (`pair` is First_Crossing's k), in the order of `candidates`.
    struct Crossing {
        int pair = -1;
        Crossing_Pair records;
    };
    std::vector<Crossing> crossings;
    // With Grammar_Setup::track_time_steps, the steps between the times of records whose time
    // field is the piece's field Time_Steps::From_Field or later, summed up for the gaps in
    // time: the steps the piece could not show to be ordinary, with their times as read
    // exactly; every other step went forward (or stayed) and by at most `unlisted_bound`.
    struct Time_Steps {
        static constexpr std::uint64_t From_Field = 9;
        struct Step {
            std::uint64_t field = 0;  // the time field after the step
            double before = 0.0;
            double time = 0.0;
        };
        std::vector<Step> listed;
        double unlisted_bound = -std::numeric_limits<double>::infinity();
    };
    Time_Steps time_steps;
    std::vector<Signal_Bucket> outline;  // records gathered in file order, when asked
    // The value of a record whose time ended the piece before (gathered by the joiner, which
    // has that time).
    bool has_orphan_value = false;
    double orphan_value = 0.0;

    // For Failed: the error's kind and failure, less its file, record and line, which the
    // joiner gives it: the piece knows only its field and line ends before it. (Held only
    // when there is one, so that resetting a piece stays cheap.)
    Analysis_Error::Kind error_kind = Analysis_Error::Kind::End_Of_Data;
    std::optional<Failure> error;
    std::uint64_t error_field = 0;
    std::uint64_t error_line = 0;  // line ends passed before the failing line

    void Reset();
};

// What the grammar needs besides the bytes.
struct Grammar_Setup {
    Layout layout;
    Value_Conditions conditions;
    Digit_Word_Bounds digit_bounds;  // the same conditions, for the digits as the text holds them
    std::string path;                // names the file in messages
    bool gather_outline = false;
    // The steps between records' times, for the gaps in time, summed up (Piece_Result::
    // Time_Steps) from the times' digits: only the steps that may be gaps are read exactly. A
    // step that may be longer than `time_step_limit` is always listed; `gap_factor` is the
    // run's, which tells how much longer than the usual a step may be and still be ordinary.
    bool track_time_steps = false;
    double gap_factor = 10.0;
    double time_step_limit = std::numeric_limits<double>::infinity();
    // The run's own such limit once it knows it (Time_Gaps::Known_Step_Limit), if it gives one.
    const std::atomic<double>* known_step_limit = nullptr;
    double Step_Limit() const {
        return known_step_limit == nullptr
                   ? time_step_limit
                   : std::min(time_step_limit, known_step_limit->load(std::memory_order_relaxed));
    }
    // Both edges: the conditions are the rising ones, and a window whose position 5 lies above
    // the upper threshold, position 4 not above it and position 1 below the lower one is a
    // falling candidate too, kept when its position-4 value lies below the upper threshold
    // (the conditions tell "not above" but not "below"). `edge_thresholds` are the run's, the lower
    // below the upper.
    bool both_edges = false;
    Thresholds edge_thresholds;
    // For a run that dates transitions where they cross a level between two samples.
    bool gather_crossings = false;
    double crossing_level = 0.0;
    Edge_Polarity crossing_polarity = Edge_Polarity::Rising;
    std::int64_t outline_bucket_records = 256;
    Grammar_Setup(const Layout& layout_, const Value_Conditions& conditions_, std::string path_)
        : layout(layout_),
          conditions(conditions_),
          digit_bounds(conditions_, layout_.decimal_comma ? ',' : '.'),
          path(std::move(path_)) {}
    char Decimal_Point() const { return layout.decimal_comma ? ',' : '.'; }
};

// How many bytes the grammar may read past the end of what it is given.
inline constexpr std::size_t Scan_Padding = 64;

// Reads [data, data + length), which lies at `start.offset` in the file, from `start`. It stops
// at the first line start (outside quotes, past the header) at or after `stop_at`, or when the
// bytes run out: then `final` says whether the capture ends there. `out` is reset first.
void Scan_Piece(const char* data, std::size_t length, bool final, const Grammar_State& start,
                std::uint64_t stop_at, const Grammar_Setup& setup, Piece_Result& out);

}  // namespace kiravo
