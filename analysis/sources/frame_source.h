#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/sources/forward_reader.h"
#include "analysis/sources/sample_source.h"

namespace kiravo {

// How the samples of one channel lie in a file's data: frames of `frame_bytes`, the channel's
// sample `at` bytes into each, coded as `coding` in the given byte order.
struct Frame_Layout {
    enum class Coding : std::uint8_t { U8, S8, U16, S16, S24, S32, F32, F64 };
    Coding coding = Coding::S16;
    bool big_endian = false;
    std::size_t frame_bytes = 2;
    std::size_t at = 0;
};

Sample_Kind Kind_Of(Frame_Layout::Coding coding);
std::size_t Coded_Bytes(Frame_Layout::Coding coding);

// Decodes `frames` frames into `out`, which has room for that many samples of Kind_Of(coding):
// unsigned samples become signed (less 128 or 32768: a source adds that back in its offset),
// 24-bit ones 32-bit, every byte order the machine's.
void Decode_Frames(const char* bytes, std::size_t frames, const Frame_Layout& layout, void* out);

// The samples of a binary file's data, which starts at the reader's offset: a given number of
// frames, or (a stream whose writer could not know its length) every whole frame to the end.
// What the formats' sources hand their blocks out through.
class Frame_Source : public Sample_Source, private Random_Access_Samples {
  public:
    // `info.samples` and `info.samples_known` say how many frames there are.
    Frame_Source(Forward_Reader reader, const Frame_Layout& layout, Source_Info info);
    const Source_Info& Info() const override { return info_; }
    Sample_Block Next_Block() override;
    const Random_Access_Samples* Random_Access() const override;

  private:
    void Read_At(std::uint64_t first, std::size_t count, void* out,
                 std::vector<char>& scratch) const override;
    [[noreturn]] void Fail_Cut_Short(std::uint64_t samples_there) const;

    Forward_Reader reader_;
    std::uint64_t data_offset_;
    Frame_Layout layout_;
    Source_Info info_;
    std::uint64_t frames_left_;
    std::size_t block_frames_ = 1;
    bool direct_;  // the file's bytes are the block's samples as they stand
    std::vector<char> bytes_;
    std::vector<std::int64_t> samples_;  // aligned for any kind
};

}  // namespace kiravo
