#include "analysis/signal_records.h"

#include <algorithm>

#include "analysis/core/analysis_error.h"
#include "analysis/input/capture_source.h"
#include "analysis/signal_span.h"
#include "analysis/sources/sample_span.h"
#include "analysis/sources/source_choice.h"

namespace kiravo {

Signal_Records::Signal_Records(const std::string& path, const Layout& layout, int channel)
    : path_(path), layout_(layout), channel_(channel) {
    capture_ = std::make_unique<Capture_Source>(path);
    if (!capture_->Is_Regular_File()) {
        throw Analysis_Error(Analysis_Error::Kind::Open_Failed,
                             Failure{.cause = Failure_Cause::Not_Read_Again, .file = path});
    }
    source_ = Open_Sample_Source(*capture_, capture_->Start(64), channel);
}

Signal_Records::~Signal_Records() = default;

std::vector<Sample> Signal_Records::Read(const Signal_Bucket& from, std::int64_t max_records,
                                         std::uint64_t end_offset) {
    if (max_records <= 0) return {};
    if (source_ != nullptr) {
        return Read_Binary(
            static_cast<std::uint64_t>(std::max<std::int64_t>(from.first_record, 1) - 1),
            max_records);
    }
    return Read_Text(from, max_records, end_offset);
}

std::vector<Sample> Signal_Records::Read_Binary(std::uint64_t first, std::int64_t max_records) {
    std::vector<Sample> samples;
    const auto wanted = static_cast<std::size_t>(max_records);
    if (const Random_Access_Samples* random = source_->Random_Access()) {
        const Source_Info& info = source_->Info();
        if (first >= info.samples) return samples;
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(wanted, info.samples - first));
        buffer_.resize(count + 1);  // 8 bytes a sample: room for any kind
        random->Read_At(first, count, buffer_.data(), scratch_);
        samples.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            samples.push_back({Sample_Time(first + k, info),
                               Sample_Value(Raw_Sample_At(buffer_.data(), info.kind, k), info)});
        }
        return samples;
    }
    // A source read forwards only (a compressed sound file, a zip): from its start again.
    const Capture_Source capture(path_);
    const auto source = Open_Sample_Source(capture, capture.Start(64), channel_);
    const Source_Info& info = source->Info();
    std::uint64_t index = 0;
    while (samples.size() < wanted) {
        const Sample_Block block = source->Next_Block();
        if (block.count == 0) break;
        if (index + block.count > first) {
            for (auto k = static_cast<std::size_t>(first > index ? first - index : 0);
                 k < block.count && samples.size() < wanted; ++k) {
                samples.push_back({Sample_Time(index + k, info),
                                   Sample_Value(Raw_Sample_At(block.data, info.kind, k), info)});
            }
        }
        index += block.count;
    }
    return samples;
}

std::vector<Sample> Signal_Records::Read_Text(const Signal_Bucket& from, std::int64_t max_records,
                                              std::uint64_t end_offset) {
    constexpr std::size_t Most_Read_Bytes = std::size_t{1} << 20;
    // A stretch's own bytes and as much again: its records are whole before the half way stop.
    const std::size_t read_bytes =
        end_offset > from.first_offset
            ? static_cast<std::size_t>(std::min<std::uint64_t>(
                  2 * (end_offset - from.first_offset) + 4096, Most_Read_Bytes))
            : Most_Read_Bytes;
    return Read_Text_Records(*capture_, path_, layout_, from, max_records, read_bytes);
}

}  // namespace kiravo
