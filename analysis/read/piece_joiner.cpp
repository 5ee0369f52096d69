#include "analysis/read/piece_joiner.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "analysis/read/record_window.h"

namespace kiravo {

namespace {

// The number of a record whose field has index `field` (from 0).
std::int64_t Record_Of(std::uint64_t field) {
    return static_cast<std::int64_t>(field / 2) + 1;
}

// A piece's first fields are joined one by one: they close windows that began in earlier pieces.
constexpr std::uint64_t Joined_One_By_One = Piece_Result::Time_Steps::From_Field;

}  // namespace

Piece_Joiner::Piece_Joiner(const Grammar_Setup& setup, Thresholds thresholds,
                           Edge_Polarity polarity, Transition_Callback on_transition,
                           Ready_Callback on_ready, Signal_Outline* outline)
    : setup_(setup),
      thresholds_(thresholds),
      polarity_(polarity),
      transition_polarity_(polarity),
      on_transition_(std::move(on_transition)),
      on_ready_(std::move(on_ready)),
      outline_(outline),
      header_left_(setup.layout.records == Layout::Records::Field_Pairs
                       ? setup.layout.header_fields
                       : setup.layout.header_lines) {}

double Piece_Joiner::Time_Of_Record(std::uint64_t time_field) const {
    const Layout& layout = setup_.layout;
    const std::uint64_t record = time_field / 2;  // a record's time field, then its value's
    return layout.start_time + static_cast<double>(record) * layout.sample_interval;
}

void Piece_Joiner::Become_Ready() {
    if (ready_ || fields_ < 4) return;
    ready_ = true;
    if (on_ready_) on_ready_();
}

void Piece_Joiner::Apply_Field(double value) {
    const std::uint64_t i = fields_;
    const bool is_value = (i & 1U) != 0;
    if (!is_value && !setup_.layout.Has_Time_Column() &&
        setup_.layout.records == Layout::Records::Lines) {
        value = Time_Of_Record(i);
    }
    ring_[i & Ring_Mask] = value;
    ++fields_;
    if (gaps_ != nullptr && !is_value) gaps_->Time(value, Record_Of(i));
    // A transition needs five records read: the window then holds only the capture's own.
    if (!is_value || !record_window::Is_Full(i)) return;
    const auto value_at_position = [&](int position) {
        return ring_[record_window::Value_Field(i, position) & Ring_Mask];
    };
    const auto completes = [&](Edge_Polarity polarity) {
        return Transition_Detector::Completes_Transition(
            value_at_position(record_window::Oldest_Position),
            value_at_position(record_window::Stepped_Position), value, thresholds_, polarity);
    };
    transition_polarity_ = polarity_;
    bool found = completes(polarity_);
    if (!found && setup_.both_edges) {
        transition_polarity_ = Opposite(polarity_);
        found = completes(transition_polarity_);
    }
    if (found) {
        Become_Ready();
        if (setup_.gather_crossings) {
            const auto value_at = [&](int k) {
                return value_at_position(record_window::Position_From_Oldest(k));
            };
            const int pair = First_Crossing(value_at, setup_.crossing_level, transition_polarity_);
            const auto record_at = [&](int k) {
                const int position = record_window::Position_From_Oldest(k);
                return Sample{ring_[record_window::Time_Field(i, position) & Ring_Mask],
                              value_at_position(position)};
            };
            // No crossing: both records are position 5, which then dates the transition.
            crossing_ = pair < 0 ? Crossing_Pair{record_at(0), record_at(0)}
                                 : Crossing_Pair{record_at(pair), record_at(pair + 1)};
        }
        on_transition_(
            {ring_[record_window::Time_Field(i, record_window::Oldest_Position) & Ring_Mask],
             value_at_position(record_window::Oldest_Position)},
            Record_Of(i));
    }
}

// A blank line's empty field, which reads as 0: a field that is not a number, like those the
// pieces count.
void Piece_Joiner::Apply_Blank_Field() {
    if (non_numeric_ == 0) first_non_numeric_record_ = Record_Of(fields_);
    ++non_numeric_;
    Apply_Field(0.0);
}

void Piece_Joiner::Fail(Analysis_Error::Kind kind, Failure failure) const {
    Analysis_Error error(kind, std::move(failure));
    error.set_records_before(Records());
    throw error;
}

void Piece_Joiner::Join(const Piece_Result& piece) {
    const bool failed = piece.end == Piece_Result::End::Failed;
    const bool has_content = piece.fields > 0 || failed;
    if (has_content) {
        // The blank lines held back were not the end of the capture after all.
        for (; blank_fields_held_ > 0; --blank_fields_held_) Apply_Blank_Field();
    }
    const std::uint64_t base = fields_;
    const double time_before = ring_[(base - 1) & Ring_Mask];
    const bool times_from_interval =
        setup_.layout.records == Layout::Records::Lines && !setup_.layout.Has_Time_Column();
    // The first fields close windows that began in earlier pieces.
    const std::uint64_t from_head = std::min(piece.fields, Joined_One_By_One);
    for (std::uint64_t k = 0; k < from_head; ++k) Apply_Field(piece.head[k]);
    if (piece.fields > Joined_One_By_One) {
        fields_ = base + piece.fields;
        // Records 1 and 2 lie in the first ten fields: the capture is ready before any
        // candidate of this piece.
        Become_Ready();
        if (gaps_ != nullptr && setup_.track_time_steps && !times_from_interval) {
            Join_Time_Steps(piece, base);
        } else if (gaps_ != nullptr) {
            for (std::uint64_t k = Joined_One_By_One; k < piece.fields; ++k) {
                const std::uint64_t field = base + k;
                if ((field & 1U) == 0) {
                    gaps_->Time(Time_Of_Record(field), Record_Of(field));
                }
            }
        }
        for (std::size_t c = 0; c < piece.candidates.size(); ++c) {
            const Piece_Candidate& candidate = piece.candidates[c];
            if (((base + candidate.field) & 1U) == 0) continue;  // parity guessed wrong
            if (setup_.both_edges) {
                // The piece kept only the falling windows that step below the upper threshold.
                transition_polarity_ = candidate.value > thresholds_.lower ? Edge_Polarity::Falling
                                                                           : Edge_Polarity::Rising;
            }
            Sample dated_by{candidate.time, candidate.value};
            const std::uint64_t oldest_time_field =
                record_window::Time_Field(base + candidate.field, record_window::Oldest_Position);
            if (times_from_interval) dated_by.time = Time_Of_Record(oldest_time_field);
            if (setup_.gather_crossings) {
                const Piece_Result::Crossing& crossing = piece.crossings[c];
                crossing_ = crossing.records;
                if (times_from_interval) {
                    const std::uint64_t field = record_window::Time_Field(
                        base + candidate.field,
                        record_window::Position_From_Oldest(std::max(crossing.pair, 0)));
                    crossing_.before.time = Time_Of_Record(field);
                    crossing_.after.time =
                        crossing.pair < 0 ? crossing_.before.time : Time_Of_Record(field + 2);
                }
            }
            on_transition_(dated_by, Record_Of(base + candidate.field));
        }
        const std::uint64_t edge = Piece_Result::Edge_Fields;
        for (std::uint64_t k = 0; k < edge; ++k) {
            const std::uint64_t field = fields_ - edge + k;
            double value = piece.tail[k];
            if (times_from_interval && (field & 1U) == 0) value = Time_Of_Record(field);
            ring_[field & Ring_Mask] = value;
        }
    }
    Become_Ready();
    if (piece.non_numeric > 0) {
        if (non_numeric_ == 0)
            first_non_numeric_record_ = Record_Of(base + piece.first_non_numeric);
        non_numeric_ += piece.non_numeric;
    }
    if (outline_ != nullptr) {
        if (piece.has_orphan_value) outline_->Extend_Last(time_before, piece.orphan_value);
        for (Signal_Bucket bucket : piece.outline) {
            // The scan numbers a bucket by its first time field's index in the piece.
            bucket.first_record = Record_Of(base + static_cast<std::uint64_t>(bucket.first_record));
            if (times_from_interval) {
                bucket.first_time =
                    Time_Of_Record(2 * static_cast<std::uint64_t>(bucket.first_record - 1));
                bucket.last_time = Time_Of_Record(
                    2 * static_cast<std::uint64_t>(bucket.first_record + bucket.records - 2));
            }
            outline_->Add(bucket);
        }
    }
    if (failed) {
        const std::uint64_t field = base + piece.error_field;
        const auto line = static_cast<std::int64_t>(
            static_cast<std::uint64_t>(setup_.layout.header_lines) + lines_ + piece.error_line + 1);
        Failure found = piece.error.value_or(Failure{});
        found.file = setup_.path;
        found.record = Record_Of(field);
        found.line = line;
        Fail(piece.error_kind, std::move(found));
    }
    lines_ += piece.lines;
    header_left_ = piece.next.header_left;
    blank_fields_held_ += piece.blank_suffix;
}

std::vector<double> Piece_Joiner::Times_Ahead(const Piece_Result& piece) const {
    // The usual interval may wait for the times this piece brings one by one: the blank lines
    // held back, then its first fields.
    std::vector<double> ahead;
    if (!gaps_->Awaits_Usual()) return ahead;
    std::uint64_t field = fields_;
    for (std::uint64_t k = 0; k < blank_fields_held_; ++k, ++field) {
        if ((field & 1U) == 0) ahead.push_back(0.0);
    }
    const std::uint64_t from_head = std::min<std::uint64_t>(piece.fields, Joined_One_By_One);
    for (std::uint64_t k = 0; k < from_head; ++k, ++field) {
        if ((field & 1U) == 0) ahead.push_back(piece.head[k]);
    }
    return ahead;
}

bool Piece_Joiner::Takes_Time_Steps(const Piece_Result& piece) const {
    if (gaps_ == nullptr || !setup_.track_time_steps || piece.fields <= Joined_One_By_One) {
        return true;
    }
    return gaps_->Bounds(piece.time_steps.unlisted_bound, Times_Ahead(piece));
}

double Piece_Joiner::Time_Step_Limit(const Piece_Result& piece) const {
    const std::optional<double> limit =
        gaps_ == nullptr ? std::nullopt : gaps_->Long_Step_Limit(Times_Ahead(piece));
    return limit.value_or(std::numeric_limits<double>::infinity());
}

void Piece_Joiner::Join_Time_Steps(const Piece_Result& piece, std::uint64_t base) {
    listed_steps_.clear();
    for (const Piece_Result::Time_Steps::Step& step : piece.time_steps.listed) {
        listed_steps_.push_back({Record_Of(base + step.field), step.before, step.time});
    }
    // The records whose time fields lie past those joined one by one, and the last one's time.
    const std::uint64_t first = base + Joined_One_By_One;
    const std::uint64_t end = base + piece.fields;
    const std::uint64_t first_time = (first + 1) & ~std::uint64_t{1};
    if (first_time >= end) return;
    const std::uint64_t last_time = (end - 1) & ~std::uint64_t{1};
    const auto records = static_cast<std::int64_t>((last_time - first_time) / 2 + 1);
    const double last = piece.tail[Piece_Result::Edge_Fields - (end - last_time)];
    gaps_->Steps(listed_steps_, records, last);
}

void Scan_And_Join(const char* data, std::size_t length, bool final, const Grammar_State& start,
                   std::uint64_t stop_at, const Grammar_Setup& setup, Piece_Joiner& joiner,
                   Piece_Result& piece) {
    Scan_Piece(data, length, final, start, stop_at, setup, piece);
    if (!joiner.Takes_Time_Steps(piece)) {
        Grammar_Setup listing_every_gap = setup;
        listing_every_gap.time_step_limit = joiner.Time_Step_Limit(piece);
        Scan_Piece(data, length, final, start, stop_at, listing_every_gap, piece);
    }
    joiner.Join(piece);
}

void Piece_Joiner::Finish() {
    const Layout& layout = setup_.layout;
    if (header_left_ > 0) {
        if (layout.records == Layout::Records::Field_Pairs) {
            Fail(Analysis_Error::Kind::End_Of_Data,
                 Failure{.cause = Failure_Cause::Header_Fields_Cut_Short,
                         .file = setup_.path,
                         .count = layout.header_fields - header_left_,
                         .expected = layout.header_fields});
        }
        Fail(Analysis_Error::Kind::End_Of_Data,
             Failure{.cause = Failure_Cause::Header_Lines_Cut_Short,
                     .file = setup_.path,
                     .count = layout.header_lines - header_left_,
                     .expected = layout.header_lines});
    }
    // Blank space ends the capture; a record left without its value takes one blank line's
    // empty field, as the next field would have been.
    if ((fields_ & 1U) != 0) {
        if (blank_fields_held_ == 0) {
            Fail(Analysis_Error::Kind::End_Of_Data,
                 Failure{.cause = Failure_Cause::Record_Without_Value,
                         .file = setup_.path,
                         .record = Record_Of(fields_)});
        }
        Apply_Blank_Field();
    }
    blank_fields_held_ = 0;
    if (Records() < 2) {
        const bool pairs = layout.records == Layout::Records::Field_Pairs;
        Fail(Analysis_Error::Kind::End_Of_Data,
             Failure{.cause = pairs ? Failure_Cause::Too_Few_Records_After_Fields
                                    : Failure_Cause::Too_Few_Records_After_Lines,
                     .file = setup_.path,
                     .count = Records(),
                     .expected = pairs ? layout.header_fields : layout.header_lines});
    }
    Become_Ready();
}

}  // namespace kiravo
