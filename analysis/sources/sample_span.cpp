#include "analysis/sources/sample_span.h"

#include <algorithm>
#include <cstring>

#include "analysis/sources/source_choice.h"

namespace kiravo {

double Raw_Sample_At(const void* data, Sample_Kind kind, std::size_t k) {
    switch (kind) {
        case Sample_Kind::Int8:
            return static_cast<const std::int8_t*>(data)[k];
        case Sample_Kind::Int16:
            return static_cast<const std::int16_t*>(data)[k];
        case Sample_Kind::Int32:
            return static_cast<const std::int32_t*>(data)[k];
        case Sample_Kind::Float32:
            return static_cast<double>(static_cast<const float*>(data)[k]);
        case Sample_Kind::Float64:
            return static_cast<const double*>(data)[k];
    }
    return 0.0;
}

std::optional<std::vector<Sample>> Read_Binary_Span(const Capture_Source& capture,
                                                    std::uint64_t first, std::int64_t max_samples) {
    const auto source = Open_Sample_Source(capture, capture.Start(64), 0);
    if (source == nullptr) return std::nullopt;
    const Source_Info& info = source->Info();
    std::vector<Sample> samples;
    const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(max_samples, 0));
    const auto keep = [&](const void* data, std::size_t from, std::size_t count,
                          std::uint64_t index) {
        for (std::size_t k = from; k < count && samples.size() < wanted; ++k, ++index) {
            samples.push_back(
                {Sample_Time(index, info), Sample_Value(Raw_Sample_At(data, info.kind, k), info)});
        }
    };
    if (const Random_Access_Samples* random = source->Random_Access()) {
        if (first >= info.samples) return samples;
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(wanted, info.samples - first));
        std::vector<std::int64_t> buffer(count + 1);  // 8 bytes a sample: room for any kind
        std::vector<char> scratch;
        random->Read_At(first, count, buffer.data(), scratch);
        keep(buffer.data(), 0, count, first);
        return samples;
    }
    // Read forwards to the span, block by block.
    std::uint64_t index = 0;
    while (samples.size() < wanted) {
        const Sample_Block block = source->Next_Block();
        if (block.count == 0) break;
        if (index + block.count > first) {
            const auto from = static_cast<std::size_t>(first > index ? first - index : 0);
            keep(block.data, from, block.count, index + from);
        }
        index += block.count;
    }
    return samples;
}

}  // namespace kiravo
