#include "analysis/sources/sound_stream_io.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "analysis/core/message_catalogue.h"

namespace kiravo {

namespace {

// The head holds every header a decoder reads back to; the recent bytes the little steps back
// it makes while it decodes (a FLAC frame is at most a few hundred KiB).
constexpr std::size_t Head_Bytes = std::size_t{1} << 20;
constexpr std::size_t Recent_Bytes = std::size_t{4} << 20;
constexpr std::size_t Read_Bytes_At_Once = std::size_t{256} << 10;

Sound_Stream_Io& Of(void* self) {
    return *static_cast<Sound_Stream_Io*>(self);
}

}  // namespace

std::string Sound_Stream_Io::Unanswered_Seek() const {
    return unanswered_seek_ ? Message_Of(*unanswered_seek_) : std::string();
}

SF_VIRTUAL_IO Sound_Stream_Io::Operations() {
    SF_VIRTUAL_IO operations{};
    operations.get_filelen = &Length;
    operations.seek = &Seek;
    operations.read = &Read;
    operations.write = &Write;
    operations.tell = &Tell;
    return operations;
}

sf_count_t Sound_Stream_Io::Length(void* /*self*/) {
    // Unknown: as long as a file can be, so that no decoder stops before the stream does.
    return std::numeric_limits<sf_count_t>::max() / 2;
}

bool Sound_Stream_Io::Fill_To(std::uint64_t offset) {
    while (streamed_ <= offset && !ended_) {
        const std::size_t at = recent_.size();
        recent_.resize(at + Read_Bytes_At_Once);
        const std::size_t got = capture_.Read(streamed_, recent_.data() + at, Read_Bytes_At_Once);
        recent_.resize(at + got);
        if (got == 0) {
            ended_ = true;
            break;
        }
        if (head_.size() < Head_Bytes && streamed_ < Head_Bytes) {
            const std::size_t take = std::min<std::size_t>(got, Head_Bytes - head_.size());
            head_.insert(head_.end(), recent_.data() + at, recent_.data() + at + take);
        }
        streamed_ += got;
        if (recent_.size() > 2 * Recent_Bytes) {
            // Keep the latest Recent_Bytes: what lies before them is passed for good.
            const std::size_t drop = recent_.size() - Recent_Bytes;
            recent_.erase(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(drop));
            recent_start_ += drop;
        }
    }
    return streamed_ > offset;
}

sf_count_t Sound_Stream_Io::Read_Bytes(char* into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (position_ < head_.size()) {
            const std::size_t take = std::min<std::size_t>(count - done, head_.size() - position_);
            std::memcpy(into + done, head_.data() + position_, take);
            done += take;
            position_ += take;
            continue;
        }
        if (position_ < recent_start_) {
            unanswered_seek_ = Failure{.cause = Failure_Cause::Stream_Step_Back,
                                       .figures = Figures_Of(position_, streamed_)};
            break;
        }
        if (!Fill_To(position_)) break;
        const std::size_t at = static_cast<std::size_t>(position_ - recent_start_);
        const std::size_t take = std::min<std::size_t>(count - done, recent_.size() - at);
        std::memcpy(into + done, recent_.data() + at, take);
        done += take;
        position_ += take;
    }
    return static_cast<sf_count_t>(done);
}

sf_count_t Sound_Stream_Io::Read(void* into, sf_count_t count, void* self) {
    if (count <= 0) return 0;
    return Of(self).Read_Bytes(static_cast<char*>(into), static_cast<std::size_t>(count));
}

sf_count_t Sound_Stream_Io::Seek(sf_count_t offset, int whence, void* self) {
    Sound_Stream_Io& io = Of(self);
    sf_count_t to = offset;
    if (whence == SEEK_CUR) {
        to = static_cast<sf_count_t>(io.position_) + offset;
    } else if (whence == SEEK_END) {
        io.unanswered_seek_ = Failure{.cause = Failure_Cause::Stream_Seek_From_End};
        return -1;
    }
    if (to < 0) return -1;
    const auto target = static_cast<std::uint64_t>(to);
    if (target >= io.head_.size() && target < io.recent_start_) {
        io.unanswered_seek_ = Failure{.cause = Failure_Cause::Stream_Step_Back,
                                      .figures = Figures_Of(target, io.streamed_)};
        return -1;
    }
    // A seek forwards is read up to when the next read comes.
    io.position_ = target;
    return to;
}

sf_count_t Sound_Stream_Io::Write(const void* /*from*/, sf_count_t /*count*/, void* /*self*/) {
    return 0;
}

sf_count_t Sound_Stream_Io::Tell(void* self) {
    return static_cast<sf_count_t>(Of(self).position_);
}

}  // namespace kiravo
