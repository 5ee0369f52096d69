#include "analysis/sources/forward_reader.h"

#include <algorithm>
#include <array>
#include <limits>

#include "analysis/core/analysis_error.h"

namespace kiravo {

namespace {

[[noreturn]] void Fail_Ends_Inside(const std::string& path, const std::string& part,
                                   std::uint64_t bytes, std::uint64_t needed) {
    throw Analysis_Error(Analysis_Error::Kind::End_Of_Data,
                         Failure{.cause = Failure_Cause::File_Ends_Inside,
                                 .file = path,
                                 .part = part,
                                 .figures = Figures_Of(bytes, needed)});
}

}  // namespace

std::size_t Forward_Reader::Read_Up_To(char* out, std::size_t length) {
    std::size_t filled = 0;
    while (filled < length) {
        const std::size_t got = capture_.Read(offset_, out + filled, length - filled);
        if (got == 0) break;
        filled += got;
        offset_ += got;
    }
    return filled;
}

void Forward_Reader::Read_Exactly(char* out, std::size_t length, const std::string& what) {
    const std::uint64_t from = offset_;
    if (Read_Up_To(out, length) < length) {
        Fail_Ends_Inside(capture_.Path(), what, offset_, from + length);
    }
}

void Forward_Reader::Skip(std::uint64_t length, const std::string& what) {
    if (capture_.Is_Regular_File()) {
        if (length > Left()) {
            Fail_Ends_Inside(capture_.Path(), what, capture_.Size(), offset_ + length);
        }
        offset_ += length;
        return;
    }
    std::array<char, 4096> scratch{};
    while (length > 0) {
        const std::size_t step =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, scratch.size()));
        Read_Exactly(scratch.data(), step, what);
        length -= step;
    }
}

std::uint64_t Forward_Reader::Left() const {
    if (!capture_.Is_Regular_File()) return std::numeric_limits<std::uint64_t>::max();
    return capture_.Size() > offset_ ? capture_.Size() - offset_ : 0;
}

}  // namespace kiravo
