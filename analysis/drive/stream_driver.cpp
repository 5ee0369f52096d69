#include "analysis/drive/stream_driver.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "analysis/core/analysis_error.h"
#include "analysis/input/read_ahead.h"

namespace kiravo {

namespace {

// Room for the longest unit the grammar keeps whole (a field or a line) and a read after it.
std::size_t Stream_Buffer_Bytes(std::size_t read_size) {
    return Copy_Lead_Room + 2 * Max_Field_Length + read_size + Scan_Padding;
}

// The buffer of the usual size is kept by each thread from one run of the driver to the next:
// a run on many threads goes on in it after every piece that could not be joined, and must
// not need new memory for that once its workers have taken what there is. Not cleared: a
// fresh process would fault in and zero all of it (2 MiB) before the first piece, while most
// runs use a fraction; the bytes the grammar may read past the data are cleared before each
// scan instead.
char* Stream_Buffer(const std::string& path, std::size_t capacity,
                    std::unique_ptr<char[]>& unusual) {
    thread_local std::unique_ptr<char[]> kept;
    thread_local std::size_t kept_capacity = 0;
    const bool usual = capacity <= Stream_Buffer_Bytes(Stream_Options().read_size);
    if (usual && kept_capacity >= capacity) return kept.get();
    try {
        if (!usual) {
            unusual.reset(new char[capacity]);
            return unusual.get();
        }
        kept.reset();
        kept_capacity = 0;
        kept.reset(new char[capacity]);
        kept_capacity = capacity;
        return kept.get();
    } catch (const std::bad_alloc&) {
        throw Analysis_Error(
            Analysis_Error::Kind::Out_Of_Memory,
            Failure{.cause = Failure_Cause::Out_Of_Memory, .file = path, .bytes_needed = capacity});
    }
}

}  // namespace

void Prepare_Stream_Buffer(const Capture_Source& source) {
    std::unique_ptr<char[]> unusual;
    Stream_Buffer(source.Path(), Stream_Buffer_Bytes(Stream_Options().read_size), unusual);
}

Stream_Stop Run_Stream(const Capture_Source& source, const Grammar_Setup& setup,
                       Grammar_State start, Piece_Joiner& joiner,
                       const Progress_Callback& on_progress, const Stream_Options& options,
                       std::uint64_t stop_at) {
    const std::size_t read_size = std::max<std::size_t>(options.read_size, 1);
    const std::size_t capacity = Stream_Buffer_Bytes(read_size);
    std::unique_ptr<char[]> unusual_buffer;
    char* const buffer = Stream_Buffer(source.Path(), capacity, unusual_buffer);
    // buffer[begin] is at state.offset; it starts, and moves back to, where reads copy fast.
    std::size_t begin = Copy_Lead(buffer, start.offset);
    std::size_t filled = begin;
    std::size_t scanned = 0;  // bytes after begin that the last scan saw
    std::uint64_t read_offset = start.offset;
    std::uint64_t next_progress = start.offset + options.progress_interval_bytes;
    bool at_end = false;
    Grammar_State state = start;
    std::optional<Read_Ahead> ahead;
    if (!source.Is_Regular_File()) {
        ahead.emplace(source, read_size, Scan_Padding,
                      options.counts != nullptr ? &options.counts->stream_reads : nullptr);
    }
    auto read = [&](std::uint64_t offset, char* out, std::size_t length) {
        if (ahead) return ahead->Read(offset, out, length);
        if (options.counts != nullptr) ++options.counts->stream_reads;
        return source.Read(offset, out, length);
    };
    Piece_Result piece;
    const auto report_progress = [&] {
        if (on_progress && state.offset >= next_progress) {
            next_progress = state.offset + options.progress_interval_bytes;
            on_progress(state.offset, source.Size());
        }
    };
    // An incomplete unit is read again only once as many new bytes have come as it holds, so a
    // stream that trickles in costs no more than one that pours.
    constexpr std::size_t Least_New_Bytes = std::size_t{64} << 10;
    for (;;) {
        // A stream's block is read where the reading thread put it, the few bytes of an
        // incomplete unit before it copied into the room there: one copy of the stream less.
        // An incomplete unit too long for that room gathers in the buffer below.
        if (ahead && ahead->Has_Thread() && !at_end && filled - begin <= Read_Ahead::Headroom) {
            const Read_Ahead::Bytes block = ahead->Next();
            if (block.size == 0) {
                at_end = true;
            } else {
                const std::size_t kept = filled - begin;
                char* data = block.data - kept;
                std::memmove(data, buffer + begin, kept);
                const std::size_t length = kept + block.size;
                std::memset(data + length, 0, Scan_Padding);
                Scan_And_Join(data, length, false, state, stop_at, setup, joiner, piece);
                if (piece.end == Piece_Result::End::Reached) return {piece.next, false};
                const auto consumed = static_cast<std::size_t>(piece.next.offset - state.offset);
                state = piece.next;
                begin = Copy_Lead(buffer, state.offset);
                scanned = length - consumed;
                filled = begin + scanned;
                std::memcpy(buffer + begin, data + consumed, scanned);
                read_offset += block.size;
                report_progress();
                continue;
            }
        }
        while (!at_end) {
            const std::size_t home = Copy_Lead(buffer, state.offset);
            if (capacity - Scan_Padding - filled < read_size && begin != home) {
                std::memmove(buffer + home, buffer + begin, filled - begin);
                filled = home + (filled - begin);
                begin = home;
            }
            const std::size_t room = capacity - Scan_Padding - filled;
            const std::size_t got =
                room == 0 ? 0 : read(read_offset, buffer + filled, std::min(read_size, room));
            if (got == 0) {
                at_end = true;
                break;
            }
            filled += got;
            read_offset += got;
            const std::size_t fresh = filled - begin - scanned;
            if (fresh >= std::max(Least_New_Bytes, scanned) || filled + read_size > capacity) {
                break;
            }
            if (source.Is_Regular_File() && read_offset >= source.Size()) {
                at_end = true;
                break;
            }
        }
        std::memset(buffer + filled, 0, Scan_Padding);
        Scan_And_Join(buffer + begin, filled - begin, at_end, state, stop_at, setup, joiner, piece);
        if (piece.end == Piece_Result::End::Reached) return {piece.next, false};
        if (piece.end == Piece_Result::End::Finished) return {piece.next, true};
        begin += static_cast<std::size_t>(piece.next.offset - state.offset);
        state = piece.next;
        scanned = filled - begin;
        report_progress();
        if (at_end) {
            // The grammar always finishes on the capture's last bytes; this is a fault of ours.
            throw Analysis_Error(Analysis_Error::Kind::End_Of_Data,
                                 Failure{.cause = Failure_Cause::Reading_Stopped_Short,
                                         .file = source.Path(),
                                         .byte_offset = state.offset,
                                         .has_byte_offset = true});
        }
    }
}

}  // namespace kiravo
