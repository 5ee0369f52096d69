#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/core/failure.h"
#include "analysis/core/sample.h"
#include "analysis/core/signal_outline.h"
#include "analysis/detect/crossing_time.h"
#include "analysis/detect/time_gaps.h"
#include "analysis/detect/transition_detector.h"
#include "analysis/read/piece_scan.h"

namespace kiravo {

// Puts the pieces that the grammar read together in file order, whichever driver read them:
// the records, the five-sample window across the pieces' edges, the transitions, the blank
// lines that end the capture, and the errors with their record or line. Every driver feeds
// one of these, so every driver gives the same result.
class Piece_Joiner {
  public:
    // A transition, dated by the sample at the window's position 5, found at `record` (its
    // position 1, from 1).
    using Transition_Callback = std::function<void(const Sample& dated_by, std::int64_t record)>;
    // Called once, when the capture has shown its header and two records, before the first
    // transition and before any failure after those records.
    using Ready_Callback = std::function<void()>;

    static Edge_Polarity Opposite(Edge_Polarity polarity) {
        return polarity == Edge_Polarity::Rising ? Edge_Polarity::Falling : Edge_Polarity::Rising;
    }

    Piece_Joiner(const Grammar_Setup& setup, Thresholds thresholds, Edge_Polarity polarity,
                 Transition_Callback on_transition, Ready_Callback on_ready,
                 Signal_Outline* outline);

    // The state the next piece must start from, as far as the joiner knows it: the parity of
    // its first record field (blank lines held back included) and the header still to skip.
    unsigned Next_Field_Parity() const {
        return static_cast<unsigned>((fields_ + blank_fields_held_) & 1U);
    }

    // Joins the next piece; throws Analysis_Error for a failed piece once the records before
    // the failure are joined.
    void Join(const Piece_Result& piece);
    // The capture has ended after the last piece joined.
    void Finish();

    std::int64_t Records() const { return static_cast<std::int64_t>(fields_ / 2); }
    std::int64_t Non_Numeric_Fields() const { return non_numeric_; }
    std::int64_t First_Non_Numeric_Record() const { return first_non_numeric_record_; }
    // During the transition callback, with Grammar_Setup::gather_crossings, the records around
    // the transition's crossing of the level; otherwise none.
    const Crossing_Pair* Crossing_Of_Transition() const {
        return setup_.gather_crossings ? &crossing_ : nullptr;
    }
    // Every record's time goes to `gaps` as it is joined (the pieces must gather their field
    // values or track their time steps), those of a piece before its transitions.
    void Track_Gaps(Time_Gaps* gaps) { gaps_ = gaps; }
    // Whether the piece's summed-up time steps tell every gap in it exactly, joined next: not
    // where a step it left unlisted may be longer than a gap's least length. Such a piece is
    // read again with Time_Step_Limit() as its Grammar_Setup::time_step_limit.
    bool Takes_Time_Steps(const Piece_Result& piece) const;
    double Time_Step_Limit(const Piece_Result& piece) const;
    // During the transition callback: its direction (with Grammar_Setup::both_edges, either).
    Edge_Polarity Polarity_Of_Transition() const { return transition_polarity_; }

  private:
    void Apply_Field(double value);
    void Apply_Blank_Field();
    double Time_Of_Record(std::uint64_t time_field) const;
    void Become_Ready();
    std::vector<double> Times_Ahead(const Piece_Result& piece) const;
    void Join_Time_Steps(const Piece_Result& piece, std::uint64_t base);
    [[noreturn]] void Fail(Analysis_Error::Kind kind, Failure failure) const;

    const Grammar_Setup& setup_;
    Thresholds thresholds_;
    Edge_Polarity polarity_;
    Edge_Polarity transition_polarity_;
    Transition_Callback on_transition_;
    Ready_Callback on_ready_;
    Signal_Outline* outline_;
    Crossing_Pair crossing_;
    Time_Gaps* gaps_ = nullptr;
    std::vector<Time_Gaps::Listed_Step> listed_steps_;
    bool ready_ = false;
    static constexpr std::uint64_t Ring_Mask = 15;
    std::int64_t header_left_;
    std::array<double, Ring_Mask + 1> ring_{};  // the newest record fields' values
    std::uint64_t fields_ = 0;
    std::uint64_t blank_fields_held_ = 0;
    std::uint64_t lines_ = 0;  // line ends passed after the header
    std::int64_t non_numeric_ = 0;
    std::int64_t first_non_numeric_record_ = 0;
};

// Scans the bytes as Scan_Piece does and joins the piece; a piece whose time steps the joiner
// cannot take is read again first, listing every step that may be a gap.
void Scan_And_Join(const char* data, std::size_t length, bool final, const Grammar_State& start,
                   std::uint64_t stop_at, const Grammar_Setup& setup, Piece_Joiner& joiner,
                   Piece_Result& piece);

}  // namespace kiravo
