#include "analysis/sources/frame_source.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "analysis/core/analysis_error.h"

namespace kiravo {

namespace {

// What one block reads: large enough that a call costs nothing beside its copy, small enough
// for the cache and for a run's memory.
constexpr std::size_t Block_Bytes = std::size_t{1} << 20;

template <class T>
T Load(const char* p, bool big_endian) {
    T value;
    std::memcpy(&value, p, sizeof value);
    if (big_endian != (std::endian::native == std::endian::big)) {
        using U =
            std::conditional_t<sizeof(T) == 2, std::uint16_t,
                               std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
        U bits;
        std::memcpy(&bits, &value, sizeof bits);
        if constexpr (sizeof(T) == 2) {
            bits = static_cast<U>((bits >> 8) | (bits << 8));
        } else if constexpr (sizeof(T) == 4) {
            bits = __builtin_bswap32(bits);
        } else {
            bits = __builtin_bswap64(bits);
        }
        std::memcpy(&value, &bits, sizeof value);
    }
    return value;
}

template <class T>
void Decode_As(const char* bytes, std::size_t frames, const Frame_Layout& layout, void* out) {
    T* into = static_cast<T*>(out);
    const char* from = bytes + layout.at;
    if (layout.frame_bytes == sizeof(T)) {
        // One channel: a loop the compiler turns into vector swaps.
        for (std::size_t k = 0; k < frames; ++k)
            into[k] = Load<T>(from + k * sizeof(T), layout.big_endian);
        return;
    }
    for (std::size_t k = 0; k < frames; ++k)
        into[k] = Load<T>(from + k * layout.frame_bytes, layout.big_endian);
}

}  // namespace

Sample_Kind Kind_Of(Frame_Layout::Coding coding) {
    switch (coding) {
        case Frame_Layout::Coding::U8:
        case Frame_Layout::Coding::S8:
            return Sample_Kind::Int8;
        case Frame_Layout::Coding::U16:
        case Frame_Layout::Coding::S16:
            return Sample_Kind::Int16;
        case Frame_Layout::Coding::S24:
        case Frame_Layout::Coding::S32:
            return Sample_Kind::Int32;
        case Frame_Layout::Coding::F32:
            return Sample_Kind::Float32;
        case Frame_Layout::Coding::F64:
            return Sample_Kind::Float64;
    }
    return Sample_Kind::Int16;
}

std::size_t Coded_Bytes(Frame_Layout::Coding coding) {
    return coding == Frame_Layout::Coding::S24 ? 3 : Sample_Bytes(Kind_Of(coding));
}

void Decode_Frames(const char* bytes, std::size_t frames, const Frame_Layout& layout, void* out) {
    const char* from = bytes + layout.at;
    switch (layout.coding) {
        case Frame_Layout::Coding::U8: {
            auto* into = static_cast<std::int8_t*>(out);
            const std::size_t stride = layout.frame_bytes;
            if (stride == 1) {
                for (std::size_t k = 0; k < frames; ++k) {
                    into[k] = static_cast<std::int8_t>(static_cast<unsigned char>(from[k]) ^ 0x80U);
                }
                break;
            }
            for (std::size_t k = 0; k < frames; ++k) {
                into[k] =
                    static_cast<std::int8_t>(static_cast<unsigned char>(from[k * stride]) ^ 0x80U);
            }
            break;
        }
        case Frame_Layout::Coding::S8: {
            auto* into = static_cast<std::int8_t*>(out);
            for (std::size_t k = 0; k < frames; ++k) {
                into[k] = static_cast<std::int8_t>(from[k * layout.frame_bytes]);
            }
            break;
        }
        case Frame_Layout::Coding::S16:
            Decode_As<std::int16_t>(bytes, frames, layout, out);
            break;
        case Frame_Layout::Coding::U16: {
            auto* into = static_cast<std::uint16_t*>(out);
            if (layout.frame_bytes == 2 &&
                layout.big_endian == (std::endian::native == std::endian::big)) {
                // One channel in the machine's order: one pass that the compiler vectorises.
                for (std::size_t k = 0; k < frames; ++k) {
                    std::uint16_t word;
                    std::memcpy(&word, from + 2 * k, 2);
                    into[k] = static_cast<std::uint16_t>(word ^ 0x8000U);
                }
                break;
            }
            Decode_As<std::int16_t>(bytes, frames, layout, out);
            for (std::size_t k = 0; k < frames; ++k)
                into[k] = static_cast<std::uint16_t>(into[k] ^ 0x8000U);
            break;
        }
        case Frame_Layout::Coding::S24: {
            auto* into = static_cast<std::int32_t*>(out);
            const int high = layout.big_endian ? 0 : 2;
            const int low = layout.big_endian ? 2 : 0;
            for (std::size_t k = 0; k < frames; ++k) {
                const auto* b =
                    reinterpret_cast<const unsigned char*>(from + k * layout.frame_bytes);
                const std::uint32_t bits = (static_cast<std::uint32_t>(b[high]) << 24) |
                                           (static_cast<std::uint32_t>(b[1]) << 16) |
                                           (static_cast<std::uint32_t>(b[low]) << 8);
                into[k] = static_cast<std::int32_t>(bits) >> 8;  // sign-extended
            }
            break;
        }
        case Frame_Layout::Coding::S32:
            Decode_As<std::int32_t>(bytes, frames, layout, out);
            break;
        case Frame_Layout::Coding::F32:
            Decode_As<float>(bytes, frames, layout, out);
            break;
        case Frame_Layout::Coding::F64:
            Decode_As<double>(bytes, frames, layout, out);
            break;
    }
}

Frame_Source::Frame_Source(Forward_Reader reader, const Frame_Layout& layout, Source_Info info)
    : reader_(reader),
      data_offset_(reader.Offset()),
      layout_(layout),
      info_(std::move(info)),
      frames_left_(info_.samples_known ? info_.samples
                                       : std::numeric_limits<std::uint64_t>::max()) {
    info_.kind = Kind_Of(layout_.coding);
    const bool native = layout_.big_endian == (std::endian::native == std::endian::big) ||
                        Coded_Bytes(layout_.coding) == 1;
    direct_ = native && layout_.coding != Frame_Layout::Coding::U8 &&
              layout_.coding != Frame_Layout::Coding::U16 &&
              layout_.coding != Frame_Layout::Coding::S24 &&
              layout_.frame_bytes == Coded_Bytes(layout_.coding);
    // A short file needs no more than its own frames.
    block_frames_ = static_cast<std::size_t>(std::min<std::uint64_t>(
        frames_left_, std::max<std::size_t>(1, Block_Bytes / layout_.frame_bytes)));
    block_frames_ = std::max<std::size_t>(block_frames_, 1);
    const std::size_t block_frames = block_frames_;
    samples_.resize((block_frames * Sample_Bytes(info_.kind) + 7) / 8);
    if (!direct_) bytes_.resize(block_frames * layout_.frame_bytes);
}

Sample_Block Frame_Source::Next_Block() {
    const std::size_t frames =
        static_cast<std::size_t>(std::min<std::uint64_t>(frames_left_, block_frames_));
    if (frames == 0) return {};
    char* into = direct_ ? reinterpret_cast<char*>(samples_.data()) : bytes_.data();
    const std::size_t wanted = frames * layout_.frame_bytes;
    const std::size_t got = reader_.Read_Up_To(into, wanted);
    std::size_t whole = got / layout_.frame_bytes;
    if (got < wanted && info_.samples_known) {
        Fail_Cut_Short(info_.samples - frames_left_ + whole);
    }
    if (got < wanted) frames_left_ = whole;  // a stream's end: its whole frames
    if (!direct_) Decode_Frames(bytes_.data(), whole, layout_, samples_.data());
    frames_left_ -= whole;
    return {samples_.data(), whole};
}

void Frame_Source::Fail_Cut_Short(std::uint64_t samples_there) const {
    throw Analysis_Error(Analysis_Error::Kind::End_Of_Data,
                         Failure{.cause = Failure_Cause::Samples_Cut_Short,
                                 .file = reader_.Capture().Path(),
                                 .name = info_.format,
                                 .figures = Figures_Of(samples_there, info_.samples)});
}

const Random_Access_Samples* Frame_Source::Random_Access() const {
    if (!reader_.Capture().Is_Regular_File() || !info_.samples_known) return nullptr;
    return this;
}

void Frame_Source::Read_At(std::uint64_t first, std::size_t count, void* out,
                           std::vector<char>& scratch) const {
    const Capture_Source& capture = reader_.Capture();
    const auto read = [&](std::uint64_t from, std::size_t frames, char* into) {
        const std::uint64_t at = data_offset_ + from * layout_.frame_bytes;
        const std::size_t wanted = frames * layout_.frame_bytes;
        std::size_t filled = 0;
        while (filled < wanted) {
            const std::size_t got = capture.Read(at + filled, into + filled, wanted - filled);
            if (got == 0) Fail_Cut_Short(from + filled / layout_.frame_bytes);
            filled += got;
        }
    };
    if (direct_) {
        read(first, count, static_cast<char*>(out));
        return;
    }
    // Decoded a few frames at a time: a piece's scratch stays small on every thread, however
    // long the piece.
    constexpr std::size_t Scratch_Bytes = std::size_t{256} << 10;
    const std::size_t step = std::max<std::size_t>(Scratch_Bytes / layout_.frame_bytes, 1);
    if (scratch.size() < step * layout_.frame_bytes) scratch.resize(step * layout_.frame_bytes);
    const std::size_t sample_bytes = Sample_Bytes(info_.kind);
    for (std::size_t done = 0; done < count;) {
        const std::size_t frames = std::min(step, count - done);
        read(first + done, frames, scratch.data());
        Decode_Frames(scratch.data(), frames, layout_,
                      static_cast<char*>(out) + done * sample_bytes);
        done += frames;
    }
}

}  // namespace kiravo
