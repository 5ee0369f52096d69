#include "analysis/signal_span.h"

#include <algorithm>

#include "analysis/core/analysis_error.h"
#include "analysis/detect/value_conditions.h"
#include "analysis/drive/stream_driver.h"
#include "analysis/read/piece_scan.h"
#include "analysis/sources/sample_span.h"

namespace kiravo {

std::vector<Sample> Read_Signal_Span(const std::string& path, const Layout& layout,
                                     const Signal_Bucket& from, std::int64_t max_records) {
    const Capture_Source source(path);
    if (!source.Is_Regular_File()) {
        throw Analysis_Error(Analysis_Error::Kind::Open_Failed,
                             Failure{.cause = Failure_Cause::Not_Read_Again, .file = path});
    }
    // A binary capture's samples come from its format's source.
    if (auto binary = Read_Binary_Span(source, static_cast<std::uint64_t>(from.first_record - 1),
                                       max_records)) {
        return *binary;
    }
    return Read_Text_Records(source, path, layout, from, max_records, std::size_t{1} << 20);
}

std::vector<Sample> Read_Text_Records(const Capture_Source& source, const std::string& path,
                                      const Layout& layout, const Signal_Bucket& from,
                                      std::int64_t max_records, std::size_t read_bytes) {
    // Buckets of one record each: the outline's extremes are then the records themselves.
    Grammar_Setup setup(layout, Value_Conditions(Thresholds{}, Edge_Polarity::Rising), path);
    setup.gather_outline = true;
    setup.outline_bucket_records = 1;
    const bool times_from_interval =
        layout.records == Layout::Records::Lines && !layout.Has_Time_Column();

    std::vector<Sample> samples;
    Grammar_State state;
    state.offset = from.first_offset;
    std::vector<char> buffer;
    Piece_Result piece;
    std::int64_t record = from.first_record;
    while (static_cast<std::int64_t>(samples.size()) < max_records) {
        const std::uint64_t left = source.Size() - std::min(source.Size(), state.offset);
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(left, read_bytes));
        buffer.resize(length + Scan_Padding);
        source.Read(state.offset, buffer.data(), length);
        const bool final = length == left;
        // Each piece stops at a line start half way, so its records are whole and the next
        // starts where a record does.
        const std::uint64_t stop_at = final ? ~std::uint64_t{0} : state.offset + length / 2;
        Scan_Piece(buffer.data(), length, final, state, stop_at, setup, piece);
        for (const Signal_Bucket& one : piece.outline) {
            if (static_cast<std::int64_t>(samples.size()) >= max_records) break;
            const double time =
                times_from_interval
                    ? layout.start_time + static_cast<double>(record - 1) * layout.sample_interval
                    : one.first_time;
            samples.push_back({time, one.min_value});
            ++record;
        }
        if (piece.end != Piece_Result::End::Reached || piece.next.offset == state.offset) break;
        state = piece.next;
    }
    return samples;
}

}  // namespace kiravo
